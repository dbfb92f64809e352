#include "remux.h"

#include "remux_sink.h"
#include "streams/messages.h"
#include "streams/remux_sources.h"
#include "streams/stream_rules.h"

#include "io/file_io.h"
#include "outcomes/outcome.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>

extern "C" {
#include <libavutil/mathematics.h>
}

// The remux as stages: the rule decides whether the file can be remuxed at all; a packet source per
// stream gives the packets with their times; the interleaver puts them in time order; the container
// writer sends them through FFmpeg's muxer into a byte sink.
namespace media {
namespace {

std::string lower(std::string text)
{
    // The unsigned parameter matters: tolower() is undefined for the negative values that a plain
    // char can give for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

streams::remux_result failed(outcomes::outcome failure)
{
    streams::remux_result result;
    result.failure = outcomes::not_written(std::move(failure));
    return result;
}

// Everything the writing needs, known before a byte is written.
struct remux_plan {
    stream_layout layout;
    dpg::byte_range video; // from the first sequence header on
    dpg::byte_range audio;
    bool unofficial_rate = false;
};

// The sequence header's own bytes, start code included, as the container's codec private data.
io::io_status read_sequence_header(io::input_file& input, std::int64_t offset, std::int64_t available, remux_plan& plan)
{
    // With room for the first bytes of an extension right after the header.
    std::array<std::uint8_t, 4 + 8 + 2 * 64 + 5> bytes{};
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(available, std::ssize(bytes)));
    std::size_t got = 0;
    if (auto failure = input.read_at(offset, std::span(bytes).first(want), got)) {
        return failure;
    }
    const auto fields = std::span<const std::uint8_t>(bytes).first(got).subspan(std::min<std::size_t>(got, 4));
    // The rule has made sure both are there.
    plan.layout.sequence = dpg::parse_sequence_header(fields).value_or(dpg::sequence_header{});
    const auto length = std::min(dpg::sequence_header_length(fields).value_or(0), fields.size());
    plan.layout.codec_private.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(4 + length));
    plan.layout.mpeg2 = dpg::begins_sequence_extension(fields.subspan(length));
    return std::nullopt;
}

streams::remux_result plan_remux(const dpg::dpg_file& file, io::input_file& input, container format, remux_plan& plan)
{
    std::vector<streams::file_fault> faults;
    if (auto failure = streams::find_faults(file, input, faults)) {
        return failed(std::move(*failure));
    }
    if (const auto* fault = streams::first_remux_refusal(faults)) {
        auto result = failed(outcomes::refusal(file.path, outcomes::work::remux, fault->message));
        result.fault_code = fault->code;
        return result;
    }
    const auto& header = file.header;
    const auto video_range = dpg::stream_range(header, dpg::stream_kind::video);
    std::optional<std::int64_t> sequence_start;
    if (auto failure = streams::locate_sequence_header(input, video_range.offset, video_range.size, sequence_start)) {
        return failed(std::move(*failure));
    }
    plan.video = {video_range.offset + sequence_start.value_or(0), video_range.size - sequence_start.value_or(0)};
    if (auto failure = read_sequence_header(input, plan.video.offset, plan.video.size, plan)) {
        return failed(std::move(*failure));
    }
    const int code = plan.layout.sequence.frame_rate_code;
    if (format == container::mpeg_program_stream && !mpeg_can_carry(header.Fps, code)) {
        return mpeg_refusal(file, code);
    }
    plan.unofficial_rate = format == container::mpeg_program_stream && !dpg::is_standard_frame_rate_code(code);
    plan.layout.format = format;
    plan.layout.fps = header.Fps;
    plan.audio = dpg::stream_range(header, dpg::stream_kind::audio);
    return {};
}

// Sends both sources' packets to the writer in time order. Times are compared exactly, each in its
// own stream's unit (frames of 256 / Fps seconds, samples of 1 / rate), never in a time base the
// muxer may have changed.
class interleaver {
public:
    interleaver(streams::video_source& video, streams::audio_source& audio, container_writer& writer, std::int16_t fps)
        : video_(video), audio_(audio), writer_(writer), frame_{256, fps}
    {
    }

