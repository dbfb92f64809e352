/*
 * Paints a picture placed on a 256 by 192 screen, and a slider with ticks under chosen frames.
 * Each setter stores its value and asks for a repaint; the paint methods work out all positions
 * from the current widget size, so a resize needs no further bookkeeping.
 */
#include "player_views.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

picture_view::picture_view(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void picture_view::set_picture(QImage picture)
{
    picture_ = std::move(picture);
    update();
}

// A zoom of 2 demands at least 512 by 384, while fitting lets the widget shrink to 128 by 96. The
// layout must be told, because sizeHint depends on the zoom as well.
void picture_view::set_zoom(int zoom)
{
    zoom_ = zoom;
    if (zoom_ > 0) {
        setMinimumSize(screen_width * zoom_, screen_height * zoom_);
    } else {
        setMinimumSize(screen_width / 2, screen_height / 2);
    }
    updateGeometry();
    update();
}

QSize picture_view::sizeHint() const
{
    const int zoom = zoom_ > 0 ? zoom_ : 2;
    return {screen_width * zoom, screen_height * zoom};
}

void picture_view::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    // The screen's place in the widget: whole pixels at a zoom, else the largest 4:3 that fits.
    QRectF screen;
    if (zoom_ > 0) {
        const QSizeF size(screen_width * zoom_, screen_height * zoom_);
        screen = QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    } else {
        // The tighter direction decides: in a 640 by 400 widget the factors are 2.5 and 2.083, so
        // the screen is about 533 by 400.
        const double scale = std::min(width() / double(screen_width), height() / double(screen_height));
        const QSizeF size(screen_width * scale, screen_height * scale);
        screen = QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
    }
    if (picture_.isNull()) {
        return;
    }
    const double scale = screen.width() / screen_width;
    // Centres the picture on the screen in screen pixels, then scales: a 256 by 144 picture at
    // zoom 2 starts (192 - 144) / 2 * 2 = 48 below the screen's top. A picture larger than the
    // screen gets a negative offset, and the clip below cuts what sticks out.
    const QRectF target(screen.left() + (screen_width - picture_.width()) / 2.0 * scale,
                        screen.top() + (screen_height - picture_.height()) / 2.0 * scale, picture_.width() * scale,
                        picture_.height() * scale);
    painter.setClipRect(screen);
    painter.drawImage(target, picture_);
}

gop_slider::gop_slider(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
}

void gop_slider::set_entries(std::vector<std::int64_t> frames)
{
    entries_ = std::move(frames);
    update();
}

void gop_slider::paintEvent(QPaintEvent* event)
{
    QSlider::paintEvent(event);
    if (entries_.empty() || maximum() <= minimum()) {
        return;
    }
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    // The handle's centre travels the groove less one handle width. With a groove of 300 and a
    // handle of 10, ticks run from 5 to 295 past the groove's left edge, in line with the handle's
    // centre.
    const int span = groove.width() - handle.width();
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    for (const auto frame : entries_) {
        const int x = groove.left() + handle.width() / 2 +
                      QStyle::sliderPositionFromValue(minimum(), maximum(), static_cast<int>(frame), span);
        painter.drawLine(x, rect().bottom() - 3, x, rect().bottom());
    }
}
