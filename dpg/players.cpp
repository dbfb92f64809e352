#include "players.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <initializer_list>

namespace dpg {

namespace {

constexpr unsigned versions(std::initializer_list<int> list)
{
    unsigned bits = 0;
    for (int version : list) {
        bits |= 1u << version;
    }
    return bits;
}

// Moonshell 2.10 is reported to play about 460 kbit/s; Moonshell 1.x and the 2.00 betas lock up above
// about 192 kbit/s and read no version 4 file.
// Players other than Moonshell are safest with the plain header of version 0 and Moonshell 1's rate.
constexpr std::array profiles{
    player_profile{player_id::moonshell2, "Moonshell 2", "Moonshell 2.x (version 4 files, up to 460 kbit/s)",
                   versions({0, 1, 2, 3, 4}), 460, console_max_fps, 4, 256, "moonshl2"},
    player_profile{player_id::moonshell1, "Moonshell 1",
                   "Moonshell 1.x and the 2.00 betas (version 2 files, up to 192 kbit/s)", versions({0, 1, 2, 3}), 192,
                   console_max_fps, 2, 160, "moonshl"},
    player_profile{player_id::other, "Other players", "Other players (version 0 files, up to 192 kbit/s)",
                   versions({0}), 192, console_max_fps, 0, 160, ""},
};

bool same_in_any_case(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

} // namespace

std::int64_t pictures_in_a_second(double fps)
{
    // A rate a thousandth above a whole number (what a header's Fps/256 gives for 24) stays that number.
    return fps > 0 ? static_cast<std::int64_t>(std::ceil(fps - 0.001)) : 0;
}

std::span<const player_profile> player_profiles()
{
    return profiles;
}

const player_profile& default_player()
{
    return profiles.front();
}

const player_profile& player(player_id id)
{
    return *std::find_if(profiles.begin(), profiles.end(), [id](const player_profile& p) { return p.id == id; });
}

std::optional<player_id> find_player(std::string_view name)
{
    for (const player_profile& profile : profiles) {
        if (same_in_any_case(profile.name, name)) {
            return profile.id;
        }
    }
    return std::nullopt;
}

std::string player_names()
{
    std::string names;
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        if (i != 0) {
            names += i + 1 == profiles.size() ? " or " : ", ";
        }
        names += '"';
        names += profiles[i].name;
        names += '"';
    }
    return names;
}

std::optional<player_id> player_of_card(std::span<const std::string> root_folders)
{
    for (const player_profile& profile : profiles) {
        if (profile.card_folder.empty()) {
            continue;
        }
        bool found = std::any_of(root_folders.begin(), root_folders.end(), [&](const std::string& folder) {
            return same_in_any_case(folder, profile.card_folder);
        });
        if (found) {
            return profile.id;
        }
    }
    return std::nullopt;
}

} // namespace dpg
