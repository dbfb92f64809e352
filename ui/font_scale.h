#pragma once

#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QSizePolicy>

#include <functional>
#include <vector>

class QFont;
class QLayout;
class QSpacerItem;
class QWidget;

// The windows place their rows at fixed positions, drawn for the small font the program was designed
// with: Qt's default "Sans Serif" (DejaVu Sans) at 9 pt. Qt's high-DPI scaling grows layout and font
// together, but a larger desktop font (KDE, GNOME and qt6ct set 10 to 12 pt) grows the text alone, and
// the captions would be cut. So every position and size grows with the window font, in the ratio of its
// metrics to the reference font's, and never shrinks below the design.

// The factor for `font` as `window` draws it: 1 for the reference font or a smaller one.
double font_scale(const QFont& font, const QWidget& window);

// Keeps a window's layout in proportion to its font. Takes the window's geometry as it stands (as
// its Designer form placed it) for the reference, scales it at once, and again whenever the window's
// or the application's font changes: the children placed by position (not by a layout), fixed
// minimum and maximum sizes, the layouts' margins and fixed spacers. `rescaled` then runs with the
// factor, for what the window sizes itself (its fixed size, a picture).
class font_scaled_layout : public QObject {
public:
    font_scaled_layout(QWidget& window, std::function<void(double)> rescaled);

    double factor() const { return factor_; }

    // Scales to the window's present font; nothing changes while the factor stays the same.
    void apply();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct placed {
        QPointer<QWidget> widget;
        QRect rect;
    };
    struct fixed_size {
        QPointer<QWidget> widget;
        QSize size;
    };
    struct margins {
        QPointer<QLayout> layout;
        QMargins margins;
    };
    struct spacer {
        QPointer<QLayout> layout;
        QSpacerItem* item;
        QSize size;
        QSizePolicy policy;
    };

    void scale(double factor);

    QWidget& window_;
    std::function<void(double)> rescaled_;
    double factor_ = 0;
    std::vector<placed> placed_;
    std::vector<fixed_size> fixed_;
    std::vector<margins> margins_;
    std::vector<spacer> spacers_;
};