    // Reads the first packet of each stream; the audio's first frame tells its sample rate.
    io::io_status start(bool with_audio)
    {
        if (auto failure = video_.next(video_packet_, video_left_)) {
            return failure;
        }
        if (with_audio) {
            return audio_.next(audio_packet_, audio_header_, audio_left_);
        }
        return std::nullopt;
    }
    std::optional<streams::audio_frame_header> first_audio() const
    {
        return audio_left_ ? std::optional(audio_header_) : std::nullopt;
    }

    bool done() const { return !video_left_ && !audio_left_; }

    // Writes the earlier of the two next packets and reads the one after it.
    streams::remux_result step(streams::remux_result& counts)
    {
        const AVRational sample{1, sample_rate()};
        const bool video_first =
            video_left_ && (!audio_left_ || av_compare_ts(video_packet_.dts, frame_, audio_packet_.dts, sample) <= 0);
        if (video_first) {
            if (const int code = writer_.write_video(video_packet_); code < 0) {
                return writer_.failure(code);
            }
            ++counts.video_packets;
            if (auto failure = video_.next(video_packet_, video_left_)) {
                return failed(std::move(*failure));
            }
        } else {
            if (const int code = writer_.write_audio(audio_packet_); code < 0) {
                return writer_.failure(code);
            }
            ++counts.audio_packets;
            streams::audio_frame_header next_header;
            if (auto failure = audio_.next(audio_packet_, next_header, audio_left_)) {
                return failed(std::move(*failure));
            }
        }
        return {};
    }

private:
    // The 1 stands in when no rate is known, as without audio, and keeps the fraction's
    // denominator from being zero.
    int sample_rate() const { return audio_header_.sample_rate > 0 ? audio_header_.sample_rate : 1; }

    streams::video_source& video_;
    streams::audio_source& audio_;
    container_writer& writer_;
    AVRational frame_;
    streams::timed_packet video_packet_;
    streams::timed_packet audio_packet_;
    streams::audio_frame_header audio_header_;
    bool video_left_ = false;
    bool audio_left_ = false;
};

streams::remux_result write_remux(io::input_file& input, const remux_plan& planned, byte_sink& sink,
                                  const io::copy_observer& observer)
{
    auto plan = planned;
    streams::range_reader video_reader(input, plan.video.offset, plan.video.size);
    streams::range_reader audio_reader(input, plan.audio.offset, plan.audio.size, std::size_t{1} << 16);
    streams::video_source video(video_reader);
    streams::audio_source audio(audio_reader);
    container_writer writer(sink);
    interleaver packets(video, audio, writer, plan.layout.fps);
    if (auto failure = packets.start(plan.audio.size > 0)) {
        return failed(std::move(*failure));
    }
    plan.layout.audio = packets.first_audio();
    if (const int code = writer.open(plan.layout); code < 0) {
        return writer.failure(code);
    }

    const std::int64_t total = plan.video.size + plan.audio.size;
    std::int64_t reported = -1;
    const auto report = [&](bool last) {
        const std::int64_t done = last ? total : video_reader.position() + audio_reader.position();
        if (!observer || (!last && done - reported < std::int64_t{1} << 20)) {
            return true;
        }
        reported = done;
        return observer(done, total);
    };
    streams::remux_result result;
    result.unofficial_rate = plan.unofficial_rate;
    result.frame_rate_code = plan.layout.sequence.frame_rate_code;
    while (!packets.done()) {
        if (auto failure = packets.step(result); !failure.ok()) {
            return failure;
        }
        if (!report(false)) {
            return failed(outcomes::failure(outcomes::kind::cancelled, {}));
        }
    }
    if (video.oversized_at()) {
        // The file changed under the remux after the rule read it.
        return failed(outcomes::failure(outcomes::kind::changed_on_disk, input.path()));
    }
    if (const int code = writer.finish(); code < 0) {
        return writer.failure(code);
    }
    if (!report(true)) {
        return failed(outcomes::failure(outcomes::kind::cancelled, {}));
    }
    return result;
}

// Writes into the replacement file, which seeks with the muxer.
class replacement_sink : public byte_sink {
public:
    explicit replacement_sink(io::replacement_file& file) : file_(file) {}
    io::io_status write(std::span<const std::uint8_t> bytes) override { return file_.write(bytes); }
    io::io_status seek(std::int64_t position) override
    {
        if (fseeko(file_.handle(), static_cast<off_t>(position), SEEK_SET) != 0) {
            return outcomes::failure(outcomes::kind::cannot_write, file_.target(),
                                     std::error_code(errno, std::generic_category()));
        }
        return std::nullopt;
    }

private:
    io::replacement_file& file_;
};

streams::remux_result open_source(const dpg::dpg_file& file, io::input_file& input)
{
    if (auto failure = input.open(file.path)) {
        return failed(std::move(*failure));
    }
    if (!io::is_opened_file(input.identity(), file.identity)) {
        return failed(outcomes::failure(outcomes::kind::changed_on_disk, file.path));
    }
    return {};
}

} // namespace

