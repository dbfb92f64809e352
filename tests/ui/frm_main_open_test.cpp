/*
 * Drives a real main window through open and close with small generated DPG files, then compares
 * labels, caption, menus, recorded dialogs and the fields of CurrentDpg with fixed expectations.
 * Each test body builds its own window and temporary directory, so no state passes from one test
 * to the next. The on_message hook reads the window at the moment a message is shown, which is how
 * the order of screen update and message is checked. Menu states have two triggers: timer_tick for
 * the close, demuxer and plugin entries, and aboutToShow for the entries of the stream menus.
 * Several tests first put a field or menu entry into a state that differs from the expected one,
 * so that a leftover value cannot pass.
 */
#include "main_window_fixture.h"

// The open flow through the main window: the header rows, the menus that follow the opened file,
// rejected and cancelled opens, Close.
using namespace main_window_support;

Q_DECLARE_METATYPE(flow::answer)

class frm_main_open_test : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs the private slots in the order of declaration. A slot whose name ends in _data
    // is not a test itself: it fills the table for the slot of the same base name, which then runs
    // once per row. The two names must match, or QFETCH finds no data.
    void showsEveryRowOfTheHeader();
    void showsVersionAndAdditionalHeader_data();
    void showsVersionAndAdditionalHeader();
    void additionalHeaderNeverShowsAnotherFilesRows_data();
    void additionalHeaderNeverShowsAnotherFilesRows();
    void version4OfOnly36BytesOpensWithEmptyExtraRows();
    void acceptedOpenSetsCaptionAndCurrentFile();
    void timerTickFollowsTheOpenFile();
    void runningTimerEnablesMenusAfterOpen();
    void videoStreamRule_data();
    void videoStreamRule();
    void audioStreamRuleFollowsTheOpenFile();
    void onlyVersionThreeGetsTheNotice_data();
    void onlyVersionThreeGetsTheNotice();
    void rejectedFileClosesEverything_data();
    void rejectedFileClosesEverything();
    void unopenablePathIsReportedAndClosesEverything_data();
    void unopenablePathIsReportedAndClosesEverything();
    void cancelledOpenChangesNothing();
    void closeForgetsTheFileButKeepsTheRecords();
};

void frm_main_open_test::showsEveryRowOfTheHeader()
{
    velmux_test::temp_dir dir;
    velmux_test::dpg_fields fields;
    fields.frames_total = 1234;
    // The frame rate is fixed point in 256ths: the high byte holds the whole frames and the low
    // byte the fraction. Here 112 / 256 = 0.4375, so the label must read 23.4375, written with the
    // comma set as separator below.
    fields.fps = 23 * 256 + 112;
    fields.audio_sample_rate = 32768;
    fields.audio_channels = 0;
    const auto path = make_dpg(dir, "clip.dpg", '2', true, fields);
    main_window w;
    w.dialogs.separator = ',';
    w.open(path);
    // The offsets follow from the layout: the 36-byte header plus the 12-byte extra header of
    // version 2 puts the audio at 48 (30h), and 64 bytes of audio put the video at 112 (70h). Both
    // sizes are far below a megabyte and show as 0 MB.
    QCOMPARE(texts_of(w, header_values),
             (QStringList{"2.0", "1234", "23,4375 FPS", "MPEG Layer-2 (Audio)", "32768", "0", "30h (48)",
                          "64 bytes (0 MB) ", "RIFF / AVI (Video)", "70h (112)", "160 bytes (0 MB) "}));
    // Value labels keep the shown text as their accessible name.
    QCOMPARE(QAccessible::queryAccessibleInterface(w.label("fps"))->text(QAccessible::Name),
             QStringLiteral("23,4375 FPS"));
}

