#pragma once

// The main window with a scripted dialog service, and what its tests read off it.
#include "shown_caption.h"

#include "dpg_fixture.h"
#include "flow/mod_dpg.h"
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

namespace main_window_support {

using velmux_test::bytes;

// Records what the window shows at the moment each message box appears.
class observing_dialogs : public velmux_test::scripted_dialogs {
public:
    std::function<void()> on_message;

    flow::answer message_box(const std::string& prompt, const std::string& title, flow::buttons shown,
                             flow::icon kind) override
    {
        if (on_message) {
            on_message();
        }
        return scripted_dialogs::message_box(prompt, title, shown, kind);
    }
};

// The scripted dialogs run jobs at once on this thread; velmux_test::threaded_dialogs runs them as the
// program does, for tests of what the window does meanwhile.
template <class dialog_service_kind> struct basic_main_window {
    dialog_service_kind dialogs;
    flow::mod_dpg dpg{dialogs};
    frm_main window{dpg};
    int program_ends = 0;

    basic_main_window()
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
using main_window = basic_main_window<observing_dialogs>;

const QStringList header_values = {"v", "ft", "fps", "af", "asr", "ac", "aso", "ass", "vf", "vso", "vss"};
const QStringList additional_values = {"ah1", "ah2", "ah3"};

inline QStringList texts_of(const main_window& w, const QStringList& names)
{
    QStringList texts;
    for (const auto& name : names) {
        texts << w.text(name);
    }
    return texts;
}

// The additional-header rows a user sees: "caption|value" for each shown row; empty when the frame
// itself is hidden.
inline QStringList shown_additional_rows(const main_window& w)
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
const QStringList version3_rows = {"GOP-List Offset : |3300", "GOP-List Size : |33", "Pixel File Format : |1"};
const QStringList version4_rows = {"GOP-List Offset : |4400", "GOP-List Size : |44", "Pixel File Format : |2"};

// A DPG file whose extra header, audio and video follow each other; the video stream begins with
// "RIFF" when `riff` is set. Version "1" has PixelFormat 7; versions "2", "3" and "4" version 2's extra
// header with GOP list 5000/16 and PixelFormat 3, 3300/33 and 1, 4400/44 and 2.
inline std::string make_dpg(const velmux_test::temp_dir& dir, const std::string& name, char version, bool riff,
                            const velmux_test::dpg_fields& fields = {})
{
    velmux_test::dpg_file_contents recipe;
    recipe.fields = fields;
    recipe.fields.version = version;
    if (version == '1') {
        recipe.extra_header.resize(4);
        velmux_test::put_le32(recipe.extra_header, 0, 7);
    } else if (version >= '2' && version <= '4') {
        const std::uint32_t values[3][3] = {{5000, 16, 3}, {3300, 33, 1}, {4400, 44, 2}};
        const auto& v = values[version - '2'];
        recipe.extra_header.resize(12);
        velmux_test::put_le32(recipe.extra_header, 0, v[0]);
        velmux_test::put_le32(recipe.extra_header, 4, v[1]);
        velmux_test::put_le32(recipe.extra_header, 8, v[2]);
    }
    recipe.audio = velmux_test::pattern(64, 0x40);
    recipe.video = riff ? velmux_test::avi_header_block(1, 24) : velmux_test::pattern(200, 0x10);
    recipe.fields.audio_offset = static_cast<std::int32_t>(36 + recipe.extra_header.size());
    recipe.fields.audio_size = static_cast<std::int32_t>(recipe.audio.size());
    recipe.fields.video_offset = recipe.fields.audio_offset + recipe.fields.audio_size;
    recipe.fields.video_size = static_cast<std::int32_t>(recipe.video.size());
    auto path = dir.file(name);
    velmux_test::write_file(path, velmux_test::build_dpg(recipe));
    return path;
}

// Whether this process holds a descriptor of the file (where the system lists them).
inline bool held_open(const std::string& path)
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

inline bool menu_enabled(const main_window& w, const char* name)
{
    QMenu* menu = w.menu(name);
    // The menu bar shows the menu's action; its popup must agree.
    return menu->isEnabled() && menu->menuAction()->isEnabled();
}

} // namespace main_window_support
