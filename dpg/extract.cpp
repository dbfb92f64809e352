/*
 * Copies parts of a DPG file, or its decoded video header block, into new files, and names and
 * adjusts those outputs. Each extraction first makes sure the source is the expected file, then
 * lets check_output refuse a bad target, and only then has write_output create, fill and commit a
 * replacement_file. A caller can then pass the header's rate through compare_framerates and, if it
 * differs, have correct_framerate patch the extracted AVI file in place.
 */
#include "extract.h"

#include "byte_order.h"
#include "file_title.h"
#include "text_forms.h"

#include <array>

namespace dpg {
namespace {

using outcomes::not_written;

outcomes::outcome error_of(outcomes::kind kind, const std::string& path)
{
    return not_written(outcomes::failure(kind, path));
}

// Refusals that hold whatever the output's content: the DPG file itself, or an existing file that
// may not be replaced.
extract_status check_output(const std::string& source, const std::string& output, const extract_options& options)
{
    // Tested before the overwrite option, so that permission to replace files never extends to the
    // DPG file itself.
    if (io::same_file(output, source)) {
        return error_of(outcomes::kind::output_is_source, output);
    }
    std::error_code error;
    // symlink_status does not follow links, so a link whose target is gone still counts as an
    // existing output. The error argument keeps a failed lookup from throwing. This is the early
    // answer; an output that appears later is dealt with by commit.
    if (!options.overwrite && std::filesystem::exists(std::filesystem::symlink_status(io::to_fs_path(output), error))) {
        return outcomes::failure(outcomes::kind::existing_kept, output);
    }
    return std::nullopt;
}

// `source`, when given, is the file the output is copied from: written in place while it was copied
// (or while the copy was flushed), the output may hold some of its old bytes and some of its new.
extract_status write_output(const std::string& output, const extract_options& options,
                            const std::function<io::io_status(io::replacement_file&)>& fill,
                            const io::input_file* source = nullptr)
{
    io::replacement_file file;
    io::io_status failure = file.create(output);
    // Each step runs only if the one before succeeded, so an output that was not filled completely
    // is never committed.
    if (!failure) {
        failure = fill(file);
    }
    if (!failure) {
        // The mode repeats the overwrite choice at the moment of replacement, since another
        // program may have created the output after check_output looked.
        failure = file.commit(options.overwrite ? io::existing_file::replace : io::existing_file::keep,
                              [source]() -> io::io_status {
                                  return source != nullptr ? source->unchanged_since_opened() : std::nullopt;
                              });
    }
    if (failure) {
        // Reached from a failed create as well as from a failed fill or commit, so abandon has to
        // cope with a replacement that never came to be.
        file.abandon();
        return not_written(std::move(*failure));
    }
    return std::nullopt;
}

} // namespace

extract_status extract_range(const std::string& source, const std::optional<io::file_identity>& expected,
                             outcomes::part part, byte_range range, const std::string& output,
                             const extract_options& options)
{
    io::input_file file;
    if (auto failure = file.open(source)) {
        return not_written(std::move(*failure));
    }
    // Compares the identity of the open file, not of the path: the file that passes is the very
    // one copied below, even if the path is given to another file meanwhile.
    if (!io::is_opened_file(file.identity(), expected)) {
        return error_of(outcomes::kind::changed_on_disk, source);
    }
    return extract_range(file, part, range, output, options);
}

extract_status extract_range(io::input_file& source, outcomes::part part, byte_range range, const std::string& output,
                             const extract_options& options)
{
    // Comes first because the offsets are raw header values; a range outside the file is refused
    // before the output path is even looked at.
    if (!io::range_fits(range.offset, range.size, source.size())) {
        return not_written(outcomes::outside_file(source.path(), part, range.offset, range.size, source.size(),
                                                  outcomes::work::extract));
    }
    if (auto refused = check_output(source.path(), output, options)) {
        return refused;
    }
    // The file may have stayed open through dialogs: one written in place meanwhile (new bytes, a later
    // time) is not the file whose header was read.
    if (auto changed = source.unchanged_since_opened()) {
        return not_written(std::move(*changed));
    }
    // The lambda may capture by reference because write_output calls it before returning. Passing
    // source as well makes the commit repeat the check above, this time for changes made during
    // the copy.
    return write_output(
        output, options,
        [&](io::replacement_file& out) {
            return io::copy_range(source, range.offset, range.size, out, options.observer);
        },
        &source);
}

extract_status extract_stream(const dpg_file& file, stream_kind stream, const std::string& output,
                              const extract_options& options)
{
    // The identity recorded at opening goes along, because the header's offsets mean nothing in a
    // file that has since taken the same path.
    return extract_range(file.path, file.identity,
                         stream == stream_kind::audio ? outcomes::part::audio_stream : outcomes::part::video_stream,
                         stream_range(file.header, stream), output, options);
}

extract_status export_video_header(const AVI_MAIN_HEADER& main, const AVI_STREAM_HEADER& stream,
                                   const std::string& source, const std::optional<io::file_identity>& expected,
                                   const std::string& output, const extract_options& options)
{
    // The source is opened for the identity check alone; the output's bytes come from the records.
    // Without an expected identity it is not opened at all, though its path still serves to refuse
    // an output that is the source.
    if (expected) {
        io::input_file file;
        if (auto failure = file.open(source)) {
            return not_written(std::move(*failure));
        }
        if (!io::is_opened_file(file.identity(), expected)) {
            return error_of(outcomes::kind::changed_on_disk, source);
        }
    }
    if (auto refused = check_output(source, output, options)) {
        return refused;
    }
    const auto main_bytes = encode(main);
    const auto stream_bytes = encode(stream);
    // No source is passed on, since nothing is copied from one that could change during the
    // writing. The second record is written only if the first one was.
    return write_output(output, options, [&](io::replacement_file& out) {
        auto failure = out.write(main_bytes);
        return failure ? failure : out.write(stream_bytes);
    });
}

std::string video_stream_extension(char version, video_format format)
{
    // Decided before the format is looked at, so a version "4" stream that begins with "RIFF" is
    // still named "mpg".
    if (version_value(version) == 4) {
        return "mpg";
    }
    switch (format) {
    case video_format::riff_avi: return "avi";
    case video_format::mpeg1: return "m1v";
    case video_format::unknown: break;
    }
    return "bin";
}

std::string video_output_suffix(char version, video_format format)
{
    return "_VideoStream." + video_stream_extension(version, format);
}

std::string audio_output_name(const std::string& title)
{
    // "movie.dpg" becomes "movie_AudioStream.mp2".
    return default_output_name(title, std::string(audio_output_suffix));
}

std::string video_output_name(const std::string& title, char version, video_format format)
{
    return default_output_name(title, video_output_suffix(version, format));
}

framerate_comparison compare_framerates(std::int16_t video_header_kind, const AVI_STREAM_HEADER& stream,
                                        std::int16_t fps)
{
    framerate_comparison result;
    // Filled in before the early return, so the DPG rate can be shown even when there is nothing
    // to compare.
    result.dpg_rate = dpg_whole_frame_rate(fps);
    // A Scale of 0 has no stream frame rate, and a negative DPG rate is no rate to write.
    if (video_header_kind != 1 || stream.Scale == 0 || fps < 0) {
        return result;
    }
    result.stream_rate = static_cast<double>(stream.Rate) / static_cast<double>(stream.Scale);
    // An exact comparison suits whole rates: 60 / 2 equals 30, while 24000 / 1001, about 23.976,
    // differs from 24.
    result.differs = result.stream_rate != static_cast<double>(result.dpg_rate);
    return result;
}

io::io_status correct_framerate(const std::string& path, std::int16_t fps)
{
    // Scale and Rate lie side by side: one write of 8 bytes.
    std::array<std::uint8_t, 8> bytes{};
    // With a Scale of 1 the Rate is the frame rate itself: 24 gives the bytes 01 00 00 00 18 00 00
    // 00. The sign of fps is not checked here; compare_framerates reports no difference for a
    // negative one, so callers should act on its answer.
    write_le32(bytes, 0, 1);
    write_le32(bytes, 4, static_cast<std::uint32_t>(dpg_whole_frame_rate(fps)));
    // The single write holds only while Rate directly follows Scale; a changed record layout stops
    // the build here instead of overwriting other fields.
    static_assert(rate_offset == scale_offset + 4);
    return io::patch_file(path, static_cast<std::int64_t>(scale_offset), bytes);
}

} // namespace dpg
