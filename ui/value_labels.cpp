#include "value_labels.h"

#include <QEvent>
#include <QLabel>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace {

const QColor dark_blue(0, 0, 192);
const QColor light_blue(140, 180, 255);
constexpr double least_contrast = 4.5;

// WCAG 2 relative luminance of an sRGB colour.
double luminance(const QColor& colour)
{
    const auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Neither blue reads on a mid-grey window; the theme's own text colour is then the safe choice.
QColor value_colour(const QPalette& palette, QPalette::ColorGroup group)
{
    const QColor background = palette.color(group, QPalette::Window);
    for (const QColor& blue : {dark_blue, light_blue}) {
        if (contrast(blue, background) >= least_contrast) {
            return blue;
        }
    }
    return palette.color(group, QPalette::WindowText);
}

void paint(QWidget* window)
{
    // The window's palette, not a label's: while a palette change spreads, the window has it first.
    const QPalette window_palette = window->palette();
    for (const QLabel* caption : window->findChildren<QLabel*>()) {
        auto* value = qobject_cast<QLabel*>(caption->buddy());
        if (value == nullptr) {
            continue;
        }
        QPalette palette = value->palette();
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            palette.setColor(group, QPalette::WindowText, value_colour(window_palette, group));
        }
        value->setPalette(palette);
        value->setAutoFillBackground(false);
    }
}

class palette_watch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::PaletteChange) {
            paint(static_cast<QWidget*>(watched));
        }
        return false;
    }
};

} // namespace

void paint_value_labels(QWidget* window)
{
    paint(window);
    const auto name = QStringLiteral("value_label_palette_watch");
    if (window->findChild<QObject*>(name, Qt::FindDirectChildrenOnly) == nullptr) {
        auto* watch = new palette_watch(window);
        watch->setObjectName(name);
        window->installEventFilter(watch);
    }
}
