// The windows at the desktop's font size: at the reference font (DejaVu Sans 9 pt) exactly as drawn,
// at 12 and 16 pt grown so that every label holds its text and no two labels overlap. The font comes
// as a platform theme gives it, as the application's font; a change while a window is open counts
// as much as a font set before it was made.

#include "application_font.h"
#include "main_window_fixture.h"

#include "ui/frm_about.h"
#include "ui/frm_video_header.h"

#include <QApplication>
#include <QFontMetrics>

using namespace main_window_support;

namespace {

// Every shown label's text against its rectangle, and every pair of shown labels against each other;
// the problems found, one line each.
QStringList label_problems(const QWidget& window)
{
    QStringList problems;
    QList<const QLabel*> shown;
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        if (label->isVisibleTo(&window) && !label->text().isEmpty()) {
            shown << label;
        }
    }
    for (const QLabel* label : shown) {
        const QFontMetrics metrics = label->fontMetrics();
        const QRect room = label->contentsRect();
        const int width = metrics.horizontalAdvance(label->text());
        if (width > room.width() || metrics.height() > room.height()) {
            problems << QStringLiteral("%1 \"%2\" needs %3 x %4 in %5 x %6")
                            .arg(label->objectName(), label->text())
                            .arg(width)
                            .arg(metrics.height())
                            .arg(room.width())
                            .arg(room.height());
        }
        // A label must also lie inside the frame that holds it.
        if (const QWidget* frame = label->parentWidget(); !frame->rect().contains(label->geometry())) {
            problems << QStringLiteral("%1 leaves %2").arg(label->objectName(), frame->objectName());
        }
    }
    for (qsizetype a = 0; a < shown.size(); ++a) {
        const QRect first(shown[a]->mapTo(&window, QPoint(0, 0)), shown[a]->size());
        for (qsizetype b = a + 1; b < shown.size(); ++b) {
            const QRect second(shown[b]->mapTo(&window, QPoint(0, 0)), shown[b]->size());
            if (first.intersects(second)) {
                problems << shown[a]->objectName() + " overlaps " + shown[b]->objectName();
            }
        }
    }
    return problems;
}

// The geometry of every label and frame of the main window, as Designer placed them.
QMap<QString, QRect> placed_rects(const QWidget& window)
{
    QMap<QString, QRect> rects;
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        if (qobject_cast<const QLabel*>(widget) || widget->objectName() == "Frame1" || widget->objectName() == "ah" ||
            widget->objectName() == "Command1") {
            rects.insert(widget->objectName(), widget->geometry());
        }
    }
    return rects;
}

} // namespace

class font_scale_test : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9)); }

    void referenceFontKeepsTheDrawnLayout()
    {
        main_window w;
        QCOMPARE(w.window.size(), QSize(370, 395));
        const auto rects = placed_rects(w.window);
        QCOMPARE(rects.value("Frame1"), QRect(8, 4, 346, 262));
        QCOMPARE(rects.value("l_af"), QRect(10, 92, 146, 18));
        QCOMPARE(rects.value("af"), QRect(158, 92, 182, 18));
        QCOMPARE(rects.value("Command1"), QRect(232, 112, 17, 25));
        QCOMPARE(rects.value("ah"), QRect(8, 272, 346, 82));
    }

    void mainWindowHoldsEveryText_data()
    {
        QTest::addColumn<int>("point_size");
        QTest::addColumn<bool>("changed_while_open");
        QTest::addColumn<char>("version");
        QTest::addColumn<bool>("riff");
        for (const int size : {9, 12, 16}) {
            for (const bool changed : {false, true}) {
                const QByteArray when = changed ? " changed while open" : " at start";
                QTest::newRow(QByteArray::number(size) + " pt" + when + ", version 2")
                    << size << changed << '2' << true;
                QTest::newRow(QByteArray::number(size) + " pt" + when + ", version 1 unknown video")
                    << size << changed << '1' << false;
            }
        }
    }

    void mainWindowHoldsEveryText()
    {
        QFETCH(int, point_size);
        QFETCH(bool, changed_while_open);
        QFETCH(char, version);
        QFETCH(bool, riff);
        velmux_test::temp_dir dir;
        std::unique_ptr<application_font> font;
        if (!changed_while_open) {
            font = std::make_unique<application_font>(point_size);
        }
        main_window w;
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QVERIFY2(label_problems(w.window).isEmpty(), qPrintable(label_problems(w.window).join('\n')));
        velmux_test::dpg_fields fields;
        fields.frames_total = 123456;
        fields.fps = 23 * 256 + 112;
        fields.audio_sample_rate = 32768;
        fields.audio_channels = 2;
        w.open(make_dpg(dir, "clip.dpg", version, riff, fields));
        if (changed_while_open) {
            font = std::make_unique<application_font>(point_size);
        }
        QVERIFY2(label_problems(w.window).isEmpty(), qPrintable(label_problems(w.window).join('\n')));
        // The window holds both frames whole.
        for (const char* frame : {"Frame1", "ah"}) {
            const auto* box = w.window.findChild<QWidget*>(frame);
            const QRect in_window(box->mapTo(&w.window, QPoint(0, 0)), box->size());
            QVERIFY2(w.window.rect().contains(in_window), frame);
        }
        if (point_size > 9) {
            QVERIFY(w.window.width() > 370);
        }
    }

    void detailsAndAboutHoldEveryText_data()
    {
        QTest::addColumn<int>("point_size");
        QTest::newRow("9 pt") << 9;
        QTest::newRow("12 pt") << 12;
        QTest::newRow("16 pt") << 16;
    }

    void detailsAndAboutHoldEveryText()
    {
        QFETCH(int, point_size);
        observing_dialogs dialogs;
        flow::mod_dpg module(dialogs);
        frm_video_header details(module);
        frm_about about;
        details.show();
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&details));
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        const application_font font(point_size);
        QVERIFY2(label_problems(details).isEmpty(), qPrintable(label_problems(details).join('\n')));
        QVERIFY2(label_problems(about).isEmpty(), qPrintable(label_problems(about).join('\n')));
        // The picture fills its area at every size.
        const auto* picture = about.findChild<QLabel*>("picture");
        QCOMPARE(picture->pixmap().deviceIndependentSize().toSize(), picture->size());
        if (point_size == 9) {
            QCOMPARE(picture->size(), QSize(420, 180));
        } else {
            QVERIFY(picture->width() > 420);
        }
    }
};

QTEST_MAIN(font_scale_test)
#include "font_scale_test.moc"
