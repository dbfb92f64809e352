// The value labels stay readable in any colour scheme: WCAG AA asks a contrast of at least 4.5:1
// between text and the background it is painted on.
#include "flow/mod_dpg.h"
#include "scripted_dialogs.h"
#include "ui/frm_main.h"
#include "ui/frm_video_header.h"
#include "wcag_contrast.h"

#include <QApplication>
#include <QLabel>
#include <QStyle>
#include <QStyleFactory>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

using wcag::contrast_ratio;
using wcag::luminance;

QPalette dark_palette()
{
    // setColor without a group sets the role for the active, inactive and disabled groups at once.
    QPalette p;
    const QColor window(53, 53, 53);
    const QColor base(35, 35, 35);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, Qt::white);
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::black);
    // Has to come after the general WindowText above, which would otherwise overwrite this grey
    // with white.
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(127, 127, 127));
    return p;
}

QPalette high_contrast_palette(const QColor& background, const QColor& text)
{
    // The constructor takes window text, button, light, dark, mid, text, bright text, base and
    // window, in that order. Every surface thus gets `background` and all text gets `text`.
    QPalette p(text, background, background, background, background, text, text, background, background);
    p.setColor(QPalette::Highlight, QColor(255, 255, 0));
    return p;
}

// Value labels are the buddies of their caption labels.
QList<QLabel*> value_labels(const QWidget& window)
{
    QList<QLabel*> values;
    for (const QLabel* caption : window.findChildren<QLabel*>()) {
        // Captions without a buddy, and those whose buddy is some other kind of widget, give null
        // here and are passed over.
        if (auto* value = qobject_cast<QLabel*>(caption->buddy())) {
            values << value;
        }
    }
    return values;
}

// Each value label of `window` against the colour it is painted on: the labels fill no background of
// their own, so the window's colour shows through.
enum class expected_colour { dark_blue, light_blue, window_text };

// The checks return from this function only. A failure marks the test as failed, but the caller
// goes on to its next window.
void check_contrast(const QWidget& window, expected_colour expected)
{
    const auto values = value_labels(window);
    // Without a lower bound, a window whose captions had lost their buddies would pass with
    // nothing checked.
    QVERIFY(values.size() >= 11);
    for (const QLabel* value : values) {
        QVERIFY(!value->autoFillBackground());
        for (const auto group : {QPalette::Active, QPalette::Inactive}) {
            const QColor text = value->palette().color(group, value->foregroundRole());
            const QColor background = window.palette().color(group, QPalette::Window);
            // The ratio is worked out against the window's colour, so the label must not carry a
            // different one in its own palette.
            QCOMPARE(value->palette().color(group, QPalette::Window), background);
            const double ratio = contrast_ratio(text, background);
            QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1: %2 on %3 is %4:1")
                                                  .arg(value->objectName(), text.name(), background.name())
                                                  .arg(ratio, 0, 'f', 2)));
            switch (expected) {
            case expected_colour::dark_blue: QCOMPARE(text, QColor(0, 0, 192)); break;
            case expected_colour::light_blue:
                // Light blue is held to a range and not to one value. The luminance bound alone
                // gives about 4.1:1 on the dark palette's window, (0.3 + 0.05) / (0.036 + 0.05),
                // so the ratio check above is still needed.
                QVERIFY2(text.blue() > text.red() && text.blue() >= text.green() && luminance(text) > 0.3,
                         qPrintable(text.name()));
                break;
            // The mid grey has a luminance of about 0.21. Black on it reaches 0.26 / 0.05, about
            // 5.2:1, while dark blue gets about 3:1 and even white only about 4:1.
            case expected_colour::window_text:
                QCOMPARE(text, window.palette().color(group, QPalette::WindowText));
                break;
            }
        }
    }
}

// The order of the members matters: `dpg` is built from `dialogs` and both windows from `dpg`, and
// they are destroyed in reverse.
struct windows {
    velmux_test::scripted_dialogs dialogs;
    flow::mod_dpg dpg{dialogs};
    frm_main main{dpg};
    frm_video_header details{dpg};
};

} // namespace

// Lets the enum travel through a test data column. The macro specialises a Qt template, so it
// stands outside the unnamed namespace.
Q_DECLARE_METATYPE(expected_colour)

class value_colours_test : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void valuesReadOnEveryPalette_data();
    void valuesReadOnEveryPalette();
    void valuesFollowAPaletteChangeWhileShown_data();
    void valuesFollowAPaletteChangeWhileShown();

private:
    // Set once in initTestCase, which Qt Test runs before any data function, and then used both as
    // a test row and as the palette to go back to.
    QPalette fusion_;
};

void value_colours_test::initTestCase()
{
    QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
    QVERIFY(fusion);
    // The application takes ownership of the style, so it is not deleted here. Fixing the style
    // keeps the results apart from the desktop the test runs on.
    QApplication::setStyle(fusion);
    fusion_ = fusion->standardPalette();
}

void value_colours_test::cleanup()
{
    // The palette belongs to the whole application, so it is put back after every row, failed ones
    // included.
    QApplication::setPalette(fusion_);
}

void value_colours_test::valuesReadOnEveryPalette_data()
{
    QTest::addColumn<QPalette>("palette");
    QTest::addColumn<expected_colour>("expected");
    QTest::newRow("Fusion's default") << fusion_ << expected_colour::dark_blue;
    QTest::newRow("dark") << dark_palette() << expected_colour::light_blue;
    QTest::newRow("high contrast, white on black")
        << high_contrast_palette(Qt::black, Qt::white) << expected_colour::light_blue;
    QTest::newRow("high contrast, black on white")
        << high_contrast_palette(Qt::white, Qt::black) << expected_colour::dark_blue;
    // Neither blue reaches 4.5:1 on a mid grey; the scheme's own text colour does.
    QTest::newRow("mid grey") << high_contrast_palette(QColor(127, 127, 127), Qt::black)
                              << expected_colour::window_text;
}

void value_colours_test::valuesReadOnEveryPalette()
{
    QFETCH(QPalette, palette);
    QFETCH(expected_colour, expected);
    // Set before the windows exist, so this test covers the colours chosen at construction; the
    // next one covers a later change.
    QApplication::setPalette(palette);
    windows w;
    check_contrast(w.main, expected);
    check_contrast(w.details, expected);
}

void value_colours_test::valuesFollowAPaletteChangeWhileShown_data()
{
    // The same rows serve both tests, so a palette added there is also tried as a switch at run
    // time.
    valuesReadOnEveryPalette_data();
}

void value_colours_test::valuesFollowAPaletteChangeWhileShown()
{
    QFETCH(QPalette, palette);
    QFETCH(expected_colour, expected);
    // Start on another kind of scheme, then switch as a desktop does at run time.
    QApplication::setPalette(expected == expected_colour::dark_blue ? dark_palette() : fusion_);
    // Built under the starting palette, where the values have another colour than the expected
    // one. A colour chosen only at construction would therefore fail below.
    windows w;
    w.main.show();
    w.details.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.main));
    QApplication::setPalette(palette);
    // Lets pending events, such as those that follow the palette change, reach the windows before
    // the colours are read.
    QCoreApplication::processEvents();
    check_contrast(w.main, expected);
    check_contrast(w.details, expected);
}

QTEST_MAIN(value_colours_test)
#include "value_colours_test.moc"
