/*
 * Saves the window's position and restores it only if a point near its top left corner lies on a
 * screen's available area.
 */
#include "window_place.h"

#include <QGuiApplication>
#include <QPoint>
#include <QScreen>
#include <QSettings>
#include <QWidget>

namespace {

const QString place_key = QStringLiteral("main_window/place");

// The title bar is what the user drags; it must land on a screen.
constexpr int title_bar_grip = 24;

} // namespace

void restore_window_place(QWidget& window)
{
    const QVariant saved = QSettings().value(place_key);
    // With nothing saved the variant is invalid and the window stays put.
    if (!saved.canConvert<QPoint>()) {
        return;
    }
    const QPoint place = saved.toPoint();
    // A saved (-10, 0) gives (14, 12), still on a screen starting at (0, 0); (-30, 0) gives (-6,
    // 12), off it.
    const QPoint grip = place + QPoint(title_bar_grip, title_bar_grip / 2);
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().contains(grip)) {
            window.move(place);
            return;
        }
    }
}

void save_window_place(const QWidget& window)
{
    QSettings().setValue(place_key, window.pos());
}
