#pragma once

#include "check.h"
#include "picture_decoding.h"
#include "salvage.h"

#include "io/file_io.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// DPG files made from streams that are already encoded: mux (a video and an audio elementary stream)
// and rebuild (a DPG file's own streams under a header made right). The stream bytes are copied as
// they are, in one pass over the video stream: it is scanned for its pictures and GOP list while it
// is copied, and the header is written last. No questions are asked: velmux-cli and the window ask
// theirs before and tell the outcome after.
namespace streams {

struct mux_request {
    std::string video; // an MPEG-1 video elementary stream
    std::string audio; // an MPEG-1 Layer II audio stream
    std::string output;
    int version = 4;
    std::optional<double> fps;            // else the rate of the video's frame_rate_code
    std::optional<std::string> thumbnail; // an image for version 4; else the video's picture at a tenth
    bool overwrite = false;
    picture_decoding pictures; // for the thumbnail of version 4
};

struct rebuild_request {
    std::string input;
    std::string output;
    std::optional<int> version; // else the file's own (3 becomes 2, an unknown version 4)
    // The picture for a version 4 thumbnail; without it a version 4 file keeps its own.
    std::optional<picture_time> thumbnail_at;
    bool overwrite = false;
    std::optional<io::file_identity> expected; // the input must still be this file
    picture_decoding pictures;                 // for a thumbnail taken from the video
    // The rebuilt file replaces the input (`output` is not used), only once complete and only when the
    // input did not change meanwhile; otherwise the input keeps every byte. It keeps the input's owner,
    // group, extended attributes and ACL where it may, and a warning names what it could not keep.
    bool in_place = false;
    // In place: a file with other names (hard links) is refused, as they would keep the old bytes,
    // unless this allows it; a warning then says so.
    bool break_links = false;
};

struct making_outcome {
    // Empty when the file was written; else what failed, with what was kept.
    outcomes::status failure;
    // What the user should know about a file that was written all the same.
    std::vector<outcomes::outcome> warnings;

    // What the header said before (rebuild) and says now.
    int version_before = -1;
    std::int64_t frames_before = -1;
    int version = -1;
    std::int64_t frames_total = 0;
    bool thumbnail_kept = false; // a version 4 file's own thumbnail was written again
    // A cut copy rebuilt from the part that is there: what was kept, and what was lost ("PATH: 2,314 of
    // 4,320 pictures, ... are in the file; the rest of the copy is missing; ...").
    std::optional<salvage_facts> salvaged;
    outcomes::status salvage_note;

    bool ok() const { return !failure; }
};

// True for a finding of the check that rebuild writes anew: the GOP list (its place, size and entries),
// the frame count and a version 4 thumbnail. Sending a file to a card rebuilds it on the way for these.
bool mended_by_rebuild(const finding& f);

// The version a rebuild writes for a file of version `own` (its header's digit; -1 for none): `asked`,
// else the file's own where Velmux writes it; version 3 has version 2's layout, and an unknown version
// gets the newest.
int rebuilt_version(const std::optional<int>& asked, int own);

// The observer hears of the bytes of both streams copied, and can stop the work.
making_outcome mux_streams(const mux_request& request, const io::copy_observer& observer = {});
making_outcome rebuild_dpg(const rebuild_request& request, const io::copy_observer& observer = {});

} // namespace streams
