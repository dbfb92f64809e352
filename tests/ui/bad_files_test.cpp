#include "dpg_fixture.h"
#include "flow/mod_dpg.h"
#include "scripted_dialogs.h"
#include "streams/check.h"
#include "tmpfs_mount.h"
#include "ui/frm_check.h"
#include "ui/frm_main.h"
#include "ui/frm_video_header.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>

// Bad DPG files through every command of the main window: open, the audio and video extractions, the
// header export, the details window, the preview, the remux and the check.
namespace {

namespace fs = std::filesystem;
using velmux_test::bytes;

const QString io_error_title = " I\\O Error ";
const QString closing_title = " GBA\\NDS-MPEG, DPG - Decompiler";
const QString not_dpg = " Fileformat not DPG (NDS-MPEG) or invalid File Header.";
const QString nothing_written = "\r\n\r\nNothing was written.";

// The program's dialog service disables and enables the main window itself; so does this one, so
// that the window's state after each command is the one a user meets.
class window_dialogs : public velmux_test::scripted_dialogs {
public:
    QPointer<QWidget> window;

    void set_main_window_enabled(bool enabled) override
    {
        scripted_dialogs::set_main_window_enabled(enabled);
        if (window) {
            window->setEnabled(enabled);
        }
    }
};

// The main window with a program folder of the test's own (holding the "Cache" folder) and a player
// that is only recorded, never started.
struct main_window {
    window_dialogs dialogs;
    flow::mod_dpg dpg{dialogs};
    frm_main window{dpg};
    velmux_test::temp_dir program;
    fs::path cache = program.path() / "Cache";
    int players_started = 0;

    main_window()
    {
        dialogs.window = &window;
        window.set_end_program([] {});
        fs::create_directory(cache);
        window.set_player_environment({QString::fromStdString(program.path().string()),
                                       [this](const preview::player_command&) { ++players_started; }});
    }

    QAction* action(const char* name) const { return window.findChild<QAction*>(name); }
    QMenu* menu(const char* name) const { return window.findChild<QMenu*>(name); }
    bool menu_enabled(const char* name) const
    {
        return menu(name)->isEnabled() && menu(name)->menuAction()->isEnabled();
    }

    void open(const std::string& path)
    {
        dialogs.file_answers.push_back(path);
        action("mnu_file_open")->trigger();
    }

    // Opens the submenu, which runs its enable rule, then clicks the item as a user can: not at all
    // when the rule disabled it.
    void choose(const char* submenu, const char* item)
    {
        emit menu(submenu)->aboutToShow();
        action(item)->trigger();
    }

    // The messages shown since the last call, as "title|prompt".
    QStringList take_messages()
    {
        QStringList seen;
        for (const auto& message : dialogs.messages) {
            seen << QString::fromStdString(message.title) + "|" + QString::fromStdString(message.prompt);
        }
        dialogs.messages.clear();
        return seen;
    }

