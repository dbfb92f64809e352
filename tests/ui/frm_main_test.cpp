#include "shown_caption.h"

#include "dpg/mod_dpg.h"
#include "dpg_fixture.h"
#include "scripted_dialogs.h"
#include "ui/frm_main.h"

#include <QAccessible>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <filesystem>
#include <functional>
#include <memory>

using velmux_test::bytes;

namespace {

// Records what the window shows at the moment each message box appears.
class observing_dialogs : public velmux_test::scripted_dialogs {
public:
    std::function<void()> on_message;

    dpg::answer message_box(const std::string& prompt, const std::string& title, dpg::buttons shown,
                            dpg::icon kind) override
    {
        if (on_message) {
            on_message();
        }
        return scripted_dialogs::message_box(prompt, title, shown, kind);
    }
};

struct main_window {
    observing_dialogs dialogs;
    dpg::mod_dpg dpg{dialogs};
    frm_main window{dpg};
    int program_ends = 0;

    main_window()
    {
        window.set_end_program([this] { ++program_ends; });
    }

    QLabel* label(const QString& name) const { return window.findChild<QLabel*>(name); }
    QString text(const QString& name) const { return label(name)->text(); }
    QAction* action(const char* name) const { return window.findChild<QAction*>(name); }
    QMenu* menu(const char* name) const { return window.findChild<QMenu*>(name); }
    QGroupBox* ah() const { return window.findChild<QGroupBox*>("ah"); }

    void open(const std::string& path)
    {
        dialogs.file_answers.push_back(path);
        action("mnu_file_open")->trigger();
    }
    void close() { action("mnu_file_close")->trigger(); }
};

const QStringList header_values = {"v", "ft", "fps", "af", "asr", "ac", "aso", "ass", "vf", "vso", "vss"};
const QStringList additional_values = {"ah1", "ah2", "ah3"};

QStringList texts_of(const main_window& w, const QStringList& names)
{
    QStringList texts;
    for (const auto& name : names) {
        texts << w.text(name);
    }
    return texts;
}

// The additional-header rows a user sees: "caption|value" for each shown row; empty when the frame
// itself is hidden.
QStringList shown_additional_rows(const main_window& w)
{
    QStringList rows;
    if (w.ah()->isHidden()) {
        return rows;
    }
    for (int row = 1; row <= 3; ++row) {
        QLabel* caption = w.label(QStringLiteral("l_ah%1").arg(row));
        QLabel* value = w.label(QStringLiteral("ah%1").arg(row));
        if (caption->isHidden() != value->isHidden()) {
            rows << QStringLiteral("row %1 half hidden").arg(row);
        } else if (!caption->isHidden()) {
            rows << caption->text() + "|" + value->text();
        }
    }
    return rows;
}

const QStringList initial_additional_rows = {"Pixel File Format :|-", "Audio Sample Rate :|-", "Audio Channels :|-"};
const QStringList version1_rows = {"Pixel File Format: |7"};
const QStringList version2_rows = {"GOP-List Offset : |5000", "GOP-List Size : |16", "Pixel File Format : |3"};

// A DPG file whose extra header, audio and video follow each other; the video stream begins with
// "RIFF" when `riff` is set. Version "1" has PixelFormat 7; version "2" GOP list 5000/16, PixelFormat 3.
std::string make_dpg(const velmux_test::temp_dir& dir, const std::string& name, char version, bool riff,
                     const velmux_test::dpg_fields& fields = {})
{
    velmux_test::dpg_file_spec spec;
    spec.fields = fields;
    spec.fields.version = version;
    if (version == '1') {
        spec.extra_header.resize(4);
        velmux_test::put_le32(spec.extra_header, 0, 7);
    } else if (version == '2') {
        spec.extra_header.resize(12);
        velmux_test::put_le32(spec.extra_header, 0, 5000);
        velmux_test::put_le32(spec.extra_header, 4, 16);
        velmux_test::put_le32(spec.extra_header, 8, 3);
    }
    spec.audio = velmux_test::pattern(64, 0x40);
    spec.video = riff ? velmux_test::avi_header_block(1, 24) : velmux_test::pattern(200, 0x10);
    spec.fields.audio_offset = static_cast<std::int32_t>(36 + spec.extra_header.size());
    spec.fields.audio_size = static_cast<std::int32_t>(spec.audio.size());
    spec.fields.video_offset = spec.fields.audio_offset + spec.fields.audio_size;
    spec.fields.video_size = static_cast<std::int32_t>(spec.video.size());
    auto path = dir.file(name);
    velmux_test::write_file(path, velmux_test::build_dpg(spec));
    return path;
}

// Whether this process holds a descriptor of the file (where the system lists them).
bool held_open(const std::string& path)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code ignored;
        if (std::filesystem::read_symlink(entry.path(), ignored) == std::filesystem::path(path)) {
            return true;
        }
    }
    return false;
}

