#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What UDisks2 tells of drives and block devices, as plain records that its D-Bus clients fill (the
// window's over Qt DBus, velmux-cli's over sd-bus), and the rule that picks the cards among them.
// Only the properties the rule and the card list read are kept.
namespace card {

inline constexpr const char* udisks_service = "org.freedesktop.UDisks2";
inline constexpr const char* udisks_root = "/org/freedesktop/UDisks2";
inline constexpr const char* udisks_block_interface = "org.freedesktop.UDisks2.Block";
inline constexpr const char* udisks_filesystem_interface = "org.freedesktop.UDisks2.Filesystem";
inline constexpr const char* udisks_drive_interface = "org.freedesktop.UDisks2.Drive";
// The error UDisks2 answers Unmount with while a program holds a file or folder of the volume open.
inline constexpr const char* udisks_busy_error = "org.freedesktop.UDisks2.Error.DeviceBusy";

// org.freedesktop.UDisks2.Drive
struct udisks_drive {
    std::string object; // D-Bus object path
    std::string vendor;
    std::string model;
    std::string connection_bus; // "usb", "sdio", "" for an internal disk
    bool removable = false;     // the drive itself can be taken out (a USB stick, a card reader)
    bool media_removable = false;
    bool ejectable = false;
    bool can_power_off = false;
};

// org.freedesktop.UDisks2.Block, with its Filesystem interface when it has one.
struct udisks_block {
    std::string object;
    std::string device; // "/dev/sdb1"
    std::string drive;  // the drive's object path; "/" for none (a loop device)
    std::string id_label;
    std::string id_type; // "vfat", "exfat"
    std::string id_uuid; // "1234-ABCD" for FAT: the volume's serial number
    std::uint64_t size = 0;
    bool hint_ignore = false;
    bool hint_system = false;
    bool has_filesystem = false;
    std::vector<std::string> mount_points;
};

struct udisks_objects {
    std::vector<udisks_drive> drives;
    std::vector<udisks_block> blocks;

    const udisks_drive* drive(const std::string& object) const;
    // The block device with a file system mounted at `mount_point`; nullptr when none is.
    const udisks_block* block_mounted_at(const std::string& mount_point) const;
};

// A mounted volume of a drive that can be taken out.
struct udisks_card {
    udisks_block block;
    udisks_drive drive;
};

// The cards among the objects: mounted file systems, not hidden from users (HintIgnore), on a drive
// that is removable, has removable media or can be ejected; in the order UDisks2 listed them.
std::vector<udisks_card> udisks_cards(const udisks_objects& objects);

} // namespace card
