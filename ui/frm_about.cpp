/*
 * Paints the About window's picture in code and sizes the dialog around it. The painting works in
 * fractions of the requested size, so the same drawing serves a window of another scale. The
 * constructor fills the form and hands a callback to the font scaling; each time that runs, the
 * picture is drawn anew and the dialog is fixed to its layout's size. Centring comes last, as it
 * reads the size settled before.
 */
#include "frm_about.h"

#include "ui_frm_about.h"

#include "font_scale.h"
#include "qt_text.h"

#include "flow/window_texts.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRadialGradient>
#include <QScreen>

namespace {

// The picture behind the version line: a night-blue backdrop crossed by a strip of film.
QPixmap about_picture(QSize size, qreal pixel_ratio)
{
    // The bitmap is made in device pixels but painted in logical ones: 300 by 100 at a ratio of 2
    // holds 600 by 200 pixels, while w and h stay 300 and 100.
    QPixmap pixmap(size * pixel_ratio);
    pixmap.setDevicePixelRatio(pixel_ratio);
    const qreal w = size.width();
    const qreal h = size.height();

    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0.0, QColor(10, 18, 52));
    sky.setColorAt(0.65, QColor(28, 58, 132));
    sky.setColorAt(1.0, QColor(12, 22, 60));
    p.fillRect(QRectF(0, 0, w, h), sky);

    QRadialGradient glow(QPointF(w * 0.72, h * 0.3), w * 0.45);
    glow.setColorAt(0.0, QColor(120, 170, 255, 110));
    glow.setColorAt(1.0, QColor(120, 170, 255, 0));
    p.fillRect(QRectF(0, 0, w, h), glow);

    // The strip runs slightly uphill across the picture and leaves the bottom free for the text.
    p.save();
    // With the origin at the strip's centre the rotation turns the strip in place, and its
    // coordinates run evenly to both sides.
    p.translate(w / 2, h * 0.42);
    p.rotate(-7);
    const qreal strip_height = h * 0.42;
    // Turned by 7 degrees, a strip 1.4 times the width still reaches about 0.69 of it each way, so
    // its ends stay outside the picture.
    const QRectF strip(-w * 0.7, -strip_height / 2, w * 1.4, strip_height);
    p.fillRect(strip, QColor(18, 18, 22));

    const qreal hole = strip_height * 0.1;
    const qreal hole_step = hole * 2.2;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(210, 215, 225));
    for (qreal x = strip.left() + hole; x < strip.right(); x += hole_step) {
        p.drawRoundedRect(QRectF(x, strip.top() + hole * 0.6, hole, hole * 1.1), 1.5, 1.5);
        p.drawRoundedRect(QRectF(x, strip.bottom() - hole * 1.7, hole, hole * 1.1), 1.5, 1.5);
    }

    // For a strip 100 high the holes are 10 wide and end 17 from each edge; the frames, 52 high,
    // begin at 24.
    const qreal frame_height = strip_height - hole * 4.8;
    const qreal frame_width = frame_height * 1.33;
    const QColor tints[] = {QColor(255, 170, 60), QColor(90, 200, 255), QColor(150, 240, 120), QColor(255, 110, 150)};
    int tint = 0;
    for (qreal x = strip.left() + hole; x + frame_width < strip.right(); x += frame_width + hole * 1.2, ++tint) {
        const QRectF frame(x, -frame_height / 2, frame_width, frame_height);
        const QColor colour = tints[tint % 4];
        QLinearGradient light(frame.topLeft(), frame.bottomRight());
        light.setColorAt(0.0, colour.lighter(130));
        light.setColorAt(1.0, colour.darker(220));
        p.setBrush(light);
        p.drawRoundedRect(frame, 2, 2);

        // A play mark in every frame.
        QPainterPath play;
        const QPointF c = frame.center();
        const qreal r = frame_height * 0.22;
        play.moveTo(c.x() - r * 0.7, c.y() - r);
        play.lineTo(c.x() + r, c.y());
        play.lineTo(c.x() - r * 0.7, c.y() + r);
        play.closeSubpath();
        p.setBrush(QColor(255, 255, 255, 150));
        p.drawPath(play);
    }
    p.restore();

    // The strip's rotation must be undone before this, or the shade would tilt with it.
    QLinearGradient shade(0, h * 0.72, 0, h);
    shade.setColorAt(0.0, QColor(0, 0, 0, 0));
    shade.setColorAt(1.0, QColor(0, 0, 0, 150));
    p.fillRect(QRectF(0, h * 0.72, w, h * 0.28), shade);
    return pixmap;
}

} // namespace

frm_about::frm_about(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::frm_about>())
{
    ui->setupUi(this);
    setWindowTitle(from_utf8(flow::text::about_title));
    ui->version->setText(from_utf8(flow::text::about_version));
    new font_scaled_layout(*this, [this](double) {
        // The order counts: the size hint follows the new pixmap only once the layout is
        // activated.
        ui->picture->setPixmap(about_picture(ui->picture->size(), devicePixelRatioF()));
        layout()->activate();
        setFixedSize(sizeHint());
    });
    // An explicit position also keeps the dialog from centring itself on the main window.
    move(screen()->availableGeometry().center() - rect().center());
}

frm_about::~frm_about() = default;