bool menu_enabled(const main_window& w, const char* name)
{
    QMenu* menu = w.menu(name);
    // The menu bar shows the menu's action; its popup must agree.
    return menu->isEnabled() && menu->menuAction()->isEnabled();
}

} // namespace

Q_DECLARE_METATYPE(dpg::answer)

class frm_main_test : public QObject {
    Q_OBJECT

private slots:
    void startsWithNothingOpen();
    void captionLabelsNameTheirValues_data();
    void captionLabelsNameTheirValues();
    void menusHaveTheirCaptionsAndStartStates_data();
    void menusHaveTheirCaptionsAndStartStates();
    void layoutIsFixedWithHalfRowGaps();
    void showsEveryRowOfTheHeader();
    void showsVersionAndAdditionalHeader_data();
    void showsVersionAndAdditionalHeader();
    void additionalHeaderNeverShowsAnotherFilesRows_data();
    void additionalHeaderNeverShowsAnotherFilesRows();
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
    void quitAsksFirst_data();
    void quitAsksFirst();
    void closeBoxEndsTheProgramWithoutAQuestion();
    void command1ShowsTheWholeFrameRate_data();
    void command1ShowsTheWholeFrameRate();
    void command1WorksBeforeAndAfterFiles();
    void demuxerItemsReachTheCore_data();
    void demuxerItemsReachTheCore();
};

void frm_main_test::startsWithNothingOpen()
{
    main_window w;
    QCOMPARE(w.window.windowTitle(), QStringLiteral(" Velmux 1.4 - GBA\\NDS-MPEG Demuxer"));
    QCOMPARE(texts_of(w, header_values), QStringList(header_values.size(), "-"));
    QCOMPARE(texts_of(w, additional_values), QStringList(3, "-"));
    QVERIFY(w.ah()->isHidden());
    QCOMPARE(w.ah()->title(), QStringLiteral("DPG Additonal Header"));
    QCOMPARE(w.window.findChild<QGroupBox*>("Frame1")->title(), QStringLiteral("DPG Header :"));
    QCOMPARE(w.window.findChild<QGroupBox*>("Frame2")->title(), QString());

    auto* timer = w.window.findChild<QTimer*>("Timer1");
    QVERIFY(timer);
    QCOMPARE(timer->interval(), 100);
    QVERIFY(timer->isActive());

    QVERIFY(w.action("mnu_file_close")->isEnabled());
    w.window.timer_tick();
    QVERIFY(!w.action("mnu_file_close")->isEnabled());
    QVERIFY(!menu_enabled(w, "mnu_demuxer"));
    QVERIFY(!menu_enabled(w, "mnu_plugins"));
    QVERIFY(w.dialogs.messages.empty());
}

