/*
 * Colours the text of each label that is some caption's buddy, choosing per colour group a blue
 * with enough contrast to the window. The public call paints once, then leaves an event filter on
 * the window that repaints on each palette change. Labels added later wait for the next call or
 * change.
 */
#include "value_labels.h"

#include "contrast.h"

#include <QEvent>
#include <QLabel>
#include <QPalette>

namespace {

const QColor dark_blue(0, 0, 192);
const QColor light_blue(140, 180, 255);

// Neither blue reads on a mid-grey window; the theme's own text colour is then the safe choice.
QColor value_colour(const QPalette& palette, QPalette::ColorGroup group)
{
    const QColor background = palette.color(group, QPalette::Window);
    // Order matters: dark blue wins when both blues pass.
    for (const QColor& blue : {dark_blue, light_blue}) {
        if (contrast_ratio(blue, background) >= text_contrast) {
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
        // A caption without a buddy, or whose buddy is no label, gives null here.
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
            // Setting the labels' palettes sends the window itself no PaletteChange, so this does
            // not recurse.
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
    // The named child marks a window already watched; a repeated call repaints but adds no second
    // filter.
    if (window->findChild<QObject*>(name, Qt::FindDirectChildrenOnly) == nullptr) {
        auto* watch = new palette_watch(window);
        watch->setObjectName(name);
        window->installEventFilter(watch);
    }
}