void frm_main_open_test::showsVersionAndAdditionalHeader_data()
{
    QTest::addColumn<char>("version");
    QTest::addColumn<bool>("riff");
    QTest::addColumn<QString>("version_text");
    QTest::addColumn<QString>("video_format");
    QTest::addColumn<QStringList>("additional_rows");
    // Version 0 is the exception in two ways: its label is a bare "0" without ".0", and it shows
    // no additional rows at all.
    QTest::newRow("0 riff") << '0' << true << "0"
                            << "RIFF / AVI (Video)" << QStringList();
    QTest::newRow("1 plain") << '1' << false << "1.0"
                             << "unknown or unsupported" << version1_rows;
    QTest::newRow("2 riff") << '2' << true << "2.0"
                            << "RIFF / AVI (Video)" << version2_rows;
    QTest::newRow("3 riff") << '3' << true << "3.0"
                            << "RIFF / AVI (Video)" << version3_rows;
    QTest::newRow("4 plain") << '4' << false << "4.0"
                             << "unknown or unsupported" << version4_rows;
    // A digit without a known extra header still opens. The additional rows then stay at their
    // initial content instead of vanishing as for version 0.
    QTest::newRow("9 plain") << '9' << false << "9.0"
                             << "unknown or unsupported" << initial_additional_rows;
}

void frm_main_open_test::showsVersionAndAdditionalHeader()
{
    QFETCH(char, version);
    QFETCH(bool, riff);
    QFETCH(QString, version_text);
    QFETCH(QString, video_format);
    QFETCH(QStringList, additional_rows);
    velmux_test::temp_dir dir;
    main_window w;
    w.open(make_dpg(dir, "clip.dpg", version, riff));
    QCOMPARE(w.text("v"), version_text);
    QCOMPARE(w.text("vf"), video_format);
    QCOMPARE(shown_additional_rows(w), additional_rows);
    // The stored kind has to agree with the label: 1 for RIFF data, -1 for video data that is not
    // recognised.
    QCOMPARE(w.dpg.CurrentDpg.VideoHeaderKind, riff ? 1 : -1);
}

void frm_main_open_test::additionalHeaderNeverShowsAnotherFilesRows_data()
{
    QTest::addColumn<char>("first");
    QTest::addColumn<QString>("then");
    QTest::addColumn<QStringList>("additional_rows");
    // Each row goes from one extra header layout to another state, so a row or value of the first
    // file that survives the step shows up as a difference.
    QTest::newRow("2 then 1") << '2' << "open 1" << version1_rows;
    QTest::newRow("1 then 2") << '1' << "open 2" << version2_rows;
    QTest::newRow("2 then 4") << '2' << "open 4" << version4_rows;
    QTest::newRow("1 then 3") << '1' << "open 3" << version3_rows;
    QTest::newRow("2 then 9") << '2' << "open 9" << initial_additional_rows;
    QTest::newRow("2 then 0") << '2' << "open 0" << QStringList();
    QTest::newRow("2 then close") << '2' << "close" << QStringList();
    QTest::newRow("2 then rejected") << '2' << "reject" << QStringList();
    QTest::newRow("2 then close then 4") << '2' << "close open 4" << version4_rows;
    QTest::newRow("4 then close then 9") << '4' << "close open 9" << initial_additional_rows;
}

void frm_main_open_test::additionalHeaderNeverShowsAnotherFilesRows()
{
    QFETCH(char, first);
    QFETCH(QString, then);
    QFETCH(QStringList, additional_rows);
    velmux_test::temp_dir dir;
    main_window w;
    w.open(make_dpg(dir, "first.dpg", first, true));
    // The first file must show rows, otherwise there would be nothing that could be left behind.
    // This is why no data row starts with version 0.
    QVERIFY(!shown_additional_rows(w).isEmpty());
    // The step text is read piece by piece: "close open 4" closes first, then matches "open " and
    // takes its last character, 4, as the version. "close" alone opens nothing more, so the
    // version digit has to stay the last character.
    if (then.startsWith("close")) {
        w.close();
    }
    if (then.endsWith("reject")) {
        // 64 zero bytes are longer than the 36-byte header, so this file is turned down for its
        // content and not for its length.
        velmux_test::write_file(dir.file("bad.dpg"), bytes(64, 0));
        w.open(dir.file("bad.dpg"));
    } else if (then.contains("open ")) {
        w.open(make_dpg(dir, "second.dpg", then.back().toLatin1(), true));
    }
    QCOMPARE(shown_additional_rows(w), additional_rows);
}