void frm_main_test::captionLabelsNameTheirValues_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("value");
    QTest::newRow("v") << "l_v"
                       << "DPG Format Version :"
                       << "v";
    QTest::newRow("ft") << "l_ft"
                        << "Frames Total :"
                        << "ft";
    QTest::newRow("fps") << "l_fps"
                         << "Frames Per Second :"
                         << "fps";
    QTest::newRow("af") << "l_af"
                        << "Audio Stream Format :"
                        << "af";
    QTest::newRow("asr") << "l_asr"
                         << "Audio Sample Rate :"
                         << "asr";
    QTest::newRow("ac") << "l_ac"
                        << "Audio Channels :"
                        << "ac";
    QTest::newRow("aso") << "l_aso"
                         << "Audio Stream Offset  :"
                         << "aso";
    QTest::newRow("ass") << "l_ass"
                         << "Audio Stream Size  :"
                         << "ass";
    QTest::newRow("vf") << "l_vf"
                        << "Video Format :"
                        << "vf";
    QTest::newRow("vso") << "l_vso"
                         << "Video Stream Offset  :"
                         << "vso";
    QTest::newRow("vss") << "l_vss"
                         << "Video Stream Size  :"
                         << "vss";
    QTest::newRow("ah1") << "l_ah1"
                         << "Pixel File Format :"
                         << "ah1";
    QTest::newRow("ah2") << "l_ah2"
                         << "Audio Sample Rate :"
                         << "ah2";
    QTest::newRow("ah3") << "l_ah3"
                         << "Audio Channels :"
                         << "ah3";
}

void frm_main_test::captionLabelsNameTheirValues()
{
    QFETCH(QString, caption);
    QFETCH(QString, text);
    QFETCH(QString, value);
    main_window w;
    QLabel* caption_label = w.label(caption);
    QLabel* value_label = w.label(value);
    QVERIFY(caption_label && value_label);
    QCOMPARE(caption_label->text(), text);
    QCOMPARE(caption_label->buddy(), value_label);

    // Assistive technology reads the value as labelled by its caption, and by the text it shows.
    QAccessibleInterface* value_interface = QAccessible::queryAccessibleInterface(value_label);
    QVERIFY(value_interface);
    QCOMPARE(value_interface->text(QAccessible::Name), QStringLiteral("-"));
    // The frame around the row labels it too.
    QList<QObject*> labels;
    for (const auto& relation : value_interface->relations(QAccessible::Label)) {
        labels << relation.first->object();
    }
    QCOMPARE(labels, (QList<QObject*>{caption_label, value_label->parentWidget()}));
}

void frm_main_test::menusHaveTheirCaptionsAndStartStates_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("under");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("mnu_file") << "mnu_file"
                              << "File"
                              << "" << true;
    QTest::newRow("mnu_file_open") << "mnu_file_open"
                                   << "Open (*.dpg)"
                                   << "mnu_file" << true;
    QTest::newRow("mnu_file_close") << "mnu_file_close"
                                    << "Close"
                                    << "mnu_file" << true;
    QTest::newRow("mnu_file_quit") << "mnu_file_quit"
                                   << "Quit"
                                   << "mnu_file" << true;
    QTest::newRow("mnu_demuxer") << "mnu_demuxer"
                                 << "Demuxer"
                                 << "" << false;
    QTest::newRow("mnu_as") << "mnu_as"
                            << "Audio Stream"
                            << "mnu_demuxer" << true;
    QTest::newRow("mnu_as_extract") << "mnu_as_extract"
                                    << "Extract"
                                    << "mnu_as" << true;
    QTest::newRow("mnu_vs") << "mnu_vs"
                            << "Video Stream"
                            << "mnu_demuxer" << true;
    QTest::newRow("mnu_vs_extract_ho") << "mnu_vs_extract_ho"
                                       << "Extract (Header only)"
                                       << "mnu_vs" << true;
    QTest::newRow("mnu_vs_extract") << "mnu_vs_extract"
                                    << "Extract"
                                    << "mnu_vs" << true;
    QTest::newRow("mnu_vs_details") << "mnu_vs_details"
                                    << "Details (Header)"
                                    << "mnu_vs" << true;
    QTest::newRow("mnu_plugins") << "mnu_plugins"
                                 << "Plug-ins"
                                 << "" << false;
    QTest::newRow("mnu_plugins_mplayer") << "mnu_plugins_mplayer"
                                         << "Mplayer"
                                         << "mnu_plugins" << true;
    QTest::newRow("mnu_help") << "mnu_help"
                              << "Help"
                              << "" << true;
    QTest::newRow("mnu_help_about") << "mnu_help_about"
                                    << "About"
                                    << "mnu_help" << true;
}