streams::remux_result mpeg_refusal(const dpg::dpg_file& file, int frame_rate_code)
{
    streams::remux_result rates;
    rates.dpg_rate = file.header.Fps / 256.0;
    rates.frame_rate_code = frame_rate_code;
    rates.coded_rate = dpg::frame_rate_of_code(frame_rate_code);
    auto result = failed(outcomes::refusal(file.path, outcomes::work::remux, streams::text::mpeg_timing(rates)));
    result.dpg_rate = rates.dpg_rate;
    result.frame_rate_code = rates.frame_rate_code;
    result.coded_rate = rates.coded_rate;
    return result;
}

std::optional<container> container_for_path(const std::string& path)
{
    const auto extension = lower(io::to_fs_path(path).extension().string());
    if (extension == ".mkv") {
        return container::matroska;
    }
    if (extension == ".mpg" || extension == ".mpeg") {
        return container::mpeg_program_stream;
    }
    return std::nullopt;
}

std::string_view extension_of(container format)
{
    // The short form stands for both program stream spellings, so "a.mpeg" does not get its own
    // extension back.
    return format == container::matroska ? ".mkv" : ".mpg";
}

bool mpeg_can_carry(std::int16_t fps, int frame_rate_code)
{
    // Fps holds the rate times 256, so 29.97 and its kin can only be near: within half a unit.
    const double rate = dpg::frame_rate_of_code(frame_rate_code);
    // A coded rate of 30000/1001 is about 7672.33 in these units: an Fps of 7672 is 0.33 away and
    // passes, while 7680 (30 a second) is over 7 away and fails. A code without a rate fails too.
    return rate > 0 && std::abs(fps - 256.0 * rate) <= 0.5;
}

namespace {

// The source opened and the remux planned, before anything is written.
streams::remux_result prepare_remux(const dpg::dpg_file& file, container format, io::input_file& input,
                                    remux_plan& plan)
{
    if (auto result = open_source(file, input); !result.ok()) {
        return result;
    }
    return plan_remux(file, input, format, plan);
}

} // namespace

streams::remux_result remux_to(const dpg::dpg_file& file, byte_sink& sink, container format,
                               const io::copy_observer& observer)
{
    io::input_file input;
    remux_plan plan;
    if (auto result = prepare_remux(file, format, input, plan); !result.ok()) {
        return result;
    }
    return write_remux(input, plan, sink, observer);
}

streams::remux_result remux(const dpg::dpg_file& file, const std::string& output, container format,
                            io::existing_file existing, const io::copy_observer& observer)
{
    io::input_file input;
    if (auto result = open_source(file, input); !result.ok()) {
        return result;
    }
    return remux(file, input, output, format, existing, observer);
}

streams::remux_result remux(const dpg::dpg_file& file, io::input_file& input, const std::string& output,
                            container format, io::existing_file existing, const io::copy_observer& observer)
{
    if (io::same_file(file.path, output)) {
        return failed(outcomes::failure(outcomes::kind::output_is_source, output));
    }
    remux_plan plan;
    if (auto result = plan_remux(file, input, format, plan); !result.ok()) {
        return result;
    }
    io::replacement_file replacement;
    if (auto failure = replacement.create(output)) {
        return failed(std::move(*failure));
    }
    replacement_sink sink(replacement);
    auto result = write_remux(input, plan, sink, observer);
    if (!result.ok()) {
        // The writing knows the output only as a sink.
        if (result.failure->kind == outcomes::kind::cancelled ||
            result.failure->kind == outcomes::kind::ffmpeg_failed) {
            result.failure->path = output;
        }
        return result;
    }
    // The source written in place while it was copied or the copy flushed: the output would hold some
    // of its old bytes and some of its new.
    if (auto failure = replacement.commit(existing, [&input] { return input.unchanged_since_opened(); })) {
        return failed(std::move(*failure));
    }
    return result;
}

} // namespace media