    // A save dialog answered with `path`; true when the command showed it.
    bool save_dialog_shown_after(const std::string& path, const std::function<void()>& command)
    {
        dialogs.file_answers = {path};
        command();
        const bool shown = dialogs.file_answers.empty();
        dialogs.file_answers.clear();
        return shown;
    }
};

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

std::set<std::string> entries(const fs::path& folder)
{
    const auto names = velmux_test::folder_entries(folder);
    return {names.begin(), names.end()};
}

using velmux_test::le32;

bytes slice(const bytes& content, std::int64_t offset, std::int64_t size)
{
    return velmux_test::slice(content, static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
}

// What the preview caches for a stream: the bytes the file has in its range, nothing past its end,
// and nothing for a negative offset or size.
bytes cached(const bytes& content, std::int64_t offset, std::int64_t size)
{
    const auto length = static_cast<std::int64_t>(content.size());
    if (offset < 0 || size <= 0 || offset >= length) {
        return {};
    }
    return slice(content, offset, std::min(size, length - offset));
}

enum class outcome { exact, refused };

struct bad_file {
    bytes content;
    bool rejected = false;
    outcome audio = outcome::exact;
    outcome video = outcome::exact;
    bool riff = true; // the probe finds "RIFF", so the header export and the details are offered
};

constexpr std::size_t audio_offset_field = 20;
constexpr std::size_t audio_size_field = 24;
constexpr std::size_t video_offset_field = 28;
constexpr std::size_t video_size_field = 32;
constexpr std::uint32_t largest = 0x7FFFFFFF;

// Version "0": audio at 36 (64 bytes), at 100 a video stream of 200 bytes that begins with an AVI
// header block whose rate equals the DPG rate (so no frame-rate question comes), then 9 more bytes.
bytes good_file()
{
    velmux_test::dpg_file_contents recipe;
    recipe.fields.fps = 24 * 256;
    recipe.fields.audio_offset = 36;
    recipe.fields.audio_size = 64;
    recipe.audio = velmux_test::pattern(64, 0x40);
    recipe.video = velmux_test::avi_header_block(1, 24);
    const auto data = velmux_test::pattern(40, 0xA0);
    recipe.video.insert(recipe.video.end(), data.begin(), data.end());
    recipe.fields.video_offset = 100;
    recipe.fields.video_size = 200;
    recipe.tail = 9;
    return velmux_test::build_dpg(recipe);
}

bytes with(bytes content, std::size_t field, std::uint32_t value)
{
    velmux_test::put_le32(content, field, value);
    return content;
}

bytes first(const bytes& content, std::size_t count)
{
    return bytes(content.begin(), content.begin() + static_cast<std::ptrdiff_t>(count));
}

bytes with_version(bytes content, char version)
{
    content[3] = static_cast<std::uint8_t>(version);
    return content;
}

bad_file rejected(bytes content)
{
    return {std::move(content), true};
}

QString out_of_range(const char* stream, std::int32_t offset, std::int32_t size, const bad_file& file,
                     const std::string& path)
{
    return io_error_title + "|The file\r\n" + QString::fromStdString(path) + "\r\ncannot be extracted: The " +
           QString::fromLatin1(stream).toLower() + " stream at offset " + QString::number(offset) + " with a size of " +
           QString::number(size) + " bytes does not lie within the file of " + QString::number(file.content.size()) +
           " bytes." + nothing_written;
}

} // namespace

Q_DECLARE_METATYPE(bad_file)

class bad_files_test : public QObject {
    Q_OBJECT

private slots:
    void badFileThroughEveryCommand_data();
    void badFileThroughEveryCommand();
    void dpgFileRemovedAfterOpeningLosesNothing();
    void previewOnAFullDeviceIsReported();

private:
    // Each returns early, with the test failed, at the first difference.
    void extraction(main_window& w, const bad_file& file, const std::string& source, const char* stream,
                    const fs::path& outputs);
    void header_export_and_details(main_window& w, const bad_file& file, const fs::path& outputs);
    void preview(main_window& w, const bad_file& file);
    void remux_and_check(main_window& w, const bad_file& file, const fs::path& outputs);
};

void bad_files_test::badFileThroughEveryCommand_data()
{
    QTest::addColumn<bad_file>("file");
    const bytes good = good_file();
    QCOMPARE(good.size(), std::size_t(309));

    QTest::newRow("empty file") << rejected({});
    for (const std::size_t length : {1, 3, 4, 35}) {
        QTest::newRow(qPrintable(QStringLiteral("%1 bytes of a good header").arg(length)))
            << rejected(first(good, length));
    }
    auto lower = good;
    std::copy_n("dpg", 3, lower.begin());
    QTest::newRow("lower-case magic") << rejected(lower);
    // The neighbours of the digits.
    QTest::newRow("version '/'") << rejected(with_version(good, '/'));
    QTest::newRow("version ':'") << rejected(with_version(good, ':'));
    QTest::newRow("version 'X'") << rejected(with_version(good, 'X'));
    QTest::newRow("version 1 with 39 bytes") << rejected(first(with_version(good, '1'), 39));
    QTest::newRow("version 2 with 47 bytes") << rejected(first(with_version(good, '2'), 47));

    QTest::newRow("negative audio offset")
        << bad_file{with(good, audio_offset_field, static_cast<std::uint32_t>(-1)), false, outcome::refused};
    QTest::newRow("negative audio size") << bad_file{with(good, audio_size_field, static_cast<std::uint32_t>(-64)),
                                                     false, outcome::refused};
    // The probe finds no block before the file's start.
    QTest::newRow("negative video offset") << bad_file{with(good, video_offset_field, static_cast<std::uint32_t>(-100)),
                                                       false, outcome::exact, outcome::refused, false};
    // The probe reads the block whatever the size says.
    QTest::newRow("negative video size") << bad_file{with(good, video_size_field, static_cast<std::uint32_t>(-1)),
                                                     false, outcome::exact, outcome::refused};
    QTest::newRow("audio one byte past the end")
        << bad_file{with(good, audio_size_field, 309 - 36 + 1), false, outcome::refused};
    QTest::newRow("video offset past the end")
        << bad_file{with(good, video_offset_field, 400), false, outcome::exact, outcome::refused, false};
    // The preview caches only the bytes up to the file's end.
    QTest::newRow("audio size 2^31-1") << bad_file{with(good, audio_size_field, largest), false, outcome::refused,
                                                   outcome::exact, true};
    QTest::newRow("video size 2^31-1") << bad_file{with(good, video_size_field, largest), false, outcome::exact,
                                                   outcome::refused, true};
    // In 32 bits the end of this range wraps to a negative number, which lies "inside" every file.
    QTest::newRow("video offset plus size beyond 32 bits")
        << bad_file{with(with(good, video_offset_field, largest - 0xF), video_size_field, 0x20), false, outcome::exact,
                    outcome::refused, false};

    // The video stream begins at byte 12 of the header, where the audio sample rate spells "RIFF"; the
    // block's Scale and Rate (file bytes 140 and 144) are 1 and 24, the DPG rate.
    auto inside = with(with(good, video_offset_field, 12), video_size_field, 100);
    std::copy_n("RIFF", 4, inside.begin() + 12);
    velmux_test::put_le32(inside, 140, 1);
    velmux_test::put_le32(inside, 144, 24);
    QTest::newRow("video offset inside the header") << bad_file{inside};

    // Audio 36 to 235, video 100 to 299.
    QTest::newRow("overlapping streams") << bad_file{with(good, audio_size_field, 200)};
}

void bad_files_test::badFileThroughEveryCommand()
{
    QFETCH(bad_file, file);
    velmux_test::temp_dir sources;
    velmux_test::temp_dir outputs;
    const auto source = sources.file("bad.dpg");
    velmux_test::write_file(source, file.content);
    main_window w;
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));

    w.open(source);
    w.window.timer_tick();
    if (file.rejected) {
        QCOMPARE(w.take_messages(), QStringList{io_error_title + "|" + not_dpg});
        QVERIFY(!w.dpg.CurrentDpg.file_open());
        QCOMPARE(w.window.windowTitle(), QStringLiteral(" Velmux 1.4 - GBA\\NDS-MPEG Demuxer"));
        // No command of the file can be reached.
        QVERIFY(!w.menu_enabled("mnu_demuxer"));
        QVERIFY(!w.menu_enabled("mnu_plugins"));
    } else {
        QCOMPARE(w.take_messages(), QStringList());
        QVERIFY(w.menu_enabled("mnu_demuxer"));
        QVERIFY(w.menu_enabled("mnu_plugins"));
        QCOMPARE(w.dpg.CurrentDpg.VideoHeaderKind, std::int16_t(file.riff ? 1 : -1));

        extraction(w, file, source, "Audio", outputs.path());
        if (QTest::currentTestFailed()) {
            return;
        }
        extraction(w, file, source, "Video", outputs.path());
        if (QTest::currentTestFailed()) {
            return;
        }
        header_export_and_details(w, file, outputs.path());
        if (QTest::currentTestFailed()) {
            return;
        }
        preview(w, file);
        if (QTest::currentTestFailed()) {
            return;
        }
        remux_and_check(w, file, outputs.path());
        if (QTest::currentTestFailed()) {
            return;
        }
    }

    std::set<std::string> written;
    if (!file.rejected && file.audio == outcome::exact) {
        written.insert("audio.mp2");
    }
    if (!file.rejected && file.video == outcome::exact) {
        written.insert("video.bin");
    }
    if (!file.rejected && file.riff) {
        written.insert("header.hdr");
    }
    // No partial output and no temporary beside the outputs.
    QCOMPARE(entries(outputs.path()), written);
    QCOMPARE(velmux_test::read_file(source), file.content);
    QVERIFY(w.window.isEnabled());
}

