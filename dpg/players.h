#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The players that play DPG files on the console, and what each of them keeps up with: which versions
// it reads, the highest video bitrate and frame rate it shows without stalling or locking up, and what
// a conversion made for it takes by default. Every command that makes, checks or sends a file for a
// player reads its limits from this one table.
namespace dpg {

// The console's screen shows at most this many pictures a second, whichever player runs on it.
inline constexpr double console_max_fps = 24.0;

enum class player_id { moonshell2, moonshell1, other };

struct player_profile {
    player_id id;
    std::string_view name;        // as users and the command line name it, matched in any case
    std::string_view description; // one line for a list of choices
    // The DPG versions (0 to 4) the player reads.
    unsigned versions_played; // bit N set: version N plays
    int max_video_kbps;       // over any one second of the video, not only on average
    double max_fps;
    // What a conversion for this player writes unless told otherwise.
    int default_version;
    int default_video_kbps;
    // The folder at a card's root that tells this player is on it; empty when nothing tells.
    std::string_view card_folder;

    // The highest average video bitrate a conversion for it asks of the encoder: the rest of the limit
    // is the room the encoder's buffer keeps for the pictures that need more (an I picture, a cut), so
    // that no second goes above the limit.
    int highest_average_kbps() const { return max_video_kbps * 5 / 6; }
    // Its limit as bytes of a second's pictures (pictures_in_a_second).
    std::int64_t max_video_bytes_per_second() const { return std::int64_t{max_video_kbps} * 1000 / 8; }

    bool plays_version(int version) const
    {
        return version >= 0 && version <= 9 && (versions_played >> version & 1u) != 0;
    }
};

// "Over any second" as the limits count it: any run of this many consecutive pictures of the stream,
// at `fps` pictures a second, in the order the player reads them; 0 without a rate.
std::int64_t pictures_in_a_second(double fps);

// Every player, the default first.
std::span<const player_profile> player_profiles();
const player_profile& default_player();
const player_profile& player(player_id id);
// The player of this name, in any case ("moonshell 1", "MOONSHELL 2"); nullopt for an unknown name.
std::optional<player_id> find_player(std::string_view name);
// The players' names as a list for a message: "Moonshell 2", "Moonshell 1" or "Other players".
std::string player_names();

// The player a card carries, told by the folders at its root (`moonshl2/` before `moonshl/`, compared
// in any case as FAT does); nullopt when no folder tells.
std::optional<player_id> player_of_card(std::span<const std::string> root_folders);

} // namespace dpg
