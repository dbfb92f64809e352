#include "mux.h"

#include "dpg_writing.h"
#include "texts.h"

#include "dpg/mpeg1_video.h"
#include "dpg/writer.h"
#include "media/library_log.h"
#include "media/mpeg_audio.h"

#include <array>

namespace velmux_cli {
namespace {

// The first frame header of the audio stream, or the refusal.
struct audio_check {
    std::optional<media::audio_frame_header> header;
    exit_code code = done;
    std::string message;
};

audio_check check_audio(const std::string& path)
{
    audio_check checked;
    dpg::input_file file;
    std::array<std::uint8_t, 4> bytes{};
    std::size_t got = 0;
    auto failure = file.open(path);
    if (!failure) {
        failure = file.read_at(0, bytes, got);
    }
    if (failure) {
        checked.code = io_failure;
        checked.message = problem_line(text::io_line(*failure));
        return checked;
    }
    const auto header = media::parse_layer2_header(std::span(bytes).first(got));
    if (!header || header->version != 1) {
        checked.code = not_dpg_data;
        checked.message =
            problem_line(header ? text::not_mpeg1_audio(path, header->sample_rate) : text::not_layer2_audio(path));
        return checked;
    }
    checked.header = header;
    return checked;
}

} // namespace

std::string mux_usage_problem(const mux_options& options)
{
    if (options.fps && !parse_rate(*options.fps)) {
        return "--fps takes a rate above 0, such as 24, 12.5 or 30000/1001";
    }
    if (options.fps && !dpg::fps_field(*parse_rate(*options.fps))) {
        return "--fps must be below 128";
    }
    if (options.thumbnail && options.version != 4) {
        return "--thumbnail applies to version 4 only";
    }
    return {};
}

exit_code run_mux(const mux_options& options, std::ostream& out, std::ostream& err)
{
    media::quiet_library_log();
    if (const auto refused = refuse_existing(options.output, options.force, err)) {
        return *refused;
    }
    const auto video = scan_video(options.video, std::nullopt, true);
    if (!video.facts) {
        err << video.message << '\n';
        return video.code;
    }
    const auto audio = check_audio(options.audio);
    if (!audio.header) {
        err << audio.message << '\n';
        return audio.code;
    }
    const auto& facts = *video.facts;
    const double fps = options.fps ? *parse_rate(*options.fps) : dpg::frame_rate_of_code(facts.frame_rate_code);
    const auto fps_field = dpg::fps_field(fps);
    if (!fps_field) {
        err << problem_line(text::no_frame_rate(options.video, facts.frame_rate_code)) << '\n';
        return not_dpg_data;
    }
    std::int64_t audio_size = 0;
    if (auto failure = dpg::regular_file_size(options.audio, audio_size)) {
        err << problem_line(text::io_line(*failure)) << '\n';
        return io_failure;
    }

    dpg::dpg_parts parts;
    parts.version = options.version;
    parts.frames_total = facts.pictures;
    parts.fps = *fps_field;
    parts.audio_sample_rate = audio.header->sample_rate;
    parts.audio_channels = 0;
    parts.audio = {options.audio, {0, audio_size}, std::nullopt};
    parts.video = {options.video, {0, video.identity->size}, video.identity};
    parts.gop_list = facts.gop_list;
    if (options.version == 4) {
        auto thumbnail =
            make_thumbnail(options.thumbnail, options.video, parts.video.range, facts, fps, media::picture_time{}, err);
        if (!thumbnail) {
            return not_dpg_data;
        }
        parts.thumbnail = std::move(*thumbnail);
    }
    return write_and_tell(parts, options.output, options.force, options.progress, out, err);
}

} // namespace velmux_cli