// Versions 1 and 2 are rejected when their extra header is cut short, but version 4 opens with the
// basic header alone and shows "-" for the values it lacks.
void frm_main_open_test::version4OfOnly36BytesOpensWithEmptyExtraRows()
{
    velmux_test::temp_dir dir;
    main_window w;
    // A version 2 file comes first so that the additional rows hold real values which the bare
    // file has to replace.
    w.open(make_dpg(dir, "first.dpg", '2', true));
    velmux_test::dpg_fields fields;
    fields.version = '4';
    fields.fps = 24 * 256;
    // Both streams start at 36, which is the end of the file, since nothing follows the header.
    fields.audio_offset = 36;
    fields.video_offset = 36;
    const auto bare = dir.file("bare.dpg");
    velmux_test::write_file(bare, velmux_test::dpg_header(fields));
    w.open(bare);

    QVERIFY(w.dialogs.messages.empty());
    QCOMPARE(w.text("v"), QStringLiteral("4.0"));
    QCOMPARE(w.text("fps"), QStringLiteral("24 FPS"));
    QCOMPARE(shown_additional_rows(w),
             (QStringList{"GOP-List Offset : |-", "GOP-List Size : |-", "Pixel File Format : |-"}));
    QVERIFY(w.window.windowTitle().endsWith(QStringLiteral("bare.dpg")));
    QVERIFY(w.dpg.CurrentDpg.file_open());
}

void frm_main_open_test::acceptedOpenSetsCaptionAndCurrentFile()
{
    velmux_test::temp_dir dir;
    const auto path = make_dpg(dir, "clip.dpg", '1', false);
    main_window w;
    // Both fields are set before the open to tell them apart afterwards: PreviewCached belongs to
    // the opened file and must return to 0, while VideoOutputPath must survive.
    w.dpg.CurrentDpg.PreviewCached = -1;
    w.dpg.CurrentDpg.VideoOutputPath = "/kept/out.bin";
    w.open(path);
    QCOMPARE(w.window.windowTitle(), QStringLiteral("Velmux 1.4 - clip.dpg"));
    QCOMPARE(w.dpg.CurrentDpg.CurrentFileTitle, std::string("clip.dpg"));
    QCOMPARE(w.dpg.CurrentDpg.CurrentFilePath, path);
    QCOMPARE(w.dpg.CurrentDpg.PreviewCached, std::int16_t(0));
    QCOMPARE(w.dpg.CurrentDpg.VideoOutputPath, std::string("/kept/out.bin"));
    QCOMPARE(w.dialogs.file_dialogs.size(), std::size_t(1));
    const auto& settings = w.dialogs.file_dialogs[0];
    QVERIFY(!settings.save);
    QCOMPARE(settings.settings.filter, std::string("*.dpg"));
    QCOMPARE(settings.settings.initial_file_name, std::string("*.dpg"));
    QCOMPARE(settings.settings.default_extension, std::string("*.dpg"));
    QVERIFY(w.dialogs.messages.empty());

    // The open flow reads the header and closes the file again.
    QVERIFY(!held_open(path));
}

