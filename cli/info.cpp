/*
 * Shows the headers of DPG files as aligned text or as one JSON array. For text, info_rows
 * flattens a file into rows whose depth gives the nesting, and print_rows lays them out, choosing
 * a row's form by whether its caption or value is empty. JSON takes its objects from file_json
 * instead. run_info receives the files through each_opened_file and writes as it goes.
 */
#include "info.h"

#include "json.h"
#include "open.h"
#include "problems.h"
#include "texts.h"

#include "dpg/header_texts.h"
#include "dpg/text_forms.h"
#include "dpg/video_header_texts.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace velmux_cli {
namespace {

// The window's values end in a blank here and there that only pads a label.
std::string trimmed(std::string_view value)
{
    // Blanks alone give an empty text. The end loses colons as well as blanks, since print_rows
    // adds its own: " Width : " becomes "Width".
    const auto first = value.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = value.find_last_not_of(" :");
    return std::string(value.substr(first, last + 1 - first));
}

void print_rows(const std::string& path, const std::vector<info_row>& rows, std::ostream& out)
{
    std::size_t width = 0;
    for (const auto& row : rows) {
        if (!row.caption.empty() && !row.value.empty()) {
            // The indent counts towards the width. "FPS" at depth 1 takes 5 and "Width" at depth 2
            // takes 9, so with these two the width is 9: the first gets 4 blanks of padding, the
            // second none.
            width = std::max(width, row.caption.size() + 2 * static_cast<std::size_t>(row.depth));
        }
    }
    out << path << '\n';
    for (const auto& row : rows) {
        const std::string indent(2 * static_cast<std::size_t>(row.depth), ' ');
        if (row.value.empty()) {
            out << indent << row.caption << " :\n";
            continue;
        }
        if (row.caption.empty()) {
            out << indent << "- " << row.value << '\n';
            continue;
        }
        // Cannot fall below zero: a row that gets here has both texts and so was counted in
        // `width`.
        const std::string padding(width - indent.size() - row.caption.size(), ' ');
        out << indent << row.caption << padding << " : " << row.value << '\n';
    }
}

} // namespace