void bad_files_test::extraction(main_window& w, const bad_file& file, const std::string& source, const char* stream,
                                const fs::path& outputs)
{
    const bool audio = std::string(stream) == "Audio";
    const auto out = (outputs / (audio ? "audio.mp2" : "video.bin")).string();
    const auto offset = le32(file.content, audio ? audio_offset_field : video_offset_field);
    const auto size = le32(file.content, audio ? audio_size_field : video_size_field);
    const bool shown = w.save_dialog_shown_after(out, [&] {
        if (audio) {
            w.choose("mnu_as", "mnu_as_extract");
        } else {
            w.choose("mnu_vs", "mnu_vs_extract");
        }
    });
    QVERIFY(w.window.isEnabled());
    if ((audio ? file.audio : file.video) == outcome::exact) {
        QVERIFY(shown);
        QCOMPARE(w.take_messages(), QStringList{closing_title + "|" + stream + " Stream successfully extracted."});
        QCOMPARE(velmux_test::read_file(out), slice(file.content, offset, size));
    } else {
        // Refused before anything is asked.
        QVERIFY(!shown);
        QCOMPARE(w.take_messages(), QStringList{out_of_range(stream, offset, size, file, source)});
        QVERIFY(!fs::exists(out));
    }
}

void bad_files_test::header_export_and_details(main_window& w, const bad_file& file, const fs::path& outputs)
{
    const auto out = (outputs / "header.hdr").string();
    const bool shown = w.save_dialog_shown_after(out, [&] { w.choose("mnu_vs", "mnu_vs_extract_ho"); });
    QCOMPARE(shown, file.riff);
    QCOMPARE(w.take_messages(), QStringList());
    QVERIFY(w.window.isEnabled());
    const auto video_offset = le32(file.content, video_offset_field);
    if (file.riff) {
        QCOMPARE(velmux_test::read_file(out), slice(file.content, video_offset, 160));
    }

    w.choose("mnu_vs", "mnu_vs_details");
    const auto details = details_windows();
    QCOMPARE(details.size(), file.riff ? 1 : 0);
    if (file.riff) {
        QVERIFY(QTest::qWaitForWindowActive(details.front()));
        const auto form_type = slice(file.content, video_offset + 8, 4);
        QCOMPARE(details.front()->findChild<QLabel*>("vf")->text(),
                 QString::fromLatin1(reinterpret_cast<const char*>(form_type.data()), 4));
        QCOMPARE(details.front()->findChild<QLabel*>("str_fr")->text(), QStringLiteral("24 FPS"));
        details.front()->close();
    }
    QCOMPARE(w.take_messages(), QStringList());
    QVERIFY(w.window.isEnabled());
}