void frm_main_test::menusHaveTheirCaptionsAndStartStates()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, under);
    QFETCH(bool, enabled);
    main_window w;
    QAction* item = w.action(name.toLatin1().constData());
    if (QMenu* menu = w.menu(name.toLatin1().constData())) {
        item = menu->menuAction();
        QCOMPARE(menu->isEnabled(), enabled);
    }
    QVERIFY(item);
    QCOMPARE(shown_caption(item->text()), caption);
    QCOMPARE(item->isEnabled(), enabled);

    // Display order follows the table: each item sits in the menu it belongs to.
    const QList<QAction*> siblings =
        under.isEmpty() ? w.window.menuBar()->actions() : w.menu(under.toLatin1().constData())->actions();
    QVERIFY(siblings.contains(item));
}

void frm_main_test::layoutIsFixedWithHalfRowGaps()
{
    main_window w;
    QCOMPARE(w.window.minimumSize(), QSize(370, 395));
    QCOMPARE(w.window.maximumSize(), QSize(370, 395));
    const auto flags = w.window.windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));

    auto* command = w.window.findChild<QPushButton*>("Command1");
    QCOMPARE(command->parentWidget()->objectName(), QStringLiteral("Frame1"));
    QCOMPARE(command->geometry(), QRect(232, 112, 17, 25));
    QCOMPARE(command->text(), QStringLiteral("Command1"));
    const QRect rate = w.label("asr")->geometry();
    const QRect channels = w.label("ac")->geometry();
    QVERIFY(command->geometry().intersects(QRect(0, rate.top(), 1000, rate.height())));
    QVERIFY(command->geometry().intersects(QRect(0, channels.top(), 1000, channels.height())));

    // Rows of one group follow each other at one pitch; groups are separated by half a row more.
    const int pitch = w.label("fps")->y() - w.label("ft")->y();
    QVERIFY(pitch > 0);
    const QList<int> group_starts = {1, 3, 8, 9};
    for (int row = 1; row < header_values.size(); ++row) {
        const int step = w.label(header_values[row])->y() - w.label(header_values[row - 1])->y();
        const int expected = group_starts.contains(row) ? pitch + pitch / 2 : pitch;
        QVERIFY2(step == expected, qPrintable(header_values[row]));
        QCOMPARE(w.label("l_" + header_values[row])->y(), w.label(header_values[row])->y());
    }

    for (const auto& name : header_values + additional_values) {
        QLabel* value = w.label(name);
        QCOMPARE(value->palette().color(QPalette::WindowText), QColor(0, 0, 192));
        QVERIFY(!value->autoFillBackground());
    }
    QVERIFY(w.label("l_v")->palette().color(QPalette::WindowText) != QColor(0, 0, 192));
}

void frm_main_test::showsEveryRowOfTheHeader()
{
    velmux_test::temp_dir dir;
    velmux_test::dpg_fields fields;
    fields.frames_total = 1234;
    fields.fps = 23 * 256 + 112;
    fields.audio_sample_rate = 32768;
    fields.audio_channels = 0;
    const auto path = make_dpg(dir, "clip.dpg", '2', true, fields);
    main_window w;
    w.dialogs.separator = ',';
    w.open(path);
    QCOMPARE(texts_of(w, header_values),
             (QStringList{"2.0", "1234", "23,4375 FPS", "MPEG Layer-2 (Audio)", "32768", "0", "30h (48)",
                          "64 bytes (0 MB) ", "RIFF / AVI (Video)", "70h (112)", "160 bytes (0 MB) "}));
    // Value labels keep the shown text as their accessible name.
    QCOMPARE(QAccessible::queryAccessibleInterface(w.label("fps"))->text(QAccessible::Name),
             QStringLiteral("23,4375 FPS"));
}

