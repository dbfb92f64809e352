/*
 * Checks the window that details the AVI header of the video stream. The window reads the records
 * of a flow::mod_dpg it is given and copies them into its labels when it is activated, so the
 * usual order is to set the records, construct, activate and then compare label texts by object
 * name. Most tests write the records by hand; those on the menu command go through frm_main, and
 * one of them opens real small files. Since activation drives the refresh, tests move the focus to
 * another window and back to trigger it again.
 */
#include "ui/frm_main.h"
#include "ui/frm_video_header.h"

#include "dpg_fixture.h"
#include "flow/mod_dpg.h"
#include "scripted_dialogs.h"

#include <QAction>
#include <QLabel>
#include <QPointer>
#include <QtTest>

#include <cstring>

namespace {

// Takes a reference to an array of five characters, so only a literal of four characters plus its
// terminator compiles; a shorter tag has to be padded, as in "avi ".
dpg::tag4 tag(const char (&text)[5])
{
    dpg::tag4 t{};
    // The size comes from the target, four bytes, which leaves the terminator out.
    std::memcpy(t.data(), text, t.size());
    return t;
}

// Every value label with its caption, top to bottom.
const std::pair<const char*, const char*> rows[] = {
    {"vf", "Video Format :"},
    {"fs", "File Size :"},
    {"mspf", "MicroSeconds per Frame :"},
    {"mbps", "Max bytes per Second :"},
    {"tfr", "Total Frames :"},
    {"ifr", "Initial Frames :"},
    {"s", "Streams :"},
    {"sbs", "Suggested Buffer Size :"},
    {"w", "Width :"},
    {"h", "Height :"},
    {"str_st", "Stream Type :"},
    {"str_sf", "Stream Format :"},
    {"str_lang", "Language :"},
    {"str_fr", "Frame Rate :"},
    {"str_ifr", "Initial Frames :"},
    {"str_s", "Scale :"},
    {"str_r", "Rate :"},
    {"str_sd", "Start Delay :"},
    {"str_len", "Length"},
    {"str_sbs", "Suggested Buffer Size :"},
    {"str_q", "Quality :"},
    {"str_ss", "Sample Size :"},
};

// Fills both records without a file. The values are chosen to differ where a mix-up could hide,
// for example 4 and -2 for the two initial frame counts and 65536 and 32768 for the two buffer
// sizes.
void set_first_file(flow::mod_dpg& module)
{
    auto& m = module.AviMainHeader;
    m.FormType = tag("avi ");
    // 3 * 1048576 + 5 = 3145733 bytes; the 5 extra bytes check that the MB figure is cut to a
    // whole 3.
    m.RiffSize = 3 * 1048576 + 5;
    m.MicroSecPerFrame = 41708;
    m.MaxBytesPerSec = 200000;
    m.TotalFrames = 1440;
    m.InitialFrames = 4;
    m.Streams = 1;
    m.SuggestedBufferSize = 65536;
    m.Width = 256;
    m.Height = 192;
    auto& s = module.AviStreamHeader;
    s.StreamType = tag("vids");
    s.Handler = tag("mpg1");
    s.Language = 9;
    s.InitialFrames = -2;
    // 24000 / 1001 is about 23.98, which has to show as 23 FPS: cut, not rounded to 24.
    s.Scale = 1001;
    s.Rate = 24000;
    s.Start = 7;
    s.Length = 1440;
    s.SuggestedBufferSize = 32768;
    s.Quality = -1;
    s.SampleSize = 0;
}

// The texts expected for set_first_file, under the same names as in rows. A value changed in one
// place has to be changed in the other.
const std::pair<const char*, const char*> first_file_texts[] = {
    {"vf", "avi "},      {"fs", "3145733 bytes (3 MB)"},
    {"mspf", "41708"},   {"mbps", "200000"},
    {"tfr", "1440"},     {"ifr", "4"},
    {"s", "1"},          {"sbs", "65536"},
    {"w", "256"},        {"h", "192"},
    {"str_st", "Video"}, {"str_sf", "Mpeg Layer-1 (Video)"},
    {"str_lang", "9"},   {"str_fr", "23 FPS"},
    {"str_ifr", "-2"},   {"str_s", "1001"},
    {"str_r", "24000"},  {"str_sd", "7"},
    {"str_len", "1440"}, {"str_sbs", "32768"},
    {"str_q", "-1"},     {"str_ss", "0"},
};

// Gives a marker with the name in it when the label is missing, so the comparison fails with a
// readable message instead of dereferencing null.
QString text_of(const QWidget& window, const char* name)
{
    const auto* label = window.findChild<QLabel*>(name);
    return label != nullptr ? label->text() : QStringLiteral("<no label %1>").arg(name);
}

// Shows a window and waits until it is really active, since activateWindow() is only a request to
// the window system. On a timeout QVERIFY records the failure but leaves only this helper; the
// calling test goes on.
void activate(QWidget& window)
{
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

// Finds the details windows by type among all top-level widgets, hidden ones included, because the
// tests on the menu command do not create the window themselves and have no pointer to it.
QList<frm_video_header*> details_windows()
{
    QList<frm_video_header*> found;
    for (auto* widget : QApplication::topLevelWidgets()) {
        if (auto* details = qobject_cast<frm_video_header*>(widget)) {
            found.append(details);
        }
    }
    return found;
}

// A version "0" file whose video stream starts with the given AVI header block.
std::string write_dpg(const velmux_test::temp_dir& dir, const std::string& name, const velmux_test::bytes& block)
{
    velmux_test::dpg_file_contents recipe;
    // The audio is 4 bytes at offset 36, so the video follows without a gap at 40. The offsets and
    // the contents below have to be kept in step.
    recipe.fields.audio_offset = 36;
    recipe.fields.audio_size = 4;
    recipe.audio = velmux_test::pattern(4, 1);
    recipe.fields.video_offset = 40;
    // The stream is exactly as long as the header block, so the file holds no video data after it.
    recipe.fields.video_size = static_cast<std::int32_t>(block.size());
    recipe.video = block;
    auto path = dir.file(name);
    velmux_test::write_file(path, velmux_test::build_dpg(recipe));
    return path;
}

// Notes what a details window shows at the moment it is activated, before it fills itself.
class activation_watch : public QObject {
public:
    QStringList vf_at_activation;

protected:
    // Installed on the application, the filter sees an event before its receiver does, which is
    // the only moment the old text can still be read.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::WindowActivate) {
            // Other windows and child widgets receive WindowActivate too; the cast leaves them
            // out.
            if (auto* details = qobject_cast<frm_video_header*>(watched)) {
                vf_at_activation.append(text_of(*details, "vf"));
            }
        }
        // Returning false passes the event on, so the window still fills itself as usual.
        return false;
    }
};

} // namespace

