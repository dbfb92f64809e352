/*
 * A caller fills the buffer from next_picture() and calls picture_written(), which schedules a
 * repaint; paintEvent() then places the picture inside the rectangle that screen_rect() works out
 * from the zoom and the widget's size. The colour conversion is separate and changes an image in
 * place. The slider paints itself as usual and draws tick lines over that, kept from one paint to
 * the next until the entries, size, range, orientation, style or font change.
 */
#include "player_views.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>

picture_view::picture_view(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QImage& picture_view::next_picture(QSize size)
{
    // A null image has size 0 x 0, so the first real size allocates. A new buffer's pixels are
    // uninitialised and a reused one still holds the last picture, so the caller must write every
    // pixel.
    if (picture_.size() != size || picture_.format() != QImage::Format_RGB32) {
        picture_ = QImage(size, QImage::Format_RGB32);
    }
    return picture_;
}

void picture_view::picture_written()
{
    update();
}

void picture_view::set_zoom(int zoom)
{
    zoom_ = zoom;
    if (zoom_ > 0) {
        // The chosen multiple is the least: a larger window shows a larger one.
        setMinimumSize(screen_width * zoom_, screen_height * zoom_);
    } else {
        setMinimumSize(screen_width / 2, screen_height / 2);
    }
    updateGeometry();
    update();
}

QSize picture_view::sizeHint() const
{
    // The smooth mode has no multiple of its own and asks for the double size, 512 x 384.
    const int zoom = zoom_ > 0 ? zoom_ : 2;
    return {screen_width * zoom, screen_height * zoom};
}

QRect picture_view::screen_rect() const
{
    QSize size;
    if (zoom_ > 0) {
        // Integer division gives the whole multiples that fit: a widget of 800 x 500 allows 3
        // across and 2 down, so the screen is 512 x 384 at (144, 58). The floor of 1 keeps a
        // screen in a widget that is too small; its offset is then negative and the edges are cut
        // off.
        const int whole = std::max(1, std::min(width() / screen_width, height() / screen_height));
        size = QSize(screen_width * whole, screen_height * whole);
    } else {
        size = QSize(screen_width, screen_height).scaled(this->size(), Qt::KeepAspectRatio);
    }
    return {QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size};
}

void picture_view::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF screen = screen_rect();
    if (zoom_ == 0) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
    }
    if (picture_.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    // One scale serves both axes, since the screen rectangle keeps the 256:192 shape. At scale 2 a
    // 256 x 144 picture starts (192 - 144) / 2 * 2 = 48 pixels below the screen's top and is 288
    // high.
    const double scale = screen.width() / screen_width;
    const QRectF target(screen.left() + (screen_width - picture_.width()) / 2.0 * scale,
                        screen.top() + (screen_height - picture_.height()) / 2.0 * scale, picture_.width() * scale,
                        picture_.height() * scale);
    // Black only where the picture does not cover: filling under it too doubles the pixels written.
    const QRect covered = target.intersected(screen).toAlignedRect();
    // The covered area is shrunk by a pixel on each side before it is left out: at a fractional
    // scale the picture's edge may cover a pixel only in part, and black has to lie beneath it.
    painter.setClipRegion(QRegion(rect()).subtracted(QRegion(covered.adjusted(1, 1, -1, -1))));
    painter.fillRect(rect(), Qt::black);
    // This replaces the clip used for the black, and cuts a picture larger than the screen at the
    // screen's edges.
    painter.setClipRect(screen);
    painter.drawImage(target, picture_);
}

void picture_view::mouseDoubleClickEvent(QMouseEvent* event)
{
    emit double_clicked();
    QWidget::mouseDoubleClickEvent(event);
}

void to_console_colours(QImage& image)
{
    const auto five_bits = [](int channel) {
        // For example 100 keeps 12, which becomes 96 | 3 = 99, and 255 keeps 31, which becomes 248
        // | 7 = 255.
        const int kept = channel >> 3;
        return kept << 3 | kept >> 2;
    };
    for (int y = 0; y < image.height(); ++y) {
        // The row is read as 32-bit pixels, so the image must be in such a format, as
        // next_picture() makes it. qRgb() sets alpha to opaque.
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            row[x] = qRgb(five_bits(qRed(row[x])), five_bits(qGreen(row[x])), five_bits(qBlue(row[x])));
        }
    }
}

gop_slider::gop_slider(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
}

void gop_slider::set_entries(std::vector<std::int64_t> frames)
{
    entries_ = std::move(frames);
    ticks_valid_ = false;
    update();
}

void gop_slider::resizeEvent(QResizeEvent* event)
{
    ticks_valid_ = false;
    QSlider::resizeEvent(event);
}

void gop_slider::sliderChange(SliderChange change)
{
    // A change of value is left out on purpose: it comes with every picture and moves no tick.
    if (change == SliderRangeChange || change == SliderOrientationChange) {
        ticks_valid_ = false;
    }
    QSlider::sliderChange(change);
}

void gop_slider::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) {
        ticks_valid_ = false;
    }
    QSlider::changeEvent(event);
}

void gop_slider::paintEvent(QPaintEvent* event)
{
    QSlider::paintEvent(event);
    if (entries_.empty() || maximum() <= minimum()) {
        return;
    }
    if (!ticks_valid_) {
        QStyleOptionSlider option;
        initStyleOption(&option);
        // The groove and the handle's width do not depend on the value, only on the size and style.
        const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
        const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
        // The handle's centre travels this far, starting half a handle inside the groove. With a
        // groove of 210 from 0, a handle of 10 and a range of 0 to 1000, entry 500 lands at 0 + 5
        // + 100 = 105, under the handle's centre at that value.
        const int span = groove.width() - handle.width();
        ticks_.clear();
        for (const auto frame : entries_) {
            const int x = groove.left() + handle.width() / 2 +
                          QStyle::sliderPositionFromValue(minimum(), maximum(), static_cast<int>(frame), span);
            // Comparing with the last tick alone is enough while the entries ascend; out of order,
            // a column could get its line more than once.
            if (ticks_.empty() || ticks_.back().x1() != x) {
                ticks_.emplace_back(x, rect().bottom() - 3, x, rect().bottom());
            }
        }
        ticks_valid_ = true;
    }
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawLines(ticks_.data(), static_cast<int>(ticks_.size()));
}