void frm_main_test::showsVersionAndAdditionalHeader_data()
{
    QTest::addColumn<char>("version");
    QTest::addColumn<bool>("riff");
    QTest::addColumn<QString>("version_text");
    QTest::addColumn<QString>("video_format");
    QTest::addColumn<QStringList>("additional_rows");
    QTest::newRow("0 riff") << '0' << true << "0"
                            << "RIFF / AVI (Video)" << QStringList();
    QTest::newRow("1 plain") << '1' << false << "1.0"
                             << "unknown or unsupported" << version1_rows;
    QTest::newRow("2 riff") << '2' << true << "2.0"
                            << "RIFF / AVI (Video)" << version2_rows;
    QTest::newRow("3 riff") << '3' << true << "3.0"
                            << "RIFF / AVI (Video)" << initial_additional_rows;
    QTest::newRow("4 plain") << '4' << false << "4.0"
                             << "unknown or unsupported" << initial_additional_rows;
    QTest::newRow("9 plain") << '9' << false << "9.0"
                             << "unknown or unsupported" << initial_additional_rows;
}

void frm_main_test::showsVersionAndAdditionalHeader()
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
    QCOMPARE(w.dpg.CurrentDpg.VideoHeaderKind, riff ? 1 : -1);
}

void frm_main_test::additionalHeaderNeverShowsAnotherFilesRows_data()
{
    QTest::addColumn<char>("first");
    QTest::addColumn<QString>("then");
    QTest::addColumn<QStringList>("additional_rows");
    QTest::newRow("2 then 1") << '2' << "open 1" << version1_rows;
    QTest::newRow("1 then 2") << '1' << "open 2" << version2_rows;
    QTest::newRow("2 then 4") << '2' << "open 4" << initial_additional_rows;
    QTest::newRow("1 then 3") << '1' << "open 3" << initial_additional_rows;
    QTest::newRow("2 then 0") << '2' << "open 0" << QStringList();
    QTest::newRow("2 then close") << '2' << "close" << QStringList();
    QTest::newRow("2 then rejected") << '2' << "reject" << QStringList();
    QTest::newRow("2 then close then 4") << '2' << "close open 4" << initial_additional_rows;
}

void frm_main_test::additionalHeaderNeverShowsAnotherFilesRows()
{
    QFETCH(char, first);
    QFETCH(QString, then);
    QFETCH(QStringList, additional_rows);
    velmux_test::temp_dir dir;
    main_window w;
    w.open(make_dpg(dir, "first.dpg", first, true));
    QVERIFY(!shown_additional_rows(w).isEmpty());
    if (then.startsWith("close")) {
        w.close();
    }
    if (then.endsWith("reject")) {
        velmux_test::write_file(dir.file("bad.dpg"), bytes(64, 0));
        w.open(dir.file("bad.dpg"));
    } else if (then.contains("open ")) {
        w.open(make_dpg(dir, "second.dpg", then.back().toLatin1(), true));
    }
    QCOMPARE(shown_additional_rows(w), additional_rows);
}

