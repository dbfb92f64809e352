/*
 * Measures how much larger a window's font is than the reference and scales the window's
 * positions, sizes, margins and spacers by that factor. The constructor records the unscaled
 * values once, and each later pass computes from those records, not from the present geometry, so
 * rounding errors do not add up. A font change reaches eventFilter, which calls apply; that runs
 * scale and then the owner's callback if the factor differs from the last one.
 */
#include "font_scale.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QSpacerItem>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// Width and height both count: a font may grow wider than it grows taller, and the reverse.
const QString sample = QStringLiteral("The quick brown fox jumps over the lazy dog. 0123456789 (MB) :");

QFont reference_font()
{
    return QFont(QStringLiteral("DejaVu Sans"), 9);
}

// Edges, not sizes, are scaled, so that rows that meet at the reference still meet and never overlap.
int scaled(int value, double factor)
{
    return static_cast<int>(std::lround(value * factor));
}

// With factor 1.25, a rect from 10 to 25 becomes 13 to 31, and its neighbour starting at 25 starts
// at 31 too. Scaling the width 15 by itself would give 19 and overlap the neighbour by a pixel.
QRect scaled(const QRect& rect, double factor)
{
    const int left = scaled(rect.left(), factor);
    const int top = scaled(rect.top(), factor);
    return {left, top, scaled(rect.left() + rect.width(), factor) - left,
            scaled(rect.top() + rect.height(), factor) - top};
}

QSize scaled(const QSize& size, double factor)
{
    return {scaled(size.width(), factor), scaled(size.height(), factor)};
}

// A child placed by position: its parent is a frame without a layout. Labels and group boxes only
// hold such children in these windows; a menu bar's own buttons are the style's business.
bool placed_by_position(const QWidget& widget)
{
    const QWidget* parent = widget.parentWidget();
    if (widget.isWindow() || parent == nullptr || parent->layout() != nullptr) {
        return false;
    }
    // QLabel derives from QFrame, so the frame test alone would also take in children of labels.
    return qobject_cast<const QGroupBox*>(parent) != nullptr ||
           (qobject_cast<const QFrame*>(parent) != nullptr && qobject_cast<const QLabel*>(parent) == nullptr);
}

} // namespace

double font_scale(const QFont& font, const QWidget& window)
{
    const QFontMetricsF now(font, &window);
    const QFontMetricsF reference(reference_font(), &window);
    const double wider = now.horizontalAdvance(sample) / reference.horizontalAdvance(sample);
    const double taller = now.height() / reference.height();
    // A font 1.1 times as wide and 1.25 times as tall gives 1.25, so that the text fits both ways;
    // a smaller font gives 1.
    return std::max({1.0, wider, taller});
}

font_scaled_layout::font_scaled_layout(QWidget& window, std::function<void(double)> rescaled)
    : QObject(&window), window_(window), rescaled_(std::move(rescaled))
{
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (placed_by_position(*widget)) {
            placed_.push_back({widget, widget->geometry()});
        }
        // Equal minimum and maximum sizes are how Qt stores a fixed size.
        if (widget->minimumSize() == widget->maximumSize() && !widget->minimumSize().isEmpty()) {
            fixed_.push_back({widget, widget->minimumSize()});
        }
    }
    for (QLayout* layout : window.findChildren<QLayout*>()) {
        margins_.push_back({layout, layout->contentsMargins()});
        for (int i = 0; i < layout->count(); ++i) {
            if (QSpacerItem* item = layout->itemAt(i)->spacerItem()) {
                spacers_.push_back({layout, item, item->sizeHint(), item->sizePolicy()});
            }
        }
    }
    window.installEventFilter(this);
    apply();
}

void font_scaled_layout::apply()
{
    const double factor = font_scale(window_.font(), window_);
    // factor_ starts at 0 and font_scale returns at least 1, so the constructor's call passes this
    // test and runs the callback too.
    if (factor == factor_) {
        return;
    }
    factor_ = factor;
    scale(factor);
    if (rescaled_) {
        rescaled_(factor);
    }
}

void font_scaled_layout::scale(double factor)
{
    for (const auto& [widget, rect] : placed_) {
        if (widget) {
            widget->setGeometry(scaled(rect, factor));
        }
    }
    // This comes after the positions: setGeometry keeps a widget within its old fixed size, and
    // here it gets the new one.
    for (const auto& [widget, size] : fixed_) {
        if (widget) {
            widget->setFixedSize(scaled(size, factor));
        }
    }
    for (const auto& [layout, m] : margins_) {
        if (layout) {
            layout->setContentsMargins(scaled(m.left(), factor), scaled(m.top(), factor), scaled(m.right(), factor),
                                       scaled(m.bottom(), factor));
        }
    }
    // A spacer item is no QObject and cannot be held by a QPointer; its layout owns it, so the
    // layout's pointer tells whether it still exists.
    for (const auto& [layout, item, size, policy] : spacers_) {
        if (layout) {
            item->changeSize(scaled(size.width(), factor), scaled(size.height(), factor), policy.horizontalPolicy(),
                             policy.verticalPolicy());
            // changeSize does not tell the layout, which would go on using its cached sizes.
            layout->invalidate();
        }
    }
}

bool font_scaled_layout::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &window_ &&
        (event->type() == QEvent::FontChange || event->type() == QEvent::ApplicationFontChange)) {
        apply();
    }
    // False lets the window handle the font change itself as well.
    return false;
}
