#pragma once

#include "io/io_error.h"

#include <cstdint>
#include <string>
#include <vector>

// The volume (mounted file system) that holds a folder: where it is mounted, its file system and its
// space, as the system tells them now.
namespace card {

struct volume {
    std::string mount_point; // UTF-8; on Windows the drive's root, "E:\"
    std::string file_system; // as the system names it: "vfat", "fuse.fusefat", "exfat", "FAT32"
    std::string device;      // what is mounted: "/dev/sdb1"; empty where the system tells none
    std::string label;       // the volume's label where the system tells it without UDisks2 (Windows)
    std::string serial;      // the volume's serial number (Windows), for remembering its player
    std::uint64_t id = 0;    // the device number of the mount: the same for every folder on the volume
    std::uint64_t total_bytes = 0;
    std::uint64_t free_bytes = 0;    // what this user may still write
    std::uint64_t cluster_bytes = 0; // the unit of allocation: a file takes a whole number of them

    // Some file systems tell no size at all (fusefat's FAT32 gives 0 blocks): their free space is not
    // known, which is not the same as none.
    bool space_told() const { return total_bytes > 0; }
};

// The volume that holds `path` (a folder or a file on it, which must exist).
io::io_status volume_of(const std::string& path, volume& found);

// The space a file of `bytes` takes on a volume of clusters of `cluster` bytes.
std::int64_t on_card_bytes(std::int64_t bytes, std::uint64_t cluster);

// Its free and total space again, as they are now.
io::io_status measure_space(volume& measured);

// The names of the folders at the volume's root, as the card's player is told by them.
std::vector<std::string> root_folders(const std::string& mount_point);

// Every write to the volume that holds `path` goes to the device before this returns (syncfs on
// Linux); where the system has no such call, nothing is done.
io::io_status flush_volume(const std::string& path);

} // namespace card