void frm_main_test::acceptedOpenSetsCaptionAndCurrentFile()
{
    velmux_test::temp_dir dir;
    const auto path = make_dpg(dir, "clip.dpg", '1', false);
    main_window w;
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

void frm_main_test::timerTickFollowsTheOpenFile()
{
    velmux_test::temp_dir dir;
    main_window w;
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

void frm_main_test::runningTimerEnablesMenusAfterOpen()
{
    velmux_test::temp_dir dir;
    main_window w;
    QTRY_VERIFY(!w.action("mnu_file_close")->isEnabled());
    w.open(make_dpg(dir, "clip.dpg", '2', true));
    QTRY_VERIFY(menu_enabled(w, "mnu_demuxer"));
    QVERIFY(menu_enabled(w, "mnu_plugins"));
    QVERIFY(w.action("mnu_file_close")->isEnabled());
}

void frm_main_test::videoStreamRule_data()
{
    QTest::addColumn<char>("version");
    QTest::addColumn<bool>("riff");
    QTest::addColumn<bool>("header_only");
    QTest::addColumn<bool>("extract");
    QTest::addColumn<bool>("details");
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

void frm_main_test::videoStreamRule()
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
    emit w.menu("mnu_vs")->aboutToShow();
    QCOMPARE(w.action("mnu_vs_extract_ho")->isEnabled(), header_only);
    QCOMPARE(w.action("mnu_vs_extract")->isEnabled(), extract);
    QCOMPARE(w.action("mnu_vs_details")->isEnabled(), details);
}

void frm_main_test::audioStreamRuleFollowsTheOpenFile()
{
    velmux_test::temp_dir dir;
    main_window w;
    w.open(make_dpg(dir, "clip.dpg", '3', true));
    w.action("mnu_as_extract")->setEnabled(false);
    emit w.menu("mnu_as")->aboutToShow();
    QVERIFY(w.action("mnu_as_extract")->isEnabled());
    w.close();
    emit w.menu("mnu_as")->aboutToShow();
    QVERIFY(!w.action("mnu_as_extract")->isEnabled());
}

void frm_main_test::onlyVersionThreeGetsTheNotice_data()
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

void frm_main_test::onlyVersionThreeGetsTheNotice()
{
    QFETCH(char, version);
    QFETCH(bool, notice);
    velmux_test::temp_dir dir;
    main_window w;
    QStringList seen;
    w.dialogs.on_message = [&] { seen = texts_of(w, {"v", "vf", "vss"}) << w.window.windowTitle(); };
    w.open(make_dpg(dir, "clip.dpg", version, true));
    if (!notice) {
        QVERIFY(w.dialogs.messages.empty());
        return;
    }
    QCOMPARE(w.dialogs.messages.size(), std::size_t(1));
    const auto& message = w.dialogs.messages[0];
    QCOMPARE(message.title, std::string(" Unsupported DPG Version (4.0)"));
    QCOMPARE(message.prompt, std::string("The file you tried to open is a DPG Video in version 4.0.\r\n"
                                         "Velmux currently has full support for version 0,1,2, only.\r\n"
                                         "\r\n"
                                         "You only will be able to work with the Audio Stream."));
    QCOMPARE(message.shown, dpg::buttons::ok);
    QCOMPARE(message.kind, dpg::icon::information);
    // The notice comes after the labels and the caption show the file.
    QCOMPARE(seen, (QStringList{"3.0", "RIFF / AVI (Video)", "160 bytes (0 MB) ", "Velmux 1.4 - clip.dpg"}));
}

void frm_main_test::rejectedFileClosesEverything_data()
{
    QTest::addColumn<QByteArray>("content");
    const auto header = [](const char* magic, char version) {
        velmux_test::dpg_fields fields;
        fields.magic = magic;
        fields.version = version;
        fields.fps = 30 * 256;
        const auto raw = velmux_test::dpg_header(fields);
        return QByteArray(reinterpret_cast<const char*>(raw.data()), static_cast<qsizetype>(raw.size()));
    };
    QTest::newRow("lower-case magic") << header("dpg", '1') + QByteArray(4, '\0');
    QTest::newRow("wrong magic with version 3") << header("DPx", '3');
    QTest::newRow("version not a digit") << header("DPG", 'X');
    QTest::newRow("shorter than the header") << header("DPG", '0').left(35);
    QTest::newRow("version 1 without its extra header") << header("DPG", '1') + QByteArray(3, '\0');
    QTest::newRow("version 2 without its extra header") << header("DPG", '2') + QByteArray(11, '\0');
    QTest::newRow("empty file") << QByteArray();
}

void frm_main_test::rejectedFileClosesEverything()
{
    QFETCH(QByteArray, content);
    velmux_test::temp_dir dir;
    main_window w;
    w.open(make_dpg(dir, "good.dpg", '2', true));
    w.dpg.CurrentDpg.PreviewCached = -1;
    w.window.timer_tick();

    const auto bad = dir.file("bad.dpg");
    velmux_test::write_file(bad, bytes(content.begin(), content.end()));
    QStringList seen;
    w.dialogs.on_message = [&] { seen = texts_of(w, header_values); };
    w.open(bad);

    QCOMPARE(w.dialogs.messages.size(), std::size_t(1));
    const auto& message = w.dialogs.messages[0];
    QCOMPARE(message.prompt, std::string(" Fileformat not DPG (NDS-MPEG) or invalid File Header."));
    QCOMPARE(message.title, std::string(" I\\O Error "));
    QCOMPARE(message.shown, dpg::buttons::ok);
    QCOMPARE(message.kind, dpg::icon::none);
    QCOMPARE(seen, QStringList(header_values.size(), "-"));

    QCOMPARE(texts_of(w, header_values), QStringList(header_values.size(), "-"));
    QVERIFY(w.ah()->isHidden());
    QCOMPARE(w.window.windowTitle(), QStringLiteral(" Velmux 1.4 - GBA\\NDS-MPEG Demuxer"));
    QVERIFY(w.dpg.CurrentDpg.CurrentFileTitle.empty());
    QVERIFY(w.dpg.CurrentDpg.CurrentFilePath.empty());
    QCOMPARE(w.dpg.CurrentDpg.PreviewCached, std::int16_t(0));
    QCOMPARE(w.dpg.CurrentDpg.VideoHeaderKind, std::int16_t(1));
    w.window.timer_tick();
    QVERIFY(!w.action("mnu_file_close")->isEnabled());
    QVERIFY(!menu_enabled(w, "mnu_demuxer"));
    QVERIFY(!menu_enabled(w, "mnu_plugins"));
}

void frm_main_test::unopenablePathIsReportedAndClosesEverything_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing file") << "missing.dpg"
                                  << "No such file or directory";
    QTest::newRow("folder") << "folder.dpg"
                            << "Is a directory";
}

void frm_main_test::unopenablePathIsReportedAndClosesEverything()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    velmux_test::temp_dir dir;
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
    QCOMPARE(message.shown, dpg::buttons::ok);
    QCOMPARE(message.kind, dpg::icon::none);
    QCOMPARE(seen, QStringList(header_values.size(), "-"));

    QVERIFY(w.ah()->isHidden());
    QCOMPARE(w.window.windowTitle(), QStringLiteral(" Velmux 1.4 - GBA\\NDS-MPEG Demuxer"));
    QVERIFY(w.dpg.CurrentDpg.CurrentFileTitle.empty());
    QVERIFY(w.dpg.CurrentDpg.CurrentFilePath.empty());
}

