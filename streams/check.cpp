/*
 * Runs the whole check of a DPG file and turns its findings into text. The checks share one
 * context, one report that collects findings, and the facts gathered from the video and audio
 * streams; the scans fill those facts first, and the comparisons with the header, the console and
 * the player read them afterwards. A read failure at any stage replaces the findings with a single
 * error. The console's limits are judged by a function of their own, which works from plain facts
 * and needs no file.
 */
#include "check_steps.h"

#include "messages.h"
#include "packetizers.h"
#include "range_reader.h"
#include "stream_rules.h"

#include "dpg/gop_list.h"
#include "dpg/mpeg1_video.h"
#include "dpg/picture_walk.h"

#include "dpg/byte_order.h"
#include "dpg/text_forms.h"
#include "outcomes/words.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>

namespace streams {

// The entry points run the concerns of check_steps.h in their order.
using namespace check_steps;

std::string_view severity_name(severity level)
{
    switch (level) {
    case severity::error: return "error";
    case severity::warning: return "warning";
    case severity::info: break;
    }
    // Info leaves the switch by its break and ends here, so every path returns a name.
    return "info";
}

const finding_number* finding::number(std::string_view name) const
{
    // The first number of that name wins. The pointer returned points into `numbers` and is valid
    // only until that vector changes or the finding goes away.
    const auto found = std::find_if(numbers.begin(), numbers.end(), [&](const auto& n) { return n.name == name; });
    return found == numbers.end() ? nullptr : &*found;
}

bool has_errors(const std::vector<finding>& findings)
{
    return std::any_of(findings.begin(), findings.end(), [](const auto& f) { return f.level == severity::error; });
}

check_report check_file(const dpg::dpg_file& file, const io::copy_observer& observer, const dpg::player_profile& player)
{
    io::input_file input;
    if (auto failure = input.open(file.path)) {
        check_report result;
        // Nothing could be read, so the size is the one noted when the file was opened.
        result.file_size = file.file_size;
        result.findings = {finding{severity::error, "file-unreadable", outcomes::line(*failure), {}}};
        return result;
    }
    return check_file(file, input, observer, player);
}

check_report check_file(const dpg::dpg_file& file, io::input_file& input, const io::copy_observer& observer,
                        const dpg::player_profile& player)
{
    check_report result;
    result.file_size = file.file_size;
    report out;
    // Drops the findings collected in `out` so far, but keeps what `result` already holds for
    // drawing, such as the segments.
    const auto unreadable = [&](const outcomes::outcome& error) {
        result.findings = {finding{severity::error, "file-unreadable", outcomes::line(error), {}}};
        return result;
    };
    // Has to come before any range is used: the offsets in `file` come from the earlier reading
    // and mean nothing in a file that has been replaced since.
    if (!io::is_opened_file(input.identity(), file.identity)) {
        result.findings = {finding{severity::error,
                                   "file-changed-on-disk",
                                   outcomes::line(outcomes::failure(outcomes::kind::changed_on_disk, file.path)),
                                   {}}};
        return result;
    }
    const auto& header = file.header;
    // The header's Fps counts 256ths of a frame: 6144 / 256.0 gives 24. Zero or a negative value
    // becomes 0, which later steps take as no usable rate.
    const check_context ctx{file, input, input.size(), header.Fps > 0 ? header.Fps / 256.0 : 0.0};
    const auto video = readable_part(dpg::stream_range(header, dpg::stream_kind::video), ctx.file_size);
    const auto audio = readable_part(dpg::stream_range(header, dpg::stream_kind::audio), ctx.file_size);
    if (observer) {
        // What the check reads is, near enough, both streams, the GOP list and the thumbnail.
        std::int64_t total = audio.size + video.size;
        for (const auto& range : {dpg::gop_list_range(file), dpg::thumbnail_range(file)}) {
            total += range ? readable_part(*range, ctx.file_size).size : 0;
        }
        // Set before the first stream is read, so that the reads of every later stage count
        // towards the total.
        input.observe_reads(observer, total);
    }
    result.file_size = ctx.file_size;
    map_segments(file, ctx.file_size, result);
    std::vector<file_fault> faults;
    video_facts vfacts;
    // The walk is given `vfacts` and `result`, so both are declared before it and outlive it.
    // find_faults feeds it the video bytes through the callback below, and scan_video must come
    // after that.
    video_walk walk(ctx, vfacts, result);
    // The fault scan reads the video stream for the walk too: the check reads it once.
    if (auto failure =
            find_faults(file, input, faults, true,
                        [&walk](std::int64_t at, std::span<const std::uint8_t> bytes) { walk.feed(at, bytes); })) {
        return unreadable(*failure);
    }
    add_fault_findings(out.findings, faults);
    if (!dpg::is_known_version(header.Version)) {
        out.add(severity::warning, "header-version-unknown", text::version_unknown(header.Version),
                {num("version_byte", static_cast<unsigned char>(header.Version))});
    }

    if (auto failure = scan_video(ctx, video, out, walk, vfacts, result)) {
        return unreadable(*failure);
    }
    // These three judge the video facts, so they have to follow scan_video.
    report_video(ctx, video, vfacts, out);
    check_console(ctx, vfacts, out);
    check_player(ctx, vfacts, player, out);

    audio_facts afacts;
    // With no audio bytes the facts stay at their defaults, and report_audio tells an empty stream
    // from one without frames.
    if (audio.size > 0) {
        if (auto failure = scan_audio(input, audio, afacts, result)) {
            return unreadable(*failure);
        }
    }
    report_audio(ctx, audio, afacts, out);
    // Only the sample rate is given, so the size, frame rate and B picture limits are not judged
    // here.
    if (afacts.first) {
        for (auto& f : console_findings({.sample_rate = afacts.first->sample_rate})) {
            out.findings.push_back(std::move(f));
        }
    }
    check_drift(ctx, vfacts, afacts, out);

    if (auto failure = check_gop_list(ctx, vfacts, out, result)) {
        return unreadable(*failure);
    }
    if (auto failure = check_thumbnail(ctx, out)) {
        return unreadable(*failure);
    }
    // Runs once all findings are in, so that each code is looked up; a mark that a step has
    // already set is kept.
    for (auto& f : out.findings) {
        f.mended_by_rebuild = f.mended_by_rebuild || rebuild_writes_anew(f.code);
    }
    result.findings = std::move(out.findings);
    return result;
}

std::vector<finding> console_findings(const console_facts& facts, bool with_limits_met)
{
    report out;
    // A size is judged only when both numbers are known.
    if (facts.width && facts.height) {
        const int width = *facts.width;
        const int height = *facts.height;
        // The width must match exactly while the height may be smaller: 256 x 144 is within the
        // limits, 240 x 160 is not.
        const bool size_within = width == console_width && height <= console_max_height;
        if (!size_within || with_limits_met) {
            out.add(size_within ? severity::info : severity::warning, "console-video-size",
                    text::console_size(width, height, size_within),
                    {num("width", width), num("height", height), num("console_width", console_width),
                     num("console_max_height", console_max_height)});
        }
    }
    if (facts.fps > 0) {
        const bool rate_within = facts.fps <= console_max_fps;
        if (!rate_within || with_limits_met) {
            out.add(rate_within ? severity::info : severity::warning, "console-frame-rate",
                    text::console_rate(facts.fps, rate_within),
                    {real("header_fps", facts.fps), real("console_max_fps", console_max_fps)});
        }
    }
    // This and the sample rate are told only when the limit is exceeded, whatever
    // `with_limits_met` says.
    if (facts.b_pictures > 0) {
        out.add(severity::warning, "console-b-pictures", text::console_b_pictures(facts.b_pictures),
                {num("b_pictures", facts.b_pictures)});
    }
    if (facts.sample_rate && *facts.sample_rate != console_sample_rate) {
        out.add(severity::warning, "console-sample-rate", text::console_sample_rate(*facts.sample_rate),
                {num("sample_rate", *facts.sample_rate), num("console_sample_rate", console_sample_rate)});
    }
    // `findings` is a member of a local object, so without the move the return would copy the
    // vector.
    return std::move(out.findings);
}

std::string numbers_text(const finding& f)
{
    std::string text;
    for (const auto& number : f.numbers) {
        // The separator goes before every number but the first, as in "width=256, height=192".
        text += (text.empty() ? "" : ", ") + number.name + "=";
        text += std::holds_alternative<std::int64_t>(number.value)
                    ? dpg::integer_text(std::get<std::int64_t>(number.value))
                    : text::rate_text(std::get<double>(number.value));
    }
    return text;
}

std::string finding_line(const finding& f)
{
    std::string line = std::string(severity_name(f.level)) + "\t" + f.code + "\t" + f.message;
    if (!f.numbers.empty()) {
        // The numbers follow the message after a blank, not a tab, and a finding without numbers
        // gets no empty brackets.
        line += " [" + numbers_text(f) + "]";
    }
    return line;
}

std::string report_text(const std::string& path, const std::vector<finding>& findings)
{
    // The path has a line of its own, so a report without findings is that one line.
    std::string lines = path + "\n";
    for (const auto& f : findings) {
        lines += finding_line(f) + "\n";
    }
    return lines;
}

} // namespace streams
