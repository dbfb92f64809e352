#include "words.h"

namespace outcomes {

std::string happened(const outcome& o)
{
    switch (o.kind) {
    case kind::cannot_open: return "could not be opened";
    case kind::not_regular_input: return "is not a regular file";
    case kind::cannot_read: return "could not be read";
    case kind::ended_early: return "ended before the stream did";
    case kind::changed_on_disk: return "has changed on disk since it was opened";
    case kind::cannot_create: return "could not be created";
    case kind::folder_missing: return "could not be written: its folder does not exist";
    case kind::cannot_write: return "could not be written";
    case kind::cannot_replace: return "could not be replaced";
    case kind::cannot_lock: return "could not be locked";
    case kind::not_regular_output: return "is not a regular file, so it cannot be replaced";
    case kind::write_protected: return "is write-protected or belongs to another user, so it was not replaced";
    case kind::existing_kept: return "already exists and was kept as it is";
    case kind::cancelled: return "was not written: the work was cancelled";
    // The one patch is the frame-rate correction of an extracted AVI stream.
    case kind::too_short_for_patch: return "is too short to hold the frame rate of a video stream header";
    }
    return "could not be used";
}

std::string reason_words(const outcome& o)
{
    switch (o.kind) {
    case kind::cannot_open:
    case kind::cannot_read:
    case kind::cannot_create:
    case kind::cannot_write:
    case kind::cannot_replace:
    case kind::cannot_lock: return o.reason ? o.reason.message() : std::string();
    default: return {};
    }
}

std::string what_happened(const outcome& o)
{
    const auto reason = reason_words(o);
    return reason.empty() ? happened(o) : happened(o) + ": " + reason;
}

std::string_view kept_words(kept what)
{
    switch (what) {
    case kept::unsaid: return {};
    case kept::nothing_written: return "nothing was written";
    case kept::patch_not_applied: return "the extracted file was kept as written, without the frame-rate correction";
    case kept::player_not_started: return "the player was not started";
    }
    return {};
}

std::string line(const outcome& o)
{
    auto text = o.path + ": " + what_happened(o);
    if (const auto kept = kept_words(o.kept); !kept.empty()) {
        text += "; " + std::string(kept);
    }
    return text;
}

} // namespace outcomes
