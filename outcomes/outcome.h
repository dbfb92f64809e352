#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

// What was done to a file or what failed on it, as the core reports it: a kind, never a text. The
// words are outcomes/words.h's, laid out once by each front end: velmux-cli as one line on standard
// error, the window as its message box (flow/), the library window as a row's line.
namespace outcomes {

// The numbers and texts an outcome carries are named beside each kind.
enum class kind {
    // Reading a file.
    cannot_open,       // reason
    not_regular_input, // a pipe, a device: nothing to read a length from
    cannot_read,       // reason
    ended_early,       // the file ended before the range being read did
    changed_on_disk,   // the file is no longer the one that was opened: written, replaced or moved
    // Writing a file.
    cannot_create,      // reason
    folder_missing,     // the output's folder does not exist
    cannot_write,       // reason
    cannot_replace,     // reason
    cannot_lock,        // reason
    not_regular_output, // a pipe, a device or a folder at the output's path
    write_protected,    // the user may not write the file the output would replace
    existing_kept,      // a file at the output's path, which replacing was not asked for
    output_is_source,   // the output would replace a file the work reads
    cancelled,          // the user stopped the work
    in_use,             // another command of the window is working on the file
    too_short_for_patch,
    // A card's folder.
    not_a_folder,   // reason
    cannot_measure, // reason: the volume's space could not be read
    cannot_flush,   // reason: what was written could not be flushed to the card
    // What a DPG file holds.
    not_dpg,             // the first bytes are not "DPG" and a version digit
    short_header,        // total: the header's size, inside which the file ends
    stream_outside_file, // part, offset, size, total: the file's size; work: what was refused
    refused,             // detail: the shared rule's sentence of the fault; work: what was refused
    // Version 4's thumbnail, when there is none to read.
    no_thumbnail,          // the version has none
    thumbnail_tag_missing, // offset: where the tag lies; total: the file's size, which ends before it
    thumbnail_tag_unknown, // detail: the tag's bytes
    thumbnail_cut_short,   // offset, size: the thumbnail's; total: the file's size
    thumbnail_not_png,     // an output named otherwise than .png
    // The streams mux and rebuild copy.
    not_mpeg1_video,     // the stream does not begin with a sequence header
    no_pictures,         // its video stream holds no picture
    not_layer2_audio,    // the stream does not begin with a Layer II frame header
    not_mpeg1_audio,     // total: the sample rate of the MPEG-2 Layer II audio it holds
    no_frame_rate,       // total: the frame_rate_code of the sequence header, which names no rate
    picture_failed,      // detail: what FFmpeg could not do with the picture asked for
    thumbnail_past_end,  // seconds: the source's length; at: the time asked for
    linked_elsewhere,    // total: its other names (hard links), which would keep the old bytes
    no_video_header,     // its video stream does not begin with an AVI header block
    output_taken,        // other: the output, which another file of the run writes too (`detail` names it)
    output_is_run_input, // other: the output, which is an input of the run
    // What a conversion reads, where FFmpeg's libraries tell why not; `detail` is their words.
    already_dpg,      // a DPG file, whose sound FFmpeg cannot read
    media_unreadable, // detail: what FFmpeg could not read, and its reason
    no_video_stream,
    track_missing,    // detail: the track asked for, which there is not or which cannot be burned in
    ffmpeg_refused,   // detail: the stage that failed and FFmpeg's reason
    settings_refused, // detail: what is wrong with the settings for this input
    // Writing another container.
    unknown_container, // an output named for no container the remux writes
    ffmpeg_failed,     // detail: FFmpeg's own text of what it refused
    // Writing a DPG file.
    version_not_written,  // total: the version asked for
    too_large_for_dpg,    // a count, an offset or a size beyond the header's 32-bit fields
    thumbnail_size_wrong, // size and total: the width and height a thumbnail has
    // Done, with what the user should know about the file written.
    version_unknown,      // total: the version byte read; size: the version written instead
    warning,              // detail: the check's or the remux's sentence about what was written
    black_thumbnail,      // detail: why no picture could be had for it
    links_keep_old_bytes, // total: the file's other names (hard links)
    attributes_lost,      // items: what the file it replaces had and it could not be given ("owner", "ACL")
    salvaged,             // detail: what of a cut copy is there; other: what holds it now, empty in place
    framerate_corrected,  // seconds: the stream's rate before; total: the DPG header's rate it has now
};

// What is left as it was after a failure, said after what happened.
enum class kept {
    unsaid,             // nothing to say: the work writes nothing, or the words say it
    nothing_written,    // no output was put in place
    nothing_for_this,   // in a batch: nothing for this file, while the others go on
    left_as_it_was,     // a file rebuilt in place
    patch_not_applied,  // the extracted file, without the frame-rate correction
    player_not_started, // the preview
};

// What the file was to be used for, in a refusal: "cannot be remuxed".
enum class work { unsaid, extract, remux, rebuild, mux, play };

// A part of a DPG file.
enum class part { audio_stream, video_stream, video_header, gop_list };

struct outcome {
    outcomes::kind kind = kind::cannot_open;
    std::string path;       // the file it is about
    std::error_code reason; // the system's reason, where there is one
    outcomes::kept kept = kept::unsaid;
    outcomes::work work = work::unsaid;
    outcomes::part part = part::audio_stream;
    std::int64_t offset = 0;
    std::int64_t size = 0;
    std::int64_t total = 0;
    double seconds = 0;
    double at = 0;
    std::string detail;
    std::string other; // a second file
    std::vector<std::string> items;
};

// Empty when the work succeeded.
using status = std::optional<outcome>;

// The failure of a file operation: what failed, on which file, and the system's reason.
inline outcome failure(kind what, std::string path, std::error_code reason = {})
{
    outcome o;
    o.kind = what;
    o.path = std::move(path);
    o.reason = reason;
    return o;
}

// A failure of work that was to write a file: nothing was written, said unless the words say what was
// kept (a file kept at the output's path, a cancelled work) or what was kept is said already.
outcome not_written(outcome o);

// A failure met while opening the input of work that was to write: a file that does not open or holds
// no DPG file is told as every command tells it, without what was kept; anything else as not_written.
outcome input_refused(outcome o);

// The same failure with what was kept said after it.
inline outcome with_kept(outcome o, kept what)
{
    o.kept = what;
    return o;
}

// A part of the file at `path` that its header puts outside it.
outcome outside_file(std::string path, part which, std::int64_t offset, std::int64_t size, std::int64_t file_size,
                     work refused);

// A fault of the file that stops `refused`, in the shared rule's sentence (streams/stream_rules.h).
outcome refusal(std::string path, work refused, std::string sentence);

// The refusal of `source`, whose `output` an earlier input of the same run, `first`, writes: nothing is
// written for it, while the others go on.
outcome output_taken(std::string source, std::string output, std::string first);

// True for a fault of what an input holds (exit code 2 of velmux-cli); false for a failure of the
// file system, of an output, or of the user's own choice (exit code 3).
bool is_input_fault(kind what);

} // namespace outcomes