void bad_files_test::preview(main_window& w, const bad_file& file)
{
    w.choose("mnu_plugins", "mnu_plugins_mplayer");
    QCOMPARE(w.take_messages(), QStringList());
    QCOMPARE(w.players_started, 1);
    QCOMPARE(w.dpg.CurrentDpg.PreviewCached, std::int16_t(-1));
    QCOMPARE(entries(w.cache), (std::set<std::string>{"cache.lock", "cache.m1v", "cache.m2a", "cache.stamp"}));
    QCOMPARE(velmux_test::read_file((w.cache / "cache.m1v").string()),
             cached(file.content, le32(file.content, video_offset_field), le32(file.content, video_size_field)));
    QCOMPARE(velmux_test::read_file((w.cache / "cache.m2a").string()),
             cached(file.content, le32(file.content, audio_offset_field), le32(file.content, audio_size_field)));
    QVERIFY(w.window.isEnabled());
}

// None of these files holds MPEG streams: the remux refuses each with one message and writes nothing
// (before anything is asked when a stream lies outside the file), and the check reports an error.
void bad_files_test::remux_and_check(main_window& w, const bad_file& file, const fs::path& outputs)
{
    const auto out = (outputs / "bad.mkv").string();
    const bool shown = w.save_dialog_shown_after(out, [&] { w.choose("mnu_plugins", "mnu_plugins_remux"); });
    QCOMPARE(shown, file.audio == outcome::exact && file.video == outcome::exact);
    const auto messages = w.take_messages();
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.front().startsWith(io_error_title + "|"), qPrintable(messages.front()));
    QVERIFY(!fs::exists(out));
    QVERIFY(w.window.isEnabled());

    w.choose("mnu_plugins", "mnu_plugins_check");
    auto* report = w.window.findChild<frm_check*>();
    QVERIFY(report);
    QVERIFY(streams::has_errors(report->report().findings));
    QCOMPARE(w.take_messages(), QStringList());
    delete report;
}