void frm_main_test::cancelledOpenChangesNothing()
{
    velmux_test::temp_dir dir;
    const auto path = make_dpg(dir, "clip.dpg", '2', true);
    main_window w;
    w.open(path);
    w.dpg.CurrentDpg.PreviewCached = -1;
    w.window.timer_tick();
    const QStringList before = texts_of(w, header_values + additional_values);

    w.open(""); // the dialog is cancelled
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

void frm_main_test::closeForgetsTheFileButKeepsTheRecords()
{
    velmux_test::temp_dir dir;
    velmux_test::dpg_fields fields;
    fields.fps = 25 * 256;
    main_window w;
    w.open(make_dpg(dir, "clip.dpg", '2', true, fields));
    w.dpg.CurrentDpg.PreviewCached = -1;
    w.dpg.CurrentDpg.VideoOutputPath = "/kept/out.avi";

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
        QCOMPARE(w.dpg.DpgHeader.Fps, std::int16_t(25 * 256));
        QCOMPARE(w.dpg.Dpg2Header.GopListOffset, 5000);
    }
    QVERIFY(w.dialogs.messages.empty());
}

void frm_main_test::quitAsksFirst_data()
{
    QTest::addColumn<dpg::answer>("answer");
    QTest::addColumn<int>("ends");
    QTest::newRow("yes") << dpg::answer::yes << 1;
    QTest::newRow("no") << dpg::answer::no << 0;
}

void frm_main_test::quitAsksFirst()
{
    QFETCH(dpg::answer, answer);
    QFETCH(int, ends);
    velmux_test::temp_dir dir;
    main_window w;
    w.open(make_dpg(dir, "clip.dpg", '1', true));
    const QStringList before = texts_of(w, header_values);
    w.dialogs.message_answers.push_back(answer);
    w.action("mnu_file_quit")->trigger();

    QCOMPARE(w.dialogs.messages.size(), std::size_t(1));
    const auto& message = w.dialogs.messages[0];
    QCOMPARE(message.prompt, std::string("Do you really want to quit ?"));
    QCOMPARE(message.title, std::string(" Quit ?"));
    QCOMPARE(message.shown, dpg::buttons::yes_no);
    QCOMPARE(message.kind, dpg::icon::none);
    QCOMPARE(w.program_ends, ends);
    QCOMPARE(texts_of(w, header_values), before);
    QCOMPARE(w.window.windowTitle(), QStringLiteral("Velmux 1.4 - clip.dpg"));
}