// The order of the rows is the order of printing, and position and depth alone tie a row to its
// heading: 1 for the file header's rows and the headings, 2 for what stands under a heading.
std::vector<info_row> info_rows(const dpg::dpg_file& file)
{
    const auto t = dpg::header_texts(file.header, '.');
    const auto row = [](std::string_view caption, std::string_view value, int depth = 1) {
        return info_row{std::string(caption), trimmed(value), depth};
    };
    std::vector<info_row> rows{
        row(text::version_caption, t.version),
        row(text::frames_total_caption, t.frames_total),
        row(text::fps_caption, t.fps),
        row(text::audio_format_caption, t.audio_format),
        row(text::audio_sample_rate_caption, t.audio_sample_rate),
        row(text::audio_channels_caption, t.audio_channels),
        row(text::audio_offset_caption, t.audio_stream_offset),
        row(text::audio_size_caption, t.audio_stream_size),
        row(text::video_format_caption, dpg::video_format_text(file.video)),
        row(text::video_offset_caption, t.video_stream_offset),
        row(text::video_size_caption, t.video_stream_size),
    };
    // Versions 3 and 4 carry version 2's extra header and show its rows.
    const char layout = file.dpg2 ? '2' : file.header.Version;
    // Where neither extra header was read, default structs still yield the captions, and the loop
    // below puts no_value in place of their values.
    const auto additional = dpg::additional_header_rows(layout, file.dpg1.value_or(dpg::DPG1_HEADER{}),
                                                        file.dpg2.value_or(dpg::DPG2_HEADER{}));
    if (!additional.empty()) {
        rows.push_back(row(text::additional_header_caption, ""));
        for (const auto& extra : additional) {
            // A file that ends inside its extra header has the fields but no values.
            const bool read = file.dpg1 || file.dpg2;
            rows.push_back(row(trimmed(extra.caption), read ? extra.value : dpg::text::no_value, 2));
        }
    }
    // Reading file.thumbnail below relies on a range being given only when it is set. The tag's
    // length comes from its array's size, not from an ending null.
    if (const auto thumbnail = dpg::thumbnail_range(file)) {
        const auto& tag = file.thumbnail->ThumbnailTag;
        rows.insert(rows.end(),
                    {row(text::thumbnail_caption, ""),
                     row(text::thumbnail_tag_caption, tag_text(std::string_view(tag.data(), tag.size())), 2),
                     row(text::thumbnail_offset_caption, dpg::integer_text(thumbnail->offset), 2),
                     row(text::thumbnail_size_caption, dpg::integer_text(thumbnail->size), 2)});
    }
    // Both groups have rows with the same caption, such as the initial frames and the suggested
    // buffer size, so the two headings are what tells them apart.
    if (file.video_header_kind == 1) {
        const auto v = dpg::describe_video_header(file.avi_main, file.avi_stream);
        rows.insert(rows.end(), {
                                    row(text::avi_main_header_caption, ""),
                                    row(text::video_format_caption, v.video_format, 2),
                                    row(text::file_size_caption, v.file_size, 2),
                                    row(text::microseconds_per_frame_caption, v.microseconds_per_frame, 2),
                                    row(text::max_bytes_per_second_caption, v.mbps, 2),
                                    row(text::total_frames_caption, v.total_frames, 2),
                                    row(text::initial_frames_caption, v.ifr, 2),
                                    row(text::streams_caption, v.s, 2),
                                    row(text::suggested_buffer_size_caption, v.sbs, 2),
                                    row(text::width_caption, v.w, 2),
                                    row(text::height_caption, v.h, 2),
                                    row(text::avi_stream_header_caption, ""),
                                    row(text::stream_type_caption, v.str_st, 2),
                                    row(text::stream_format_caption, v.str_sf, 2),
                                    row(text::language_caption, v.str_lang, 2),
                                    row(text::frame_rate_caption, v.str_fr, 2),
                                    row(text::initial_frames_caption, v.str_ifr, 2),
                                    row(text::scale_caption, v.str_s, 2),
                                    row(text::rate_caption, v.str_r, 2),
                                    row(text::start_delay_caption, v.str_sd, 2),
                                    row(text::length_caption, v.str_len, 2),
                                    row(text::suggested_buffer_size_caption, v.str_sbs, 2),
                                    row(text::quality_caption, v.str_q, 2),
                                    row(text::sample_size_caption, v.str_ss, 2),
                                });
    }
    const auto problems = find_problems(file);
    if (!problems.empty()) {
        rows.push_back(row(text::problems_caption, ""));
        for (const auto& problem : problems) {
            // Built without `row`, which would cut a colon or blank at the end of the problem's
            // text. The empty caption makes it a list item.
            rows.push_back(info_row{"", problem, 2});
        }
    }
    return rows;
}

exit_code run_info(const info_options& options, std::ostream& out, std::ostream& err)
{
    // Shared by both forms: no comma before the first object, no blank line before the first
    // table.
    bool first = true;
    // One object at a time: the array of a large batch is never held whole.
    const auto put_json = [&](const nlohmann::ordered_json& object) {
        // A path need not be UTF-8; its invalid bytes are shown as U+FFFD rather than stop the output.
        const auto text = object.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        out << (first ? "\n  " : ",\n  ");
        // Indented one level deeper, as a member of the array.
        for (const char c : text) {
            out.put(c);
            // dump escapes line breaks inside strings, so the ones met here are layout and the
            // added blanks change no value.
            if (c == '\n') {
                out << "  ";
            }
        }
        first = false;
    };
    if (options.json) {
        out << '[';
    }
    const auto outcome = each_opened_file(
        options.files, err,
        [&](const std::string& path, const dpg::dpg_file& file) {
            if (options.json) {
                put_json(file_json(file));
            } else {
                out << (first ? "" : "\n");
                first = false;
                print_rows(path, info_rows(file), out);
            }
            // A file that was opened ends as done even when problems are listed for it.
            return done;
        },
        [&](const std::string& path, const opened_file& failure) {
            // In text form a file that could not be opened adds nothing to `out` here; in JSON it
            // still gets an object, so a script can see which path failed and why.
            if (options.json) {
                put_json({{"path", path},
                          {"ok", false},
                          {"error", {{"kind", failure.error_kind}, {"message", failure.message}}}});
            }
        });
    if (options.json) {
        // With no object written the array is "[]". It is closed before end_batch, which also gets
        // `out`.
        out << (first ? "]\n" : "\n]\n");
    }
    return end_batch(outcome, out, err);
}

} // namespace velmux_cli
