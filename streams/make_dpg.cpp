#include "make_dpg.h"

#include "check.h"
#include "messages.h"
#include "mpeg_audio.h"
#include "packetizers.h"
#include "range_reader.h"
#include "salvage.h"
#include "stream_rules.h"

#include "dpg/dpg_file.h"
#include "dpg/mpeg1_video.h"
#include "dpg/picture_walk.h"
#include "dpg/text_forms.h"
#include "dpg/thumbnail.h"
#include "dpg/writer.h"
#include "outcomes/outcome.h"

#include <array>
#include <filesystem>

namespace streams {
namespace {

making_outcome failed(outcomes::outcome failure)
{
    making_outcome outcome;
    outcome.failure = outcomes::not_written(std::move(failure));
    return outcome;
}

making_outcome opened_failure(outcomes::outcome failure)
{
    making_outcome outcome;
    outcome.failure = outcomes::input_refused(std::move(failure));
    return outcome;
}

making_outcome failed(outcomes::kind what, const std::string& path)
{
    return failed(outcomes::failure(what, path));
}

// An existing output is refused before any work is done, unless replacing it was asked for (the
// writer refuses it again should it appear meanwhile).
std::optional<making_outcome> refuse_existing(const std::string& output, bool overwrite)
{
    std::error_code error;
    if (overwrite || !std::filesystem::exists(std::filesystem::symlink_status(io::to_fs_path(output), error))) {
        return std::nullopt;
    }
    return failed(outcomes::kind::existing_kept, output);
}

outcomes::outcome with_number(outcomes::kind what, const std::string& path, std::int64_t total)
{
    auto o = outcomes::failure(what, path);
    o.total = total;
    return o;
}

// What the whole stream's scan may still refuse: a stream that names no size, MPEG-2, no picture, a
// picture the check refuses (`done` says what the file was to be made by: mux, rebuild).
dpg::write_status judge_video(const dpg::stream_source& video, outcomes::work done,
                              const dpg::video_stream_facts& facts)
{
    const auto& path = video.path;
    if (facts.width == 0) {
        return outcomes::failure(outcomes::kind::not_mpeg1_video, path);
    }
    if (facts.sequence_extension) {
        return outcomes::refusal(path, done, text::video_not_mpeg1());
    }
    if (facts.pictures == 0) {
        return outcomes::failure(outcomes::kind::no_pictures, path);
    }
    if (facts.oversized_picture) {
        const auto fault = picture_too_large_fault(*facts.oversized_picture, video.range.offset);
        return outcomes::refusal(path, done, fault.message);
    }
    return std::nullopt;
}

// The thumbnail from the video's picture at `at` in `file`, black (with a warning) when no picture can
// be had.
std::vector<std::uint8_t> video_thumbnail(const picture_decoding& pictures, io::input_file& file,
                                          const dpg::stream_source& video, const dpg::video_stream_facts& facts,
                                          double fps, picture_time at, std::vector<outcomes::outcome>& warnings)
{
    picture_result result;
    if (!pictures.video) {
        result.error = std::string(text::no_picture_decoder);
    } else {
        result = pictures.video(file, video.range, facts.gop_list, picture_number_at(at, facts.pictures, fps),
                                dpg::thumbnail_width, dpg::thumbnail_height);
    }
    if (!result.picture) {
        auto black = outcomes::failure(outcomes::kind::black_thumbnail, video.path);
        black.detail = result.error;
        warnings.push_back(std::move(black));
        return dpg::black_thumbnail();
    }
    return dpg::pack_thumbnail(
        std::span<const std::uint8_t, dpg::thumbnail_rgb_size>(result.picture->pixels.data(), dpg::thumbnail_rgb_size));
}

// Writes the parts, the video stream's facts settled by `settle` once the copy has scanned it.
struct replacing {
    bool overwrite = false;                       // an existing output
    bool replace_source = false;                  // the output is the source, rebuilt in place
    outcomes::work done = outcomes::work::unsaid; // what the output is made by, in a refusal
};

making_outcome write(const dpg::dpg_parts& parts, const std::string& output, replacing existing,
                     const io::copy_observer& observer, const dpg::complete_parts& settle, making_outcome& outcome)
{
    dpg::write_options options;
    options.overwrite = existing.overwrite;
    options.replace_source = existing.replace_source;
    options.observer = observer;
    options.complete = [&](const dpg::video_stream_facts& facts, dpg::dpg_parts& settled) {
        auto refused = judge_video(parts.video, existing.done, facts);
        if (!refused) {
            refused = settle(facts, settled);
        }
        outcome.version = settled.version;
        outcome.frames_total = settled.frames_total;
        return refused;
    };
    std::vector<std::string> not_kept;
    options.not_kept = &not_kept;
    if (auto status = dpg::write_dpg(parts, output, options)) {
        if (status->kind == outcomes::kind::stream_outside_file) {
            status->work = existing.done;
        }
        return failed(std::move(*status));
    }
    if (existing.replace_source && !not_kept.empty()) {
        auto lost = outcomes::failure(outcomes::kind::attributes_lost, output);
        lost.items = not_kept;
        outcome.warnings.push_back(std::move(lost));
    }
    return outcome;
}

// The sample rate of an MPEG-1 Layer II stream, or the line that refuses it.
std::optional<making_outcome> check_audio(io::input_file& input, int& sample_rate)
{
    const auto& path = input.path();
    std::array<std::uint8_t, 4> bytes{};
    std::size_t got = 0;
    if (auto failure = input.read_at(0, bytes, got)) {
        return failed(*failure);
    }
    const auto header = parse_layer2_header(std::span(bytes).first(got));
    if (!header || header->version != 1) {
        return failed(header ? with_number(outcomes::kind::not_mpeg1_audio, path, header->sample_rate)
                             : outcomes::failure(outcomes::kind::not_layer2_audio, path));
    }
    sample_rate = header->sample_rate;
    return std::nullopt;
}

// The frame rate of a video stream that begins with a sequence header, or the line that refuses it.
std::optional<making_outcome> check_video_start(io::input_file& input, std::optional<double>& fps)
{
    const auto& path = input.path();
    std::array<std::uint8_t, 12> bytes{};
    std::size_t got = 0;
    if (auto failure = input.read_at(0, bytes, got)) {
        return failed(*failure);
    }
    const auto start = std::span<const std::uint8_t>(bytes).first(got);
    const auto sequence =
        dpg::begins_with_sequence_header(start) ? dpg::parse_sequence_header(start.subspan(4)) : std::nullopt;
    if (!sequence) {
        return failed(outcomes::kind::not_mpeg1_video, path);
    }
    if (!fps) {
        fps = dpg::frame_rate_of_code(sequence->frame_rate_code);
        if (!dpg::fps_field(*fps)) {
            return failed(with_number(outcomes::kind::no_frame_rate, path, sequence->frame_rate_code));
        }
    }
    return std::nullopt;
}

// The check's console warnings on what is written, each a line about the output.
void add_console_warnings(const std::string& output, const dpg::video_stream_facts& facts, std::int16_t fps_field,
                          std::optional<int> sample_rate, std::vector<outcomes::outcome>& warnings)
{
    console_facts console;
    if (facts.width > 0) {
        console.width = facts.width;
        console.height = facts.height;
    }
    console.fps = dpg::dpg_frames_per_second(fps_field);
    console.b_pictures = facts.b_pictures;
    console.sample_rate = sample_rate;
    for (const auto& f : console_findings(console)) {
        if (f.level == severity::warning) {
            auto warning = outcomes::failure(outcomes::kind::warning, output);
            warning.detail = f.message;
            warnings.push_back(std::move(warning));
        }
    }
}

// What rebuild reads of its input before the copy: the faults that stop it, what is there of a cut
// copy, and the audio's first frame, whose rate the header gets.
struct rebuild_source {
    std::optional<audio_frame_header> audio;
    std::optional<salvage_facts> salvage;
};

// What the check reports as an error in the file rebuild is to copy, unless rebuild writes that part
// anew (the GOP list, the frame rate, the ranges of a cut copy); what is left of a cut copy, refused
// when nothing playable is.
std::optional<making_outcome> judge_rebuild_source(const dpg::dpg_file& file, io::input_file& input,
                                                   const io::copy_observer& observer, rebuild_source& source)
{
    const auto refuse = [&](const std::string& sentence) {
        return failed(outcomes::refusal(file.path, outcomes::work::rebuild, sentence));
    };
    // What is there of a cut copy first: a copy without a whole picture is told so, whatever else
    // its header holds.
    auto audio = dpg::stream_range(file.header, dpg::stream_kind::audio);
    std::vector<file_fault> there_faults;
    io::io_status failure;
    if (is_cut_copy(file)) {
        salvage_facts plan;
        failure = plan_salvage(file, input, plan, there_faults, observer);
        if (!failure && !plan.playable()) {
            return refuse(text::cut_copy(plan));
        }
        audio = plan.audio;
        source.salvage = plan;
    }
    std::vector<file_fault> faults;
    if (!failure) {
        // The copy's own scan refuses a stream without pictures; reading it twice would double the work.
        failure = find_faults(file, input, faults, false);
    }
    if (!failure) {
        faults.insert(faults.end(), there_faults.begin(), there_faults.end());
        if (const auto* fault = first_rebuild_refusal(faults)) {
            return refuse(fault->message);
        }
    }
    if (!failure) {
        failure = first_audio_frame(input, audio, source.audio);
    }
    if (failure) {
        return failed(*failure);
    }
    return std::nullopt;
}

// What the check reports as an error in a video stream, short of its pictures, which the copy's scan
// judges.
std::optional<making_outcome> judge_mux_video(io::input_file& input)
{
    const auto& path = input.path();
    std::vector<file_fault> faults;
    if (auto failure = video_stream_faults(input, {0, input.size()}, false, faults)) {
        return failed(*failure);
    }
    if (!faults.empty()) {
        return failed(outcomes::refusal(path, outcomes::work::mux, faults.front().message));
    }
    return std::nullopt;
}

} // namespace

int rebuilt_version(const std::optional<int>& asked, int own)
{
    if (asked) {
        return *asked;
    }
    return own == 3 ? 2 : dpg::layout_of(own).writable ? own : 4;
}

making_outcome mux_streams(const mux_request& request, const io::copy_observer& observer)
{
    if (auto refused = refuse_existing(request.output, request.overwrite)) {
        return *refused;
    }
    // Each stream is opened once, for every look and for the copy.
    io::input_file video;
    if (auto failure = video.open(request.video)) {
        return opened_failure(*failure);
    }
    auto fps = request.fps;
    if (auto refused = check_video_start(video, fps)) {
        return *refused;
    }
    io::input_file audio;
    if (auto failure = audio.open(request.audio)) {
        return opened_failure(*failure);
    }
    int sample_rate = 0;
    if (auto refused = check_audio(audio, sample_rate)) {
        return *refused;
    }
    if (auto refused = judge_mux_video(video)) {
        return *refused;
    }
    const auto fps_field = dpg::fps_field(*fps);
    if (!fps_field) {
        return failed(with_number(outcomes::kind::no_frame_rate, request.video, 0));
    }

    dpg::dpg_parts parts;
    parts.version = request.version;
    parts.fps = *fps_field;
    parts.audio_sample_rate = sample_rate;
    parts.audio = {request.audio, {0, audio.size()}, audio.identity(), &audio};
    parts.video = {request.video, {0, video.size()}, video.identity(), &video};
    making_outcome outcome;
    std::optional<std::vector<std::uint8_t>> image;
    if (request.version == 4 && request.thumbnail) {
        const auto result =
            request.pictures.image
                ? request.pictures.image(*request.thumbnail, dpg::thumbnail_width, dpg::thumbnail_height)
                : picture_result{std::nullopt, std::string(text::no_picture_decoder)};
        if (!result.picture) {
            auto refused = outcomes::failure(outcomes::kind::picture_failed, *request.thumbnail);
            refused.detail = result.error;
            return failed(std::move(refused));
        }
        image = dpg::pack_thumbnail(std::span<const std::uint8_t, dpg::thumbnail_rgb_size>(
            result.picture->pixels.data(), dpg::thumbnail_rgb_size));
    }
    const auto settle = [&](const dpg::video_stream_facts& facts, dpg::dpg_parts& settled) -> dpg::write_status {
        settled.frames_total = facts.pictures;
        settled.gop_list = facts.gop_list;
        if (settled.version == 4) {
            settled.thumbnail =
                image ? *image
                      : video_thumbnail(request.pictures, video, settled.video, facts, *fps, {}, outcome.warnings);
        }
        add_console_warnings(request.output, facts, settled.fps, sample_rate, outcome.warnings);
        return std::nullopt;
    };
    return write(parts, request.output, {request.overwrite, false, outcomes::work::mux}, observer, settle, outcome);
}

making_outcome rebuild_dpg(const rebuild_request& request, const io::copy_observer& observer)
{
    const auto& path = request.input;
    // Opened once: every look at the file and the copy read this one, and the identity checked here
    // holds for all of them.
    io::input_file input;
    if (auto failure = input.open(path)) {
        return opened_failure(*failure);
    }
    if (request.in_place && !input.identity_shows_writes()) {
        input.witness_reads();
    }
    const auto opened = dpg::open_dpg(input);
    if (!opened.file) {
        return opened_failure(*opened.failure);
    }
    const auto& file = *opened.file;
    if (!io::is_opened_file(file.identity, request.expected)) {
        return failed(outcomes::kind::changed_on_disk, path);
    }
    const auto other_names = input.links() - 1;
    if (request.in_place && other_names > 0 && !request.break_links) {
        return failed(outcomes::with_kept(
            with_number(outcomes::kind::linked_elsewhere, path, static_cast<std::int64_t>(other_names)),
            outcomes::kept::left_as_it_was));
    }
    const auto& output = request.in_place ? path : request.output;
    if (!request.in_place && io::same_file(output, path)) {
        return failed(outcomes::kind::output_is_source, output);
    }
    if (auto refused = request.in_place ? std::nullopt : refuse_existing(output, request.overwrite)) {
        return *refused;
    }
    // With a cut copy, the reading of what is there comes first: the progress goes over both.
    const std::int64_t read_first = is_cut_copy(file) ? salvage_read_size(file) : 0;
    io::copy_observer reading;
    if (observer && read_first > 0) {
        reading = [&](std::int64_t done, std::int64_t) { return observer(done, 2 * read_first); };
    }
    rebuild_source source;
    if (auto refused = judge_rebuild_source(file, input, reading, source)) {
        return *refused;
    }
    io::copy_observer copying = observer;
    if (observer && read_first > 0) {
        copying = [&](std::int64_t done, std::int64_t total) {
            return observer(read_first + (total > 0 ? done * read_first / total : 0), 2 * read_first);
        };
    }
    const std::optional<int> sample_rate =
        source.audio ? std::optional(source.audio->sample_rate) : std::optional<int>();

    dpg::dpg_parts parts;
    parts.version = rebuilt_version(request.version, dpg::version_value(file.header.Version));
    parts.fps = file.header.Fps;
    // The header says what the audio stream's frames say, as FramesTotal what the video's pictures do;
    // a stream without frames keeps the header's words.
    parts.audio_sample_rate = sample_rate.value_or(file.header.AudioSampleRate);
    parts.audio_channels = source.audio ? 0 : file.header.AudioChannels;
    parts.audio = {path, dpg::stream_range(file.header, dpg::stream_kind::audio), file.identity, &input};
    parts.video = {path, dpg::stream_range(file.header, dpg::stream_kind::video), file.identity, &input};
    making_outcome outcome;
    if (source.salvage) {
        parts.audio.range = source.salvage->audio;
        parts.video.range = source.salvage->video;
        outcome.salvaged = source.salvage;
        auto told = outcomes::failure(outcomes::kind::salvaged, path);
        told.detail = text::cut_copy(*source.salvage);
        told.other = request.in_place ? std::string() : output;
        outcome.salvage_note = std::move(told);
    }
    if (request.in_place && other_names > 0) {
        outcome.warnings.push_back(
            with_number(outcomes::kind::links_keep_old_bytes, path, static_cast<std::int64_t>(other_names)));
    }
    outcome.version_before = dpg::version_value(file.header.Version);
    outcome.frames_before = file.header.FramesTotal;
    if (!dpg::is_known_version(file.header.Version)) {
        auto unknown =
            with_number(outcomes::kind::version_unknown, path, static_cast<unsigned char>(file.header.Version));
        unknown.size = parts.version;
        outcome.warnings.push_back(std::move(unknown));
    }

    // A version 4 file keeps its thumbnail unless another picture is asked for.
    std::optional<std::vector<std::uint8_t>> kept;
    if (parts.version == 4 && !request.thumbnail_at && outcome.version_before == 4) {
        if (auto failure = dpg::read_thumbnail(input, kept)) {
            return failed(*failure);
        }
        outcome.thumbnail_kept = kept.has_value();
    }
    const auto settle = [&](const dpg::video_stream_facts& facts, dpg::dpg_parts& settled) -> dpg::write_status {
        const double fps = file.header.Fps > 0 ? dpg::dpg_frames_per_second(file.header.Fps)
                                               : dpg::frame_rate_of_code(facts.frame_rate_code);
        const auto fps_field = dpg::fps_field(fps);
        if (!fps_field) {
            return with_number(outcomes::kind::no_frame_rate, path, facts.frame_rate_code);
        }
        settled.fps = *fps_field;
        settled.frames_total = facts.pictures;
        settled.gop_list = facts.gop_list;
        // A time past the end would take the last picture as if it had been asked for.
        if (const auto at = request.thumbnail_at;
            settled.version == 4 && at && !at->percent && at->value * fps >= static_cast<double>(facts.pictures)) {
            auto past = outcomes::failure(outcomes::kind::thumbnail_past_end, path);
            past.seconds = static_cast<double>(facts.pictures) / fps;
            past.at = at->value;
            return past;
        }
        if (settled.version == 4) {
            settled.thumbnail = kept ? *kept
                                     : video_thumbnail(request.pictures, input, settled.video, facts, fps,
                                                       request.thumbnail_at.value_or(picture_time{}), outcome.warnings);
        }
        add_console_warnings(output, facts, settled.fps, sample_rate, outcome.warnings);
        return std::nullopt;
    };
    return write(parts, output, {request.overwrite, request.in_place, outcomes::work::rebuild}, copying, settle,
                 outcome);
}

bool mended_by_rebuild(const finding& f)
{
    // The GOP list's findings and faults all carry its name: "gop-list-size", "audio-gop-list-overlap".
    return f.code.find("gop-list") != std::string::npos || f.code == "video-frames-vs-header" ||
           f.code == "thumbnail-tag" || f.code == "thumbnail-does-not-fit";
}

} // namespace streams