class frm_video_header_test : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function, so changes to the records do not carry over.
    // The dialogs are made first because the module is constructed on them.
    void init()
    {
        dialogs = std::make_unique<velmux_test::scripted_dialogs>();
        module = std::make_unique<flow::mod_dpg>(*dialogs);
    }

    // The records are filled beforehand, so the dashes show that the constructor does not read
    // them. The window is never shown and thus never activated.
    void everyValueStartsAsDashUntilActivated()
    {
        set_first_file(*module);
        frm_video_header window(*module);
        for (const auto& [name, caption] : rows) {
            QCOMPARE(text_of(window, name), QStringLiteral("-"));
        }
    }

    void activationFillsEveryValueFromTheRecords()
    {
        set_first_file(*module);
        frm_video_header window(*module);
        activate(window);
        for (const auto& [name, text] : first_file_texts) {
            QCOMPARE(text_of(window, name), QString::fromLatin1(text));
        }
    }

    void refillsOnlyWhenActivatedAgain()
    {
        set_first_file(*module);
        frm_video_header window(*module);
        activate(window);
        // A plain second window that takes the activation away; without it the later activate()
        // would find the details window already active and no new activation would occur.
        QWidget main_window;
        activate(main_window);

        // Another file opened in the main window.
        module->AviMainHeader.FormType = tag("AVIX");
        // One byte short of 1048576, so the whole number of megabytes is 0.
        module->AviMainHeader.RiffSize = 1048575;
        module->AviStreamHeader.StreamType = tag("auds");
        module->AviStreamHeader.Handler = tag("xvid");
        // INT32_MIN divided by -1 is 2147483648, one more than a 32-bit int can hold, so the
        // expected text needs the division done in a wider type.
        module->AviStreamHeader.Rate = INT32_MIN;
        module->AviStreamHeader.Scale = -1;
        // The records have changed but the window has not been activated since, so the old text
        // must still be there.
        QCOMPARE(text_of(window, "vf"), QStringLiteral("avi "));

        activate(window);
        QCOMPARE(text_of(window, "vf"), QStringLiteral("AVIX"));
        QCOMPARE(text_of(window, "fs"), QStringLiteral("1048575 bytes (0 MB)"));
        // Stream tags without a known description appear in upper case after a question mark,
        // while the form type above is shown as stored.
        QCOMPARE(text_of(window, "str_st"), QStringLiteral("? (AUDS)"));
        QCOMPARE(text_of(window, "str_sf"), QStringLiteral("? (XVID)"));
        QCOMPARE(text_of(window, "str_fr"), QStringLiteral("2147483648 FPS"));
        QCOMPARE(text_of(window, "str_r"), QStringLiteral("-2147483648"));
    }

    void zeroScaleShowsNoQuotient()
    {
        // Scale is left at its initial 0, so Rate / Scale has no result; the window has to show a
        // question mark instead of dividing.
        module->AviStreamHeader.Rate = 25;
        frm_video_header window(*module);
        activate(window);
        QCOMPARE(text_of(window, "str_fr"), QStringLiteral("? FPS"));
        QCOMPARE(text_of(window, "str_s"), QStringLiteral("0"));
    }

    // A tag is four raw bytes: markup in it is shown as characters, a high byte as one character.
    void tagsAreShownAsPlainCharacters()
    {
        // The byte 0xE9 is é in Latin-1 and has to become the single character U+00E9; read as
        // UTF-8 it would be an incomplete sequence.
        module->AviMainHeader.FormType = dpg::tag4{'<', 'b', '>', '\xE9'};
        frm_video_header window(*module);
        activate(window);
        QCOMPARE(text_of(window, "vf"), QStringLiteral("<b>\u00E9"));
        const auto* vf = window.findChild<QLabel*>("vf");
        // text() returns the same string whether or not the label renders markup, so the format is
        // checked separately: by default QLabel guesses, and could take <b> for rich text.
        QCOMPARE(vf->textFormat(), Qt::PlainText);
    }

    void everyCaptionNamesItsValueAsBuddy()
    {
        frm_video_header window(*module);
        for (const auto& [name, caption] : rows) {
            const auto* value = window.findChild<QLabel*>(name);
            QVERIFY2(value != nullptr, name);
            // The buddy link runs from caption to value, so the caption is found by searching all
            // labels for the one that points here. Its text could not serve as a key: "Initial
            // Frames :" and "Suggested Buffer Size :" occur twice.
            const QLabel* caption_label = nullptr;
            for (const auto* label : window.findChildren<QLabel*>()) {
                if (label->buddy() == value) {
                    caption_label = label;
                }
            }
            QVERIFY2(caption_label != nullptr, name);
            QCOMPARE(caption_label->text(), QString::fromLatin1(caption));
        }
    }

    void valuesAreDarkBlueOnTransparent()
    {
        frm_video_header window(*module);
        // Styling may set colours only when a widget is polished, which normally happens at its
        // first show; this window is not shown, so polishing is forced before the palette is read.
        window.ensurePolished();
        for (const auto& [name, caption] : rows) {
            auto* value = window.findChild<QLabel*>(name);
            value->ensurePolished();
            QCOMPARE(value->palette().color(value->foregroundRole()), QColor(0, 0, 192));
            QVERIFY2(!value->autoFillBackground(), name);
        }
    }

    // Half a row of space after the first row of the main header and the third of the stream header.
    void gapsFollowTheFirstMainAndThirdStreamRow()
    {
        frm_video_header window(*module);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto top = [&](const char* name) { return window.findChild<QLabel*>(name)->geometry().top(); };
        // The distance between two neighbouring rows without a gap, used as the unit for the
        // checks below.
        const int step = top("mbps") - top("mspf");
        QVERIFY(step > 0);
        QCOMPARE(top("mspf") - top("fs"), step);
        // The bounds leave room for rounding in the layout: with a step of 18 they allow 24 to 36,
        // around the 27 of a row and a half.
        QVERIFY(top("fs") - top("vf") >= step + step / 3);
        QVERIFY(top("fs") - top("vf") <= step * 2);
        QCOMPARE(top("str_lang") - top("str_sf"), step);
        QVERIFY(top("str_fr") - top("str_lang") >= step + step / 3);
        QVERIFY(top("str_fr") - top("str_lang") <= step * 2);
        QCOMPARE(top("str_ss") - top("str_q"), step);
    }

    void isAFixedToolWindowWithOnlyACloseBox()
    {
        frm_video_header window(*module);
        QCOMPARE(window.windowTitle(), QStringLiteral(" Video Stream - Details (Header)"));
        QCOMPARE(window.windowType(), Qt::Tool);
        const auto flags = window.windowFlags();
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        // The two sizes are compared with each other and not with fixed numbers, so the layout may
        // choose the size as long as it cannot be changed.
        QCOMPARE(window.minimumSize(), window.maximumSize());
        window.show();
        // Within the width of the window's decoration, which the platform adds around it.
        QVERIFY((window.geometry().center() - window.screen()->availableGeometry().center()).manhattanLength() <= 8);
    }

    void closingDestroysTheWindow()
    {
        // On the heap because closing deletes the window; a window on the stack would be destroyed
        // twice. The QPointer turns null when that happens.
        QPointer<frm_video_header> window = new frm_video_header(*module);
        activate(*window);
        window->close();
        // Polls while events are processed, since deletion after a close may wait for the event
        // loop.
        QTRY_VERIFY(window.isNull());
    }

    void detailsShowTheFileOpenedLastAtTheirNextActivation()
    {
        velmux_test::temp_dir dir;
        auto second_block = velmux_test::avi_header_block(2, 25);
        // In the AVI layout the stream header's type tag lies at byte 108 and the handler tag at
        // 112, so this changes only the stream format of the second file.
        std::memcpy(second_block.data() + 112, "xvid", 4);
        // The open command takes these answers in order: the first trigger opens first.dpg, the
        // second second.dpg.
        dialogs->file_answers = {write_dpg(dir, "first.dpg", velmux_test::avi_header_block(1, 25)),
                                 write_dpg(dir, "second.dpg", second_block)};
        frm_main main_window(*module);
        activate(main_window);
        main_window.findChild<QAction*>("mnu_file_open")->trigger();
        main_window.findChild<QAction*>("mnu_vs_details")->trigger();
        QCOMPARE(details_windows().size(), 1);
        auto* details = details_windows().front();
        // Waits without calling activate(), because the menu command itself has to bring the
        // window up.
        QVERIFY(QTest::qWaitForWindowActive(details));
        QCOMPARE(text_of(*details, "str_fr"), QStringLiteral("25 FPS"));
        QCOMPARE(text_of(*details, "str_sf"), QStringLiteral("Mpeg Layer-1 (Video)"));

        activate(main_window);
        main_window.findChild<QAction*>("mnu_file_open")->trigger();
        // The second file is open by now, but the details window has not been activated since and
        // keeps the first file's rate.
        QCOMPARE(text_of(*details, "str_fr"), QStringLiteral("25 FPS"));

        activate(*details);
        // A rate of 25 over a scale of 2 is 12.5, shown as 12.
        QCOMPARE(text_of(*details, "str_fr"), QStringLiteral("12 FPS"));
        QCOMPARE(text_of(*details, "str_s"), QStringLiteral("2"));
        QCOMPARE(text_of(*details, "str_sf"), QStringLiteral("? (XVID)"));
    }

    void secondDetailsBringsTheSameWindowToTheFront()
    {
        frm_main main_window(*module);
        activate(main_window);
        auto* details_action = main_window.findChild<QAction*>("mnu_vs_details");
        details_action->trigger();
        QCOMPARE(details_windows().size(), 1);
        QPointer<frm_video_header> first = details_windows().front();
        QVERIFY(QTest::qWaitForWindowActive(first));
        // With no parent the window is not tied to the main window by Qt's ownership;
        // mainWindowTakesTheDetailsWindowWithIt covers how it is cleaned up instead.
        QVERIFY(first->parentWidget() == nullptr);

        activate(main_window);
        details_action->trigger();
        QVERIFY(QTest::qWaitForWindowActive(first));
        // Compares the pointers, so a second window, or a new one in place of the first, would
        // fail.
        QCOMPARE(details_windows(), QList<frm_video_header*>{first});
    }

    void closedDetailsWindowIsMadeAgainAndStartsWithDash()
    {
        set_first_file(*module);
        frm_main main_window(*module);
        activate(main_window);
        auto* details_action = main_window.findChild<QAction*>("mnu_vs_details");
        details_action->trigger();
        QPointer<frm_video_header> first = details_windows().front();
        QVERIFY(QTest::qWaitForWindowActive(first));
        first->close();
        // The next trigger must not come before the old window is gone, or it could be handed the
        // old one.
        QTRY_VERIFY(first.isNull());
        QVERIFY(details_windows().isEmpty());

        // The window fills itself as soon as it is activated, so by the time the test gets control
        // back the dash is gone. The watch notes the text inside the event delivery.
        activation_watch watch;
        qApp->installEventFilter(&watch);
        details_action->trigger();
        QCOMPARE(details_windows().size(), 1);
        auto* second = details_windows().front();
        QVERIFY(QTest::qWaitForWindowActive(second));
        qApp->removeEventFilter(&watch);
        // Guards front() below. The first entry is the one that counts, as later activations may
        // already show values.
        QVERIFY(!watch.vf_at_activation.isEmpty());
        QCOMPARE(watch.vf_at_activation.front(), QStringLiteral("-"));
        QCOMPARE(text_of(*second, "vf"), QStringLiteral("avi "));
    }

    // The window reads the records of the module, which the main window's owner destroys after it.
    void mainWindowTakesTheDetailsWindowWithIt()
    {
        QPointer<frm_video_header> details;
        {
            frm_main main_window(*module);
            main_window.findChild<QAction*>("mnu_vs_details")->trigger();
            details = details_windows().front();
        }
        // Checked at once, without processing events: the details window has to be destroyed while
        // the main window is being destroyed, and a deletion left to the event loop would fail
        // here.
        QVERIFY(details.isNull());
    }

private:
    // Declared before the module so that it is destroyed after it, as the module is built on these
    // dialogs.
    std::unique_ptr<velmux_test::scripted_dialogs> dialogs;
    std::unique_ptr<flow::mod_dpg> module;
};

QTEST_MAIN(frm_video_header_test)
#include "frm_video_header_test.moc"