void frm_main_open_test::timerTickFollowsTheOpenFile()
{
    velmux_test::temp_dir dir;
    main_window w;
    // A tick with no file open comes first, so the entries checked below have to be switched on by
    // the second tick.
    w.window.timer_tick();
    w.open(make_dpg(dir, "clip.dpg", '0', true));
    w.window.timer_tick();
    QVERIFY(w.action("mnu_file_close")->isEnabled());
    QVERIFY(menu_enabled(w, "mnu_demuxer"));
    QVERIFY(menu_enabled(w, "mnu_plugins"));
    QVERIFY(w.action("mnu_file_open")->isEnabled());
    QVERIFY(w.action("mnu_file_quit")->isEnabled());
    QVERIFY(menu_enabled(w, "mnu_help"));

    w.close();
    w.window.timer_tick();
    QVERIFY(!w.action("mnu_file_close")->isEnabled());
    QVERIFY(!menu_enabled(w, "mnu_demuxer"));
    QVERIFY(!menu_enabled(w, "mnu_plugins"));
    QVERIFY(w.action("mnu_file_open")->isEnabled());
    QVERIFY(menu_enabled(w, "mnu_help"));
}

// Unlike the test above, this one never calls timer_tick. QTRY_VERIFY keeps the event loop running
// until the condition holds or its timeout ends, so the window's own timer has to do the work.
void frm_main_open_test::runningTimerEnablesMenusAfterOpen()
{
    velmux_test::temp_dir dir;
    main_window w;
    QTRY_VERIFY(!w.action("mnu_file_close")->isEnabled());
    w.open(make_dpg(dir, "clip.dpg", '2', true));
    QTRY_VERIFY(menu_enabled(w, "mnu_demuxer"));
    // These two are read without another wait, so they must already be up to date when the demuxer
    // menu is.
    QVERIFY(menu_enabled(w, "mnu_plugins"));
    QVERIFY(w.action("mnu_file_close")->isEnabled());
}

void frm_main_open_test::videoStreamRule_data()
{
    QTest::addColumn<char>("version");
    QTest::addColumn<bool>("riff");
    QTest::addColumn<bool>("header_only");
    QTest::addColumn<bool>("extract");
    QTest::addColumn<bool>("details");
    // Header-only extraction and details go together: they need RIFF video and a version other
    // than 3 or 4. Plain extraction works without RIFF and is refused only for version 3.
    QTest::newRow("0 riff") << '0' << true << true << true << true;
    QTest::newRow("0 plain") << '0' << false << false << true << false;
    QTest::newRow("1 riff") << '1' << true << true << true << true;
    QTest::newRow("2 riff") << '2' << true << true << true << true;
    QTest::newRow("2 plain") << '2' << false << false << true << false;
    QTest::newRow("3 riff") << '3' << true << false << false << false;
    QTest::newRow("4 riff") << '4' << true << false << true << false;
    QTest::newRow("4 plain") << '4' << false << false << true << false;
    QTest::newRow("9 riff") << '9' << true << true << true << true;
}

void frm_main_open_test::videoStreamRule()
{
    QFETCH(char, version);
    QFETCH(bool, riff);
    QFETCH(bool, header_only);
    QFETCH(bool, extract);
    QFETCH(bool, details);
    velmux_test::temp_dir dir;
    main_window w;
    // Start from the opposite states, so that the rule has to set every item.
    w.action("mnu_vs_extract_ho")->setEnabled(!header_only);
    w.action("mnu_vs_extract")->setEnabled(!extract);
    w.action("mnu_vs_details")->setEnabled(!details);
    w.open(make_dpg(dir, "clip.dpg", version, riff));
    // The rule runs when the menu is about to show. Emitting the signal by hand triggers it
    // without popping up a real menu.
    emit w.menu("mnu_vs")->aboutToShow();
    QCOMPARE(w.action("mnu_vs_extract_ho")->isEnabled(), header_only);
    QCOMPARE(w.action("mnu_vs_extract")->isEnabled(), extract);
    QCOMPARE(w.action("mnu_vs_details")->isEnabled(), details);
}

