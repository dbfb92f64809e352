#pragma once

#include "udisks.h"
#include "volume.h"

#include "dpg/players.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

// The cards a user can send videos to: the removable volumes UDisks2 has mounted, any folder the user
// picks as a card (a reader UDisks2 does not see, a Windows drive, a folder used as a card), and on
// Windows the removable drives. For each: where it is, its space, and the player it carries.
namespace card {

// Where a card's player came from.
enum class player_source {
    folder,  // a folder at the card's root tells it (the profile's card_folder: moonshl2/, moonshl/)
    chosen,  // the user set it for this volume, or for this run (--player)
    fallback // nothing tells: the default player
};
std::string_view player_source_name(player_source source);

// The players the user set, by the volume's file system UUID (its serial number on FAT).
using player_choices = std::map<std::string, dpg::player_id>;

struct card_info {
    volume where;      // mount point, file system, space
    std::string label; // the volume's label; the mount point's folder name when it has none
    std::string uuid;  // the file system's UUID; empty when nothing tells it
    dpg::player_id player = dpg::default_player().id;
    player_source player_from = player_source::fallback;
    // The UDisks2 objects of its file system and drive; empty for a folder picked as a card.
    std::string block_object;
    std::string drive_object;
    bool can_power_off = false;

    // UDisks2 can unmount it: eject is offered.
    bool ejectable() const { return !block_object.empty(); }
};

// The player of a card: `chosen` when given, else the user's choice for its UUID, else its root folders,
// else the default player.
void settle_player(card_info& info, const player_choices& choices, std::optional<dpg::player_id> chosen = {});

// The card UDisks2 shows, measured where it is mounted; an error when its mount point cannot be read.
io::io_status describe_udisks_card(const udisks_card& found, const player_choices& choices, card_info& info);

// The volume that holds `folder` as a card; with UDisks2's objects, what they tell of it (label, UUID,
// drive). An error when the folder cannot be read.
io::io_status describe_folder_card(const std::string& folder, const udisks_objects* objects,
                                   const player_choices& choices, card_info& info);

// Every card of UDisks2's objects that can be measured, and why the others could not.
struct card_list {
    std::vector<card_info> cards;
    std::vector<outcomes::outcome> unreadable;
};
card_list cards_of(const udisks_objects& objects, const player_choices& choices);

// The removable drives of a system without UDisks2 (Windows: GetDriveType's DRIVE_REMOVABLE, each with
// a volume in it); none elsewhere.
card_list removable_drives(const player_choices& choices);

} // namespace card
