/*
 * Builds a DPG file from an audio range and a video range of source files, in the order header,
 * thumbnail, audio, video, GOP list. write_dpg checks the parts and opens the sources before it
 * creates the output, copies the streams, and commits with a last look at the sources. With
 * options.complete the GOP list and the thumbnail are settled after the video copy, so a
 * provisional header goes first and is overwritten at the end. An empty status means success
 * throughout.
 */
#include "writer.h"

#include "records.h"
#include "text_forms.h"

#include <cmath>
#include <limits>

namespace dpg {
namespace {

constexpr std::int64_t field_limit = std::numeric_limits<std::int32_t>::max();

bool fits(std::int64_t value)
{
    return value >= 0 && value <= field_limit;
}

using outcomes::not_written;

outcomes::outcome error_of(outcomes::kind kind, const std::string& path)
{
    return not_written(outcomes::failure(kind, path));
}

bool entries_fit(const std::vector<gop_entry>& entries)
{
    for (const auto& entry : entries) {
        if (!fits(entry.frame) || !fits(entry.offset)) {
            return false;
        }
    }
    return true;
}

// An open source whose range lies within it and which is still the file it was expected to be.
write_status open_source(const stream_source& source, outcomes::part part, io::input_file& file)
{
    if (!source.opened) {
        if (auto failure = file.open(source.path)) {
            return not_written(std::move(*failure));
        }
    }
    const auto& opened = source.opened ? *source.opened : file;
    // Identity comes before range, so a file replaced by a shorter one is reported as changed, not
    // as a bad range.
    if (!io::is_opened_file(opened.identity(), source.expected)) {
        return error_of(outcomes::kind::changed_on_disk, source.path);
    }
    if (!io::range_fits(source.range.offset, source.range.size, opened.size())) {
        return not_written(outcomes::outside_file(source.path, part, source.range.offset, source.range.size,
                                                  opened.size(), outcomes::work::unsaid));
    }
    return std::nullopt;
}

// Whether a source is still, at its path and in what was read of it, the file it was when it was
// opened: not written in place since, nor replaced by another file.
io::io_status check_unchanged(const io::input_file& file, bool& unchanged)
{
    unchanged = file.current_identity() == file.identity();
    if (unchanged && file.witnessing()) {
        if (auto failure = file.reads_unchanged(unchanged)) {
            return failure;
        }
    }
    // Last, as it is the quickest: the file at the path.
    unchanged = unchanged && io::path_identity(file.path()) == file.identity();
    return std::nullopt;
}

// What can be told of the parts without reading the streams.
write_status check_parts(const dpg_parts& parts, const std::string& output)
{
    const auto layout = layout_of(parts.version);
    // Encoding serves as a trial run whose bytes are dropped: it refuses what the header cannot
    // hold, which lets write_dpg dereference its later encodings without a test.
    if (!encode_dpg_header(header_values(parts)) || (layout.gop_list && !entries_fit(parts.gop_list))) {
        return error_of(outcomes::kind::too_large_for_dpg, output);
    }
    if (layout.thumbnail && parts.thumbnail.size() != thumbnail_size) {
        auto refused = error_of(outcomes::kind::thumbnail_size_wrong, output);
        refused.size = thumbnail_width;
        refused.total = thumbnail_height;
        return refused;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::int16_t> fps_field(double frames_per_second)
{
    // Rounded down to a 256th: 23.976 * 256 = 6137.86 is stored as 6137.
    const double scaled = std::floor(frames_per_second * 256.0);
    // Written as a negated comparison so that NaN is refused as well. The accepted rates run from
    // 1/256 to just under 128, since 128 * 256 = 32768 exceeds a signed 16-bit field.
    if (!(frames_per_second > 0) || scaled < 1 || scaled > std::numeric_limits<std::int16_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int16_t>(scaled);
}

std::optional<std::vector<std::uint8_t>> encode_dpg_header(const dpg_header_values& values)
{
    const auto layout = layout_of(values.version);
    if (!layout.writable) {
        return std::nullopt;
    }
    const auto audio_offset = static_cast<std::int64_t>(layout.data_start);
    // The entry count is compared with a quotient so that the multiplication below cannot
    // overflow.
    if (!fits(values.frames_total) || !fits(values.audio_size) || !fits(values.video_size) || values.gop_entries < 0 ||
        values.gop_entries > field_limit / static_cast<std::int64_t>(gop_entry_size)) {
        return std::nullopt;
    }
    // The streams lie back to back. In version 2 with 1000 bytes of audio and 5000 of video, audio
    // starts at 48, video at 1048 and the GOP list at 6048.
    const std::int64_t video_offset = audio_offset + values.audio_size;
    const std::int64_t gop_offset = video_offset + values.video_size;
    const std::int64_t gop_size = layout.gop_list ? values.gop_entries * std::int64_t{gop_entry_size} : 0;
    // The whole file, not only each field, stays within the fields' reach.
    if (!fits(gop_offset) || !fits(gop_offset + gop_size)) {
        return std::nullopt;
    }

    DPG_HEADER header;
    header.Magic = {'D', 'P', 'G'};
    header.Version = static_cast<char>('0' + values.version);
    header.FramesTotal = static_cast<std::int32_t>(values.frames_total);
    header.Fps = values.fps;
    header.AudioSampleRate = values.audio_sample_rate;
    header.AudioChannels = values.audio_channels;
    header.AudioStreamOffset = static_cast<std::int32_t>(audio_offset);
    header.AudioStreamSize = static_cast<std::int32_t>(values.audio_size);
    header.VideoStreamOffset = static_cast<std::int32_t>(video_offset);
    header.VideoStreamSize = static_cast<std::int32_t>(values.video_size);
    const auto main = encode(header);
    std::vector<std::uint8_t> bytes(main.begin(), main.end());
    const auto append = [&bytes](const auto& record) { bytes.insert(bytes.end(), record.begin(), record.end()); };
    // Version 0 adds nothing here, and version 3 was turned away as not writable. For version 4
    // the result ends with the tag, at 52 bytes, while audio_offset already counts the pixels that
    // the caller writes next.
    switch (values.version) {
    case 1: append(encode(DPG1_HEADER{written_pixel_format})); break;
    case 2:
    case 4:
        append(encode(DPG2_HEADER{static_cast<std::int32_t>(gop_offset), static_cast<std::int32_t>(gop_size),
                                  written_pixel_format}));
        if (layout.thumbnail) {
            append(encode(DPG4_THUMBNAIL_HEADER{thumbnail_tag}));
        }
        break;
    default: break;
    }
    return bytes;
}

// Sizes and the entry count are those of the parts at the time of the call, so the values must be
// built again once options.complete has filled the GOP list.
dpg_header_values header_values(const dpg_parts& parts)
{
    return {parts.version,
            parts.frames_total,
            parts.fps,
            parts.audio_sample_rate,
            parts.audio_channels,
            parts.audio.range.size,
            parts.video.range.size,
            static_cast<std::int64_t>(parts.gop_list.size())};
}

write_status write_dpg(const dpg_parts& given, const std::string& output, const write_options& options)
{
    const auto layout = layout_of(given.version);
    if (!layout.writable) {
        auto refused = error_of(outcomes::kind::version_not_written, output);
        refused.total = given.version;
        return refused;
    }
    // A copy that options.complete may fill. The layout stays that of given.version, so the
    // callback must leave the version and the stream ranges alone.
    dpg_parts parts = given;
    if (options.complete) {
        // Settled after the copy; until then the header holds what the sizes allow.
        parts.gop_list.clear();
        // Zeros of the final length pass check_parts and hold the place of the pixels in the file.
        parts.thumbnail.assign(layout.thumbnail ? thumbnail_size : 0, 0);
    }
    if (auto invalid = check_parts(parts, output)) {
        return invalid;
    }
    io::input_file own_audio;
    io::input_file own_video;
    if (auto failure = open_source(parts.audio, outcomes::part::audio_stream, own_audio)) {
        return failure;
    }
    if (auto failure = open_source(parts.video, outcomes::part::video_stream, own_video)) {
        return failure;
    }
    io::input_file& audio = parts.audio.opened ? *parts.audio.opened : own_audio;
    io::input_file& video = parts.video.opened ? *parts.video.opened : own_video;
    // Has to come before the copy, since check_unchanged later asks whether the reads still hold.
    // It concerns a source about to be replaced whose identity would not reveal a write in place.
    for (auto* source : {&audio, &video}) {
        if (options.replace_source && !source->identity_shows_writes()) {
            source->witness_reads();
        }
    }
    const bool audio_is_output = io::same_file(output, parts.audio.path);
    const bool video_is_output = io::same_file(output, parts.video.path);
    // Replacing needs both streams to come from the output file; without it, neither may.
    if (options.replace_source ? !(audio_is_output && video_is_output) : audio_is_output || video_is_output) {
        return error_of(outcomes::kind::output_is_source, output);
    }
    std::error_code error;
    // An early answer that spares the copy; commit is told to keep an existing file as well, for
    // one that appears meanwhile. symlink_status does not follow links, so a dangling link counts
    // as existing.
    if (!options.overwrite && !options.replace_source &&
        std::filesystem::exists(std::filesystem::symlink_status(io::to_fs_path(output), error))) {
        return outcomes::failure(outcomes::kind::existing_kept, output);
    }

    const std::int64_t audio_size = parts.audio.range.size;
    const std::int64_t total = audio_size + parts.video.range.size;
    io::copy_observer audio_progress;
    io::copy_observer video_progress;
    if (options.observer) {
        // Both copies report on one scale: with 1000 bytes of audio and 5000 of video, the video's
        // first 500 bytes show as 1500 of 6000.
        audio_progress = [&](std::int64_t done, std::int64_t) { return options.observer(done, total); };
        video_progress = [&](std::int64_t done, std::int64_t) { return options.observer(audio_size + done, total); };
    }
    io::replacement_file file;
    io::io_status failure = file.create(output);
    if (!failure && options.not_kept) {
        *options.not_kept = file.not_kept();
    }
    if (!failure) {
        failure = file.write(*encode_dpg_header(header_values(parts)));
    }
    if (!failure && layout.thumbnail) {
        failure = file.write(parts.thumbnail);
    }
    if (!failure) {
        failure = io::copy_range(audio, parts.audio.range.offset, audio_size, file, audio_progress);
    }
    if (!failure && !options.complete) {
        failure = io::copy_range(video, parts.video.range.offset, parts.video.range.size, file, video_progress);
    }
    if (!failure && options.complete) {
        gop_list_builder scan;
        // The scan sees the pieces as they are copied, which spares a second pass over the video.
        failure = io::copy_range_viewing(
            video, parts.video.range.offset, parts.video.range.size, file,
            [&scan](std::span<const std::uint8_t> piece) { scan.feed(piece); }, video_progress);
        if (!failure) {
            scan.finish();
            auto refused = options.complete(scan.facts(), parts);
            if (!refused) {
                // The earlier check saw an empty GOP list and a blank thumbnail, so the filled
                // parts are checked before they are written.
                refused = check_parts(parts, output);
            }
            if (refused) {
                // This return bypasses the common failure path at the end, so the output has to be
                // abandoned here.
                file.abandon();
                return refused;
            }
        }
    }
    if (!failure && layout.gop_list) {
        failure = file.write(encode_gop_list(parts.gop_list));
    }
    if (!failure && options.complete) {
        // The header and the thumbnail were written before the scan could tell what they hold.
        auto front = *encode_dpg_header(header_values(parts));
        if (layout.thumbnail) {
            front.insert(front.end(), parts.thumbnail.begin(), parts.thumbnail.end());
        }
        // The header's length depends on the version alone, so these bytes cover the provisional
        // ones exactly and end where the audio starts.
        failure = file.write_at(0, front);
    }
    // Passed to commit instead of being called here; a source that changed during the copy then
    // fails the write like any other error.
    const auto last_check = [&]() -> io::io_status {
        // One file for both streams is looked at once.
        const std::vector<const io::input_file*> sources = &audio == &video
                                                               ? std::vector<const io::input_file*>{&audio}
                                                               : std::vector<const io::input_file*>{&audio, &video};
        for (const auto* source : sources) {
            bool unchanged = true;
            if (auto status = check_unchanged(*source, unchanged)) {
                return status;
            }
            if (!unchanged) {
                return outcomes::failure(outcomes::kind::changed_on_disk, source->path());
            }
        }
        return std::nullopt;
    };
    if (!failure) {
        failure = file.commit(options.overwrite || options.replace_source ? io::existing_file::replace
                                                                          : io::existing_file::keep,
                              last_check);
    }
    if (failure) {
        file.abandon();
        return not_written(std::move(*failure));
    }
    return std::nullopt;
}

} // namespace dpg