void frm_main_open_test::audioStreamRuleFollowsTheOpenFile()
{
    velmux_test::temp_dir dir;
    main_window w;
    w.open(make_dpg(dir, "clip.dpg", '3', true));
    // Disabled by hand so that the signal has to enable it again. Version 3 is used because its
    // audio stays available although its video entries are all off.
    w.action("mnu_as_extract")->setEnabled(false);
    emit w.menu("mnu_as")->aboutToShow();
    QVERIFY(w.action("mnu_as_extract")->isEnabled());
    w.close();
    emit w.menu("mnu_as")->aboutToShow();
    QVERIFY(!w.action("mnu_as_extract")->isEnabled());
}

void frm_main_open_test::onlyVersionThreeGetsTheNotice_data()
{
    QTest::addColumn<char>("version");
    QTest::addColumn<bool>("notice");
    QTest::newRow("0") << '0' << false;
    QTest::newRow("1") << '1' << false;
    QTest::newRow("2") << '2' << false;
    QTest::newRow("3") << '3' << true;
    QTest::newRow("4") << '4' << false;
    QTest::newRow("5") << '5' << false;
}

void frm_main_open_test::onlyVersionThreeGetsTheNotice()
{
    QFETCH(char, version);
    QFETCH(bool, notice);
    velmux_test::temp_dir dir;
    main_window w;
    QStringList seen;
    // Runs while the message is up and keeps what the user would see behind it: three labels, then
    // the caption.
    w.dialogs.on_message = [&] { seen = texts_of(w, {"v", "vf", "vss"}) << w.window.windowTitle(); };
    w.open(make_dpg(dir, "clip.dpg", version, true));
    if (!notice) {
        QVERIFY(w.dialogs.messages.empty());
        return;
    }
    QCOMPARE(w.dialogs.messages.size(), std::size_t(1));
    const auto& message = w.dialogs.messages[0];
    // The original program's own notice: it names version 4.0 for a version 3 file.
    QCOMPARE(message.title, std::string(" Unsupported DPG Version (4.0)"));
    QCOMPARE(message.prompt, std::string("The file you tried to open is a DPG Video in version 4.0.\r\n"
                                         "Velmux currently has full support for version 0,1,2, only.\r\n"
                                         "\r\n"
                                         "You only will be able to work with the Audio Stream."));
    QCOMPARE(message.shown, flow::buttons::ok);
    QCOMPARE(message.kind, flow::icon::information);
    // The notice comes after the labels and the caption show the file.
    QCOMPARE(seen, (QStringList{"3.0", "RIFF / AVI (Video)", "160 bytes (0 MB) ", "Velmux 1.4 - clip.dpg"}));
}

void frm_main_open_test::rejectedFileClosesEverything_data()
{
    QTest::addColumn<QByteArray>("content");
    const auto header = [](const char* magic, char version) {
        velmux_test::dpg_fields fields;
        fields.magic = magic;
        fields.version = version;
        fields.fps = 30 * 256;
        const auto raw = velmux_test::dpg_header(fields);
        // The size is passed explicitly because the header contains zero bytes, such as the low
        // byte of 30 * 256. Without it QByteArray would stop copying at the first one.
        return QByteArray(reinterpret_cast<const char*>(raw.data()), static_cast<qsizetype>(raw.size()));
    };
    // The four extra bytes complete the version 1 header, which leaves the lower-case magic as the
    // only reason to reject the file.
    QTest::newRow("lower-case magic") << header("dpg", '1') + QByteArray(4, '\0');
    QTest::newRow("wrong magic with version 3") << header("DPx", '3');
    QTest::newRow("version not a digit") << header("DPG", 'X');
    // The short contents miss their limit by exactly one byte: 35 of 36 here, then 3 of 4 for
    // version 1 and 11 of 12 for version 2.
    QTest::newRow("shorter than the header") << header("DPG", '0').left(35);
    QTest::newRow("version 1 without its extra header") << header("DPG", '1') + QByteArray(3, '\0');
    QTest::newRow("version 2 without its extra header") << header("DPG", '2') + QByteArray(11, '\0');
    QTest::newRow("empty file") << QByteArray();
}