// The extractions, the header export and the preview report the file by name before they ask for
// anything: the records read at the open no longer describe a file.
void bad_files_test::dpgFileRemovedAfterOpeningLosesNothing()
{
    velmux_test::temp_dir sources;
    velmux_test::temp_dir outputs;
    const auto source = sources.file("movie.dpg");
    const auto content = good_file();
    velmux_test::write_file(source, content);
    main_window w;
    w.open(source);
    QCOMPARE(w.take_messages(), QStringList());
    fs::remove(source);

    const auto gone = io_error_title + "|The file\r\n" + QString::fromStdString(source) +
                      "\r\ncould not be opened:\r\nNo such file or directory." + nothing_written;
    QVERIFY(!w.save_dialog_shown_after(outputs.file("audio.mp2"), [&] { w.choose("mnu_as", "mnu_as_extract"); }));
    QCOMPARE(w.take_messages(), QStringList{gone});
    QVERIFY(w.window.isEnabled());
    QVERIFY(!w.save_dialog_shown_after(outputs.file("video.avi"), [&] { w.choose("mnu_vs", "mnu_vs_extract"); }));
    QCOMPARE(w.take_messages(), QStringList{gone});
    QVERIFY(w.window.isEnabled());

    QVERIFY(!w.save_dialog_shown_after(outputs.file("header.hdr"), [&] { w.choose("mnu_vs", "mnu_vs_extract_ho"); }));
    QCOMPARE(w.take_messages(), QStringList{gone});
    QVERIFY(w.window.isEnabled());

    w.choose("mnu_plugins", "mnu_plugins_mplayer");
    QCOMPARE(w.take_messages(),
             QStringList{gone.chopped(nothing_written.size()) + "\r\n\r\nThe player was not started."});
    QCOMPARE(entries(w.cache), std::set<std::string>{});
    QCOMPARE(w.players_started, 0);
    QCOMPARE(entries(outputs.path()), std::set<std::string>{});
    QVERIFY(!fs::exists(source));
    QVERIFY(w.window.isEnabled());
}

// The preview says which cache file it could not write and why, starts no player and keeps no cache
// file, partial or empty; no temporary holds space on the device.
void bad_files_test::previewOnAFullDeviceIsReported()
{
    velmux_test::temp_dir sources;
    const auto source = sources.file("movie.dpg");
    const auto content = good_file();
    velmux_test::write_file(source, content);
    main_window w;
    velmux_test::tmpfs_mount volume(w.cache, "size=64k,mode=0755");
    if (!volume.mounted()) {
        QSKIP(qPrintable(QString::fromStdString(volume.refusal())));
    }
    QCOMPARE(velmux_test::fill_up(volume.file("filler")), ENOSPC);
    const auto free_at_start = velmux_test::free_blocks(volume.path());
    QCOMPARE(free_at_start, 0ULL);
    w.open(source);

    w.choose("mnu_plugins", "mnu_plugins_mplayer");
    QCOMPARE(w.take_messages(),
             QStringList{io_error_title + "|The file\r\n" + QString::fromStdString(volume.file("cache.m1v")) +
                         "\r\ncould not be written:\r\nNo space left on device.\r\n\r\n"
                         "The player was not started."});
    QCOMPARE(w.players_started, 0);
    QCOMPARE(w.dpg.CurrentDpg.PreviewCached, std::int16_t(0));
    QCOMPARE(entries(w.cache), (std::set<std::string>{"cache.lock", "filler"}));
    QCOMPARE(velmux_test::free_blocks(volume.path()), free_at_start);
    QCOMPARE(velmux_test::read_file(source), content);
    QVERIFY(w.window.isEnabled());
    QCOMPARE(QString::fromUtf8(std::strerror(volume.unmount())), QString::fromUtf8(std::strerror(0)));
}

QTEST_MAIN(bad_files_test)
#include "bad_files_test.moc"
