#pragma once

#include "dpg_file.h"
#include "gop_list.h"
#include "io/file_io.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Writing a DPG file from its parts: the header of version 0, 1, 2 or 4, the thumbnail (version 4),
// the audio stream and the video stream copied byte for byte from ranges of files, and the GOP list
// (versions 2 and 4). In the file they follow one another in that order, with no gaps.
namespace dpg {

// A DPG header's Fps field: frames per second times 256, truncated (24 gives 6144, 30000/1001 gives
// 7672, 12.5 gives 3200); nothing for a rate that is not positive or does not fit the field.
std::optional<std::int16_t> fps_field(double frames_per_second);

// What the header says. The offsets follow from the version and the sizes.
struct dpg_header_values {
    int version = 4;
    std::int64_t frames_total = 0;
    std::int16_t fps = 0; // fps_field
    std::int32_t audio_sample_rate = 32000;
    std::int32_t audio_channels = 0; // 0: MPEG-1 Layer II, which carries its own channel count
    std::int64_t audio_size = 0;
    std::int64_t video_size = 0;
    std::int64_t gop_entries = 0; // versions 2 and 4
};

// The header's bytes, up to where the thumbnail (version 4) or the audio stream begins: 36, 40, 48 or
// 52 bytes for versions 0, 1, 2 and 4. Nothing for a version Velmux does not write (3 among them) or
// when a count, an offset or a size would not fit in its signed 32-bit field.
std::optional<std::vector<std::uint8_t>> encode_dpg_header(const dpg_header_values& values);

// A byte range of a file. With `expected`, the file must still be that file when it is copied. With
// `opened`, the file the caller has open already at `path` is read, and not opened again.
struct stream_source {
    std::string path;
    byte_range range;
    std::optional<io::file_identity> expected;
    io::input_file* opened = nullptr;
};

struct dpg_parts {
    int version = 4;
    std::int64_t frames_total = 0;
    std::int16_t fps = 0;
    std::int32_t audio_sample_rate = 32000;
    std::int32_t audio_channels = 0;
    stream_source audio;
    stream_source video;
    std::vector<gop_entry> gop_list;     // written for versions 2 and 4, ignored otherwise
    std::vector<std::uint8_t> thumbnail; // packed, thumbnail_size bytes; version 4 only
};

dpg_header_values header_values(const dpg_parts& parts);

// Empty when the file was written; else what failed, with nothing written: a version Velmux does not
// write (version_not_written), a count, offset or size beyond the header's fields (too_large_for_dpg), a
// version 4 file without a whole thumbnail (thumbnail_size_wrong), a stream's range outside its file
// (stream_outside_file), an output that is one of the sources (output_is_source), an output that exists
// and may not be replaced (existing_kept), a source that is no longer the file expected
// (changed_on_disk), a copy its observer stopped (cancelled), complete_parts' refusal of the video
// stream, or a file that could not be read or written.
using write_status = outcomes::status;

// Settles what only the whole video stream tells, from the facts of the scan made while it was
// copied: FramesTotal, the GOP list and the thumbnail of `parts`; or refuses the stream.
using complete_parts = std::function<write_status(const video_stream_facts& facts, dpg_parts& parts)>;

struct write_options {
    bool overwrite = false;     // replace an existing output
    io::copy_observer observer; // progress and cancel, over the bytes of both streams
    // When set, the video stream is scanned while it is copied (copy_range_viewing), in one pass, and
    // the header, the thumbnail and the GOP list are written once `complete` has settled them.
    complete_parts complete;
    // The output is the file both streams come from, which the new file replaces: only when neither
    // source changed, at its path or in place, while it was copied (changed_on_disk otherwise). The
    // last look is taken once the new file is on the disk, right before it takes the old one's place:
    // the identity, and where that cannot show a write of the same size, every range read again.
    bool replace_source = false;
    // When set, receives what an existing output had that the new file could not be given
    // (replacement_file::not_kept).
    std::vector<std::string>* not_kept = nullptr;
};

// Writes the DPG file at `output` through a replacement_file: complete, or not at all, and never over
// one of its sources. The streams travel through the kernel's copy where it can, else a buffer of
// copy_buffer_size; memory does not grow with the streams.
write_status write_dpg(const dpg_parts& parts, const std::string& output, const write_options& options);

} // namespace dpg