void frm_main_test::closeBoxEndsTheProgramWithoutAQuestion()
{
    main_window w;
    w.window.show();
    QVERIFY(w.window.close());
    QCOMPARE(w.program_ends, 1);
    QVERIFY(w.dialogs.messages.empty());
}

void frm_main_test::command1ShowsTheWholeFrameRate_data()
{
    QTest::addColumn<int>("fps");
    QTest::addColumn<QString>("shown");
    QTest::newRow("24") << 24 * 256 << "24";
    QTest::newRow("23.4375") << 23 * 256 + 112 << "23";
    QTest::newRow("127.99") << 32767 << "127";
    QTest::newRow("-1/256 truncates toward zero") << -1 << "0";
    QTest::newRow("-1 - 1/256") << -257 << "-1";
}

void frm_main_test::command1ShowsTheWholeFrameRate()
{
    QFETCH(int, fps);
    QFETCH(QString, shown);
    velmux_test::temp_dir dir;
    velmux_test::dpg_fields fields;
    fields.fps = static_cast<std::int16_t>(fps);
    main_window w;
    w.open(make_dpg(dir, "clip.dpg", '0', false, fields));
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    QTest::mouseClick(w.window.findChild<QPushButton*>("Command1"), Qt::LeftButton);
    QCOMPARE(w.dialogs.messages.size(), std::size_t(1));
    const auto& message = w.dialogs.messages[0];
    QCOMPARE(QString::fromStdString(message.prompt), shown);
    QCOMPARE(message.title, std::string()); // the dialog service gives its default title
    QCOMPARE(message.shown, dpg::buttons::ok);
    QCOMPARE(message.kind, dpg::icon::none);
}

void frm_main_test::command1WorksBeforeAndAfterFiles()
{
    velmux_test::temp_dir dir;
    main_window w;
    auto* command = w.window.findChild<QPushButton*>("Command1");
    command->click();

    velmux_test::dpg_fields fields;
    fields.magic = "DPX";
    fields.fps = 30 * 256;
    velmux_test::write_file(dir.file("bad.dpg"), velmux_test::dpg_header(fields));
    w.open(dir.file("bad.dpg"));
    command->click();
    w.close();
    command->click();

    QCOMPARE(w.dialogs.messages.size(), std::size_t(4));
    QCOMPARE(w.dialogs.messages[0].prompt, std::string("0"));
    QCOMPARE(w.dialogs.messages[1].title, std::string(" I\\O Error "));
    QCOMPARE(w.dialogs.messages[2].prompt, std::string("30"));
    QCOMPARE(w.dialogs.messages[3].prompt, std::string("30"));
}

void frm_main_test::demuxerItemsReachTheCore_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("initial_name");
    QTest::newRow("audio") << "mnu_as_extract"
                           << "*.mp2"
                           << "clip_AudioStream.mp2";
    QTest::newRow("video") << "mnu_vs_extract"
                           << "*.avi"
                           << "clip_VideoStream.avi";
    QTest::newRow("header only") << "mnu_vs_extract_ho"
                                 << "*.hdr"
                                 << "clip_VideoHeader.bin";
}

void frm_main_test::demuxerItemsReachTheCore()
{
    QFETCH(QString, item);
    QFETCH(QString, filter);
    QFETCH(QString, initial_name);
    velmux_test::temp_dir dir;
    velmux_test::dpg_fields fields;
    fields.fps = 24 * 256;
    main_window w;
    w.open(make_dpg(dir, "clip.dpg", '0', true, fields));
    w.dialogs.file_answers.push_back(""); // cancel the save dialog
    w.action(item.toLatin1().constData())->trigger();
    QCOMPARE(w.dialogs.file_dialogs.size(), std::size_t(2));
    const auto& dialog = w.dialogs.file_dialogs[1];
    QVERIFY(dialog.save);
    QCOMPARE(QString::fromStdString(dialog.settings.filter), filter);
    QCOMPARE(QString::fromStdString(dialog.settings.initial_file_name), initial_name);
}

QTEST_MAIN(frm_main_test)
#include "frm_main_test.moc"
