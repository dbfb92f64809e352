#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velmux_test {

#ifdef __linux__
// A FAT file system as a card carries it: an image made by mkfs.vfat, mounted read-write through FUSE
// (fusefat) for as long as the object lives, so that no loop device and no vfat in the kernel are
// needed. What the program wrote is read back from the image after unmount() by mtools, a FAT reader
// of its own, not through the mount that the program wrote with.
class fat_image {
public:
    // An image of `kibibytes` KiB in `dir`, mounted at dir/"card". Without a volume label: fusefat lists a
    // label's directory entry as a file of the root folder. `fat_bits` 12, 16 or 32 asks for that FAT
    // (fusefat tells no space of a FAT32 volume); 0 leaves the choice to mkfs.vfat.
    fat_image(const std::filesystem::path& dir, unsigned kibibytes, unsigned fat_bits = 0);
    ~fat_image();
    fat_image(const fat_image&) = delete;
    fat_image& operator=(const fat_image&) = delete;

    // Why the image could not be made or mounted, for the test's skip message; empty once mounted.
    const std::string& refusal() const { return refusal_; }
    const std::filesystem::path& path() const { return mount_point_; }
    const std::filesystem::path& image() const { return image_; }
    std::string file(const std::string& name) const { return (mount_point_ / name).string(); }

    // Unmounts and waits until FUSE's server has written everything into the image and ended; true
    // when it did.
    bool unmount();
    // Ends FUSE's server at once, as a card pulled out of its reader: every later call on the mount fails
    // (ENOTCONN). The image keeps what the server had written into it.
    void pull_out();

    // After unmount(): the names in a folder of the image ("" for the root), without "." and "..", as
    // mtools reads them; and one file's bytes. An error of mtools throws.
    std::vector<std::string> names(const std::string& folder = "") const;
    std::vector<std::uint8_t> bytes(const std::string& name) const;

private:
    std::filesystem::path image_;
    std::filesystem::path mount_point_;
    std::string refusal_;
    int server_ = -1; // fusefat's process, run in the foreground so that its end can be waited for
    bool pulled_out_ = false;
};
#endif

} // namespace velmux_test