void frm_main_open_test::rejectedFileClosesEverything()
{
    QFETCH(QByteArray, content);
    velmux_test::temp_dir dir;
    main_window w;
    w.open(make_dpg(dir, "good.dpg", '2', true));
    w.dpg.CurrentDpg.PreviewCached = -1;
    // Switches the menus on for the good file, so that the disabled states at the end are a real
    // change.
    w.window.timer_tick();

    const auto bad = dir.file("bad.dpg");
    velmux_test::write_file(bad, bytes(content.begin(), content.end()));
    QStringList seen;
    w.dialogs.on_message = [&] { seen = texts_of(w, header_values); };
    w.open(bad);

    // Exactly one message also means that the row with version 3 and a wrong magic does not get
    // the version notice on top.
    QCOMPARE(w.dialogs.messages.size(), std::size_t(1));
    const auto& message = w.dialogs.messages[0];
    QCOMPARE(message.prompt, std::string(" Fileformat not DPG (NDS-MPEG) or invalid File Header."));
    QCOMPARE(message.title, std::string(" I\\O Error "));
    QCOMPARE(message.shown, flow::buttons::ok);
    QCOMPARE(message.kind, flow::icon::none);
    // The labels are already cleared when the message appears, so the user never reads the error
    // next to the values of the previous file.
    QCOMPARE(seen, QStringList(header_values.size(), "-"));

    QCOMPARE(texts_of(w, header_values), QStringList(header_values.size(), "-"));
    QVERIFY(w.ah()->isHidden());
    QCOMPARE(w.window.windowTitle(), QStringLiteral(" Velmux 1.4 - GBA\\NDS-MPEG Demuxer"));
    QVERIFY(w.dpg.CurrentDpg.CurrentFileTitle.empty());
    QVERIFY(w.dpg.CurrentDpg.CurrentFilePath.empty());
    QCOMPARE(w.dpg.CurrentDpg.PreviewCached, std::int16_t(0));
    // Not everything is cleared: the kind still has the value 1 that opening the RIFF file
    // good.dpg gave it.
    QCOMPARE(w.dpg.CurrentDpg.VideoHeaderKind, std::int16_t(1));
    w.window.timer_tick();
    QVERIFY(!w.action("mnu_file_close")->isEnabled());
    QVERIFY(!menu_enabled(w, "mnu_demuxer"));
    QVERIFY(!menu_enabled(w, "mnu_plugins"));
}

void frm_main_open_test::unopenablePathIsReportedAndClosesEverything_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    // The reasons are the usual POSIX texts for ENOENT and EISDIR. They are compared word for
    // word, so a system with other wording would fail here.
    QTest::newRow("missing file") << "missing.dpg"
                                  << "No such file or directory";
    QTest::newRow("folder") << "folder.dpg"
                            << "Is a directory";
}

void frm_main_open_test::unopenablePathIsReportedAndClosesEverything()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    velmux_test::temp_dir dir;
    // Created for both rows, though only the "folder" row opens it. Nothing creates missing.dpg.
    std::filesystem::create_directory(dir.path() / "folder.dpg");
    main_window w;
    w.open(make_dpg(dir, "good.dpg", '1', true));
    QStringList seen;
    w.dialogs.on_message = [&] { seen = texts_of(w, header_values); };
    const auto path = dir.file(name.toStdString());
    w.open(path);

    QCOMPARE(w.dialogs.messages.size(), std::size_t(1));
    const auto& message = w.dialogs.messages[0];
    QCOMPARE(message.title, std::string(" I\\O Error "));
    QCOMPARE(message.prompt, "The file\r\n" + path + "\r\ncould not be opened:\r\n" + reason.toStdString() + ".");
    QCOMPARE(message.shown, flow::buttons::ok);
    QCOMPARE(message.kind, flow::icon::none);
    QCOMPARE(seen, QStringList(header_values.size(), "-"));

    QVERIFY(w.ah()->isHidden());
    QCOMPARE(w.window.windowTitle(), QStringLiteral(" Velmux 1.4 - GBA\\NDS-MPEG Demuxer"));
    QVERIFY(w.dpg.CurrentDpg.CurrentFileTitle.empty());
    QVERIFY(w.dpg.CurrentDpg.CurrentFilePath.empty());
}

