#pragma once

#include "cards.h"
#include "file_names.h"

#include "dpg/conversion_plan.h"
#include "dpg/dpg_file.h"
#include "dpg/players.h"
#include "streams/check.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// What a send to a card will do, decided before anything is written: for each input whether it is
// copied as it is, rebuilt or converted on the way, or refused and why; the name it gets on the card;
// its size; and whether everything fits the card.
namespace card {

// What a conversion for a card's player is asked for. Everything else comes from the player's profile.
struct conversion_settings {
    dpg::player_id player = dpg::default_player().id;
    std::optional<int> video_kbps;            // else the profile's
    std::optional<std::int64_t> target_bytes; // the size to land in (within 3 % under), in place of a bitrate
    int threads = 0;                          // the cores one conversion may keep busy; 0: all there are
};

// What converting one input would write, as the converter tells it before converting.
struct conversion_estimate {
    std::string error;          // empty when the input can be converted; else one line without its path
    double seconds = 0;         // the length of what would be written
    std::int64_t bytes = 0;     // the DPG file's expected size
    int version = 0;            // the DPG version written
    int video_kbps = 0;         // the video bitrate used
    dpg::planned_output output; // what a size plan (dpg::plan_size) needs to know of it
};

// What a send's rule of the check, the player and the card decide for one input.
enum class send_action {
    copy,    // a DPG file the card's player plays: copied byte for byte
    rebuild, // a DPG file written anew on the way (what rebuild mends, or a version the player does not play)
    convert, // any other video, converted for the player on the way
    refuse,  // not sent; `refusal` says why
};

enum class refusal {
    none,
    unreadable,           // the input cannot be read; `error`
    check_error,          // the check found an error that rebuild does not mend; `sentence` is the check's
    version_not_played,   // the player reads no file of this version; a rebuild to `version` would do it
    bitrate_above_player, // its video needs more than the player keeps up with
    cannot_convert,       // not a DPG file and not a video the conversion opens (`sentence`), or no converter
    too_large_for_fat,    // more than a FAT file holds
    kept_existing,        // another file has its name on the card and replacing was not asked for
};

struct send_item {
    std::string input;
    std::string name;                // the file's name on the card
    std::vector<name_fault> renamed; // why the name differs from the one the input gives
    int number = 0;                  // > 1: " (N)" was added, since another input has the same name
    send_action action = send_action::refuse;
    refusal refused = refusal::none;
    std::string sentence;                     // the check's sentence or the conversion's reason, for a refusal
    io::io_status error;                      // with refusal::unreadable
    std::vector<std::string> notes;           // the check's warnings on a file sent all the same
    int version = -1;                         // the DPG version on the card
    int video_kbps = 0;                       // of a conversion
    std::optional<std::int64_t> target_bytes; // of a conversion fitted to the card: its share
    double seconds = 0;                       // its length: a conversion's output's, a DPG file's by its header
    std::int64_t bytes = 0;                   // on the card: exact for a copy, expected for a rebuild or conversion
    bool already_there = false;               // a copy whose bytes are on the card under its name already
    bool replaces = false;                    // a different file of its name is on the card, and is replaced
    bool fits = true;                         // within the card's free space, counting the items before it

    bool sent() const { return action != send_action::refuse && !already_there; }
};

struct send_plan {
    card_info target;   // the card: its volume, space and player
    std::string folder; // where on the card the files go
    std::vector<send_item> items;
    std::int64_t bytes_needed = 0; // what the files to be written take on the card, in whole clusters
    std::int64_t bytes_free = 0;
    // With fitting asked: the space kept free, the one video bitrate of the conversions, whether that is
    // the player's highest (the card has more room than they need), and why they cannot fit at all.
    std::int64_t fit_margin = 0;
    int fit_video_kbps = 0;
    bool fit_at_player_limit = false;
    std::string fit_refusal;

    // On a volume that tells no space, what fits is learnt by writing: a full card stops the send with
    // every file before it whole.
    bool fits() const { return fit_refusal.empty() && (!target.where.space_told() || bytes_needed <= bytes_free); }
};

// What a conversion for `settings` writes of `output_seconds` at `output_fps`: the player's version and
// video bitrate (unless another is asked for), and its size at that bitrate with the room the encoder's
// rate control may take above it. The estimators of every front end land here, so that they agree.
conversion_estimate expected_conversion(double output_seconds, double output_fps, const conversion_settings& settings);

// The conversion as the plan and the run see it; a build without FFmpeg has none (both empty).
struct conversion_estimator {
    std::function<conversion_estimate(const std::string& input, const conversion_settings& settings)> estimate;
};

struct plan_request {
    std::vector<std::string> inputs;
    std::string folder;                   // a folder on the card
    std::optional<dpg::player_id> player; // else the card's
    bool rebuild_for_player = false;      // a DPG file of a version the player does not play is rebuilt to one it does
    bool replace = false;                 // a different file of the same name on the card is replaced
    std::optional<int> video_kbps;        // for the conversions, else the profile's
    // The conversions' one video bitrate chosen so that everything fits the card's free space less
    // fit_margin(), within the player's limits.
    bool fit = false;
};

// The space a fitted send leaves free on a card with `free_bytes` free: 1 %, and at least 256 KiB,
// for the folder entries the files add and what the encoder's rate control may land beside its aim.
std::int64_t fit_margin(std::int64_t free_bytes);

// The largest file FAT holds: 4 GiB less one byte.
inline constexpr std::int64_t fat_max_file_bytes = 4294967295;

// True for a file system whose files are limited to fat_max_file_bytes.
bool is_fat(const std::string& file_system);

// Looks at every input (the check of a DPG file, the converter's estimate of any other) and at the
// card. An error only when the folder is not on a volume that can be read.
io::io_status plan_send(const plan_request& request, const conversion_estimator& conversions, send_plan& plan);

// What a send of this DPG file to `player` does, from the check's findings alone: the rule that the plan
// applies to each DPG file.
struct dpg_judgement {
    send_action action = send_action::copy;
    refusal refused = refusal::none;
    std::string sentence;
    std::vector<std::string> notes;
    int version = -1; // written
};
// The check's findings on a DPG file, judged for the card's player (streams::check_file).
struct checked_dpg {
    int version = 0;
    std::vector<std::string> error_sentences; // not mended by rebuild, in the check's order
    std::vector<std::string> warnings;        // not mended by rebuild, nor about the player
    bool rebuild_mends = false;               // a finding that rebuild writes anew
    std::string version_sentence;             // the check's, when the player does not play the version
    std::string bitrate_sentence;             // the check's, when a second of video is above the player's limit
};
checked_dpg checked_for_player(const dpg::dpg_file& file, const std::vector<streams::finding>& findings);
dpg_judgement judge_dpg(const checked_dpg& file, const dpg::player_profile& player, bool rebuild_for_player);

} // namespace card
