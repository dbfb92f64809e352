/*
 * Turns mounted volumes into card descriptions and settles which player each one is for. A
 * description starts from what volume_of measures at the mount point, is then overlaid with what
 * UDisks2 knows of the block and drive, and ends with the player, which needs the uuid and mount
 * point already filled in. The two list builders sort their results into described cards and
 * errors, so one unreadable volume doesn't hide the others.
 */
#include "cards.h"

#include "io/file_io.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace card {
namespace {

// A path that ends in a separator has an empty last component, so the parent is asked instead:
// "/media/CARD/" gives "CARD". A bare root such as "/" still gives an empty name.
std::string folder_name(const std::string& path)
{
    auto name = io::to_fs_path(path).filename();
    if (name.empty()) {
        name = io::to_fs_path(path).parent_path().filename();
    }
    return io::to_utf8(name);
}

// Device and label are overwritten only by non-empty values, so the caller's fallbacks must be set
// before this call. The uuid is taken as it is, and a null drive leaves the drive fields
// untouched.
void fill_from_udisks(card_info& info, const udisks_block& block, const udisks_drive* drive)
{
    info.uuid = block.id_uuid;
    if (!block.device.empty()) {
        info.where.device = block.device;
    }
    if (!block.id_label.empty()) {
        info.label = block.id_label;
    }
    info.block_object = block.object;
    if (drive != nullptr) {
        info.drive_object = drive->object;
        info.can_power_off = drive->can_power_off;
    }
}

} // namespace

std::string_view player_source_name(player_source source)
{
    switch (source) {
    case player_source::folder: return "folder";
    case player_source::chosen: return "chosen";
    case player_source::fallback: break;
    }
    return "default";
}

// The first answer wins: the caller's choice, the one remembered for the uuid, the card's root
// folders, then the default player. A remembered choice is also reported as chosen.
void settle_player(card_info& info, const player_choices& choices, std::optional<dpg::player_id> chosen)
{
    if (!chosen && !info.uuid.empty()) {
        if (const auto remembered = choices.find(info.uuid); remembered != choices.end()) {
            chosen = remembered->second;
        }
    }
    if (chosen) {
        info.player = *chosen;
        info.player_from = player_source::chosen;
        return;
    }
    const auto folders = root_folders(info.where.mount_point);
    if (const auto told = dpg::player_of_card(folders)) {
        info.player = *told;
        info.player_from = player_source::folder;
        return;
    }
    info.player = dpg::default_player().id;
    info.player_from = player_source::fallback;
}

io::io_status describe_udisks_card(const udisks_card& found, const player_choices& choices, card_info& info)
{
    info = {};
    // The card must have at least one mount point, as front() on an empty list is undefined.
    const auto& mount_point = found.block.mount_points.front();
    if (auto status = volume_of(mount_point, info.where)) {
        return status;
    }
    // The mount UDisks2 names, even where the folder is also reached another way.
    info.where.mount_point = mount_point;
    if (!found.block.id_type.empty()) {
        info.where.file_system = found.block.id_type;
    }
    info.label = folder_name(mount_point);
    fill_from_udisks(info, found.block, &found.drive);
    settle_player(info, choices);
    return std::nullopt;
}

io::io_status describe_folder_card(const std::string& folder, const udisks_objects* objects,
                                   const player_choices& choices, card_info& info)
{
    info = {};
    if (auto status = volume_of(folder, info.where)) {
        return status;
    }
    info.label = info.where.label.empty() ? folder_name(info.where.mount_point) : info.where.label;
    // The serial is the key for remembered choices unless a UDisks2 block is mounted here, whose
    // id_uuid then replaces it before settle_player looks.
    info.uuid = info.where.serial;
    if (objects != nullptr) {
        if (const auto* block = objects->block_mounted_at(info.where.mount_point)) {
            if (!block->id_type.empty()) {
                info.where.file_system = block->id_type;
            }
            fill_from_udisks(info, *block, objects->drive(block->drive));
        }
    }
    settle_player(info, choices);
    return std::nullopt;
}

card_list cards_of(const udisks_objects& objects, const player_choices& choices)
{
    card_list list;
    for (const auto& found : udisks_cards(objects)) {
        card_info info;
        if (auto status = describe_udisks_card(found, choices, info)) {
            list.unreadable.push_back(*status);
        } else {
            list.cards.push_back(std::move(info));
        }
    }
    return list;
}

card_list removable_drives(const player_choices& choices)
{
    card_list list;
#ifdef _WIN32
    const DWORD drives = GetLogicalDrives();
    for (int letter = 0; letter < 26; ++letter) {
        // Bit 0 stands for A, so a mask of 0x14 has bits 2 and 4 set and visits C and E.
        if ((drives >> letter & 1u) == 0) {
            continue;
        }
        const wchar_t root[] = {static_cast<wchar_t>(L'A' + letter), L':', L'\\', L'\0'};
        // A reader without a card in it has no volume to measure: it is no card.
        if (GetDriveTypeW(root) != DRIVE_REMOVABLE ||
            !GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0)) {
            continue;
        }
        card_info info;
        if (auto status = describe_folder_card(io::to_utf8(std::filesystem::path(root)), nullptr, choices, info)) {
            list.unreadable.push_back(*status);
        } else {
            list.cards.push_back(std::move(info));
        }
    }
#else
    (void)choices;
#endif
    return list;
}

} // namespace card