void frm_main_open_test::cancelledOpenChangesNothing()
{
    velmux_test::temp_dir dir;
    const auto path = make_dpg(dir, "clip.dpg", '2', true);
    main_window w;
    w.open(path);
    // A completed open or a close would set this back to 0, so finding -1 at the end shows that
    // neither took place.
    w.dpg.CurrentDpg.PreviewCached = -1;
    w.window.timer_tick();
    const QStringList before = texts_of(w, header_values + additional_values);

    w.open(""); // the dialog is cancelled
    // The second entry shows that the dialog was really asked again and the open did not stop
    // before it.
    QCOMPARE(w.dialogs.file_dialogs.size(), std::size_t(2));
    QCOMPARE(texts_of(w, header_values + additional_values), before);
    QCOMPARE(shown_additional_rows(w), version2_rows);
    QCOMPARE(w.window.windowTitle(), QStringLiteral("Velmux 1.4 - clip.dpg"));
    QCOMPARE(w.dpg.CurrentDpg.CurrentFilePath, path);
    QCOMPARE(w.dpg.CurrentDpg.PreviewCached, std::int16_t(-1));
    QVERIFY(w.dialogs.messages.empty());
    w.window.timer_tick();
    QVERIFY(menu_enabled(w, "mnu_demuxer"));
}

void frm_main_open_test::closeForgetsTheFileButKeepsTheRecords()
{
    velmux_test::temp_dir dir;
    velmux_test::dpg_fields fields;
    fields.fps = 25 * 256;
    main_window w;
    w.open(make_dpg(dir, "clip.dpg", '2', true, fields));
    w.dpg.CurrentDpg.PreviewCached = -1;
    w.dpg.CurrentDpg.VideoOutputPath = "/kept/out.avi";

    // The second pass closes a window that has no file open. It must give the same result as the
    // first and raise no message.
    for (int times = 1; times <= 2; ++times) {
        w.close();
        QCOMPARE(w.window.windowTitle(), QStringLiteral(" Velmux 1.4 - GBA\\NDS-MPEG Demuxer"));
        QCOMPARE(texts_of(w, header_values), QStringList(header_values.size(), "-"));
        QVERIFY(w.ah()->isHidden());
        QVERIFY(w.dpg.CurrentDpg.CurrentFileTitle.empty());
        QVERIFY(w.dpg.CurrentDpg.CurrentFilePath.empty());
        QCOMPARE(w.dpg.CurrentDpg.PreviewCached, std::int16_t(0));
        QCOMPARE(w.dpg.CurrentDpg.VideoHeaderKind, std::int16_t(1));
        QCOMPARE(w.dpg.CurrentDpg.VideoOutputPath, std::string("/kept/out.avi"));
        // Closing drops the title and path but leaves the header records as read: Fps is still 25
        // * 256 = 6400, although its label shows "-". Code that reads these records therefore
        // cannot tell from them whether a file is open.
        QCOMPARE(w.dpg.DpgHeader.Fps, std::int16_t(25 * 256));
        QCOMPARE(w.dpg.Dpg2Header.GopListOffset, 5000);
    }
    QVERIFY(w.dialogs.messages.empty());
}

// The Q_OBJECT class is defined in a .cpp file, so the moc output has to be included after it.
// Without that include the meta-object is missing at link time.
QTEST_MAIN(frm_main_open_test)
#include "frm_main_open_test.moc"
