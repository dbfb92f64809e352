#pragma once

// The extraction commands driven as the main window drives them, with every dialog and change of the
// main window traced in order.
#include "dpg_fixture.h"
#include "open_flow.h"
#include "scripted_dialogs.h"

#include "flow/mod_dpg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace extraction_support {

namespace fs = std::filesystem;
using flow::answer;
using velmux_test::bytes;

inline const std::string closing_title = " GBA\\NDS-MPEG, DPG - Decompiler";
inline const std::string io_error_title = " I\\O Error ";
inline const std::string overwrite_title = " Overwrite ?";
inline const std::string nothing_written = "\r\n\r\nNothing was written.";

// Every dialog, message box and change of the main window in one sequence, so that the order of a
// command's steps shows: "disable", "save:<proposed name>", "ask:<title>", "tell:<title>", "enable".
struct traced_dialogs : velmux_test::scripted_dialogs {
    std::vector<std::string> trace;

    answer message_box(const std::string& prompt, const std::string& title, flow::buttons shown,
                       flow::icon kind) override
    {
        trace.push_back((shown == flow::buttons::yes_no ? "ask:" : "tell:") + title);
        return scripted_dialogs::message_box(prompt, title, shown, kind);
    }
    void set_main_window_enabled(bool enabled) override
    {
        trace.emplace_back(enabled ? "enable" : "disable");
        scripted_dialogs::set_main_window_enabled(enabled);
    }

protected:
    std::string run_file_dialog(file_dialog_kind kind, const flow::file_dialog_settings& settings) override
    {
        trace.push_back((kind == file_dialog_kind::save ? "save:" : "open:") + settings.initial_file_name);
        return scripted_dialogs::run_file_dialog(kind, settings);
    }
};

using trace = std::vector<std::string>;

inline trace written(const std::string& proposed)
{
    return {"disable", "save:" + proposed, "enable", "tell:" + closing_title};
}

using velmux_test::le32;
using velmux_test::slice;

// Audio at 36, video right behind it; every byte a pattern that shows a range off by one.
inline velmux_test::dpg_file_contents plain_file(std::size_t audio_size = 100, std::size_t video_size = 50)
{
    velmux_test::dpg_file_contents recipe;
    recipe.fields.audio_offset = 36;
    recipe.fields.audio_size = static_cast<std::int32_t>(audio_size);
    recipe.fields.video_offset = static_cast<std::int32_t>(36 + audio_size);
    recipe.fields.video_size = static_cast<std::int32_t>(video_size);
    recipe.audio = velmux_test::pattern(audio_size, 0x10);
    recipe.video = velmux_test::pattern(video_size, 0x80);
    return recipe;
}

// A video stream that begins with an AVI header block with this Scale and Rate, 40 bytes of data behind it.
inline velmux_test::dpg_file_contents riff_file(std::int16_t fps, std::int32_t scale, std::int32_t rate,
                                                char version = '0')
{
    auto recipe = plain_file(20, 200);
    recipe.fields.version = version;
    recipe.fields.fps = fps;
    recipe.video = velmux_test::avi_header_block(scale, rate);
    const auto data = velmux_test::pattern(40, 0xA0);
    recipe.video.insert(recipe.video.end(), data.begin(), data.end());
    return recipe;
}

struct extraction : testing::Test {
    velmux_test::temp_dir dir;
    traced_dialogs dialogs;
    flow::mod_dpg dpg{dialogs};
    bytes content;
    std::string source;

    // The open flow as the main window runs it: the open dialog, the reader, the state of the opened file.
    void open(const velmux_test::dpg_file_contents& recipe, const std::string& name = "movie.dpg")
    {
        content = velmux_test::build_dpg(recipe);
        source = dir.file(name);
        velmux_test::write_file(source, content);
        ASSERT_EQ(velmux_test::open_as_main_window_does(dpg, dialogs, source), 0);
        dialogs.trace.clear();
        dialogs.file_dialogs.clear();
        dialogs.main_window_states.clear();
    }

    std::string choose(const std::string& name)
    {
        auto path = dir.file(name);
        dialogs.file_answers.push_back(path);
        return path;
    }

    // The folder's entries: a temporary left behind would show here.
    std::vector<std::string> entries() const { return velmux_test::folder_entries(dir.path()); }

    bytes stream(std::int32_t offset, std::int32_t size) const
    {
        return slice(content, static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
    }
    bytes video() const { return stream(dpg.DpgHeader.VideoStreamOffset, dpg.DpgHeader.VideoStreamSize); }
};

} // namespace extraction_support
