/*
 * Gives a test a real FAT file system without root: mkfs.vfat makes an image file, and a fusefat
 * child process serves it at a mount point. Setup problems do not throw but leave a reason in
 * refusal_, which lets the test skip. server_ holds the child's process id and is negative once
 * the child has been reaped. The listing and reading methods use mtools on the image file itself,
 * not on the mount, so they see what the server has written out by then.
 */
#include "fat_image.h"

#include "run_program.h"
#include "tmpfs_mount.h"

#ifdef __linux__
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace velmux_test {

#ifdef __linux__
namespace {

namespace fs = std::filesystem;

bool is_mount_point(const fs::path& folder)
{
    // A mounted folder lies on another device than its parent. A failing stat counts as not
    // mounted.
    struct stat inside {};
    struct stat parent {};
    return ::stat(folder.c_str(), &inside) == 0 && ::stat(folder.parent_path().c_str(), &parent) == 0 &&
           inside.st_dev != parent.st_dev;
}

// fusefat leaves the clean-shutdown bit of the second FAT entry cleared, which mtools takes for a
// damaged FAT unless told to skip that check.
std::vector<std::string> mtools(const std::string& program, std::vector<std::string> arguments)
{
    // Running through env sets the variable for this one program and leaves the test process's
    // environment alone.
    arguments.insert(arguments.begin(), {"env", "MTOOLS_SKIP_CHECK=1", program});
    return arguments;
}

} // namespace

fat_image::fat_image(const fs::path& dir, unsigned kibibytes, unsigned fat_bits)
    : image_(dir / "card.img"), mount_point_(dir / "card")
{
    keep_mounts_private();
    fs::create_directories(mount_point_);
    std::vector<std::string> make{"mkfs.vfat", "-C", image_.string(), std::to_string(kibibytes)};
    if (fat_bits != 0) {
        // The option goes right after the program name. With 0, mkfs.vfat picks the FAT width from
        // the size.
        make.insert(make.begin() + 1, {"-F", std::to_string(fat_bits)});
    }
    if (run(make).exit_code != 0) {
        refusal_ = "mkfs.vfat (dosfstools) could not make a FAT image";
        return;
    }
    server_ = fork();
    if (server_ == 0) {
        // Its foreground mode reports every call it serves.
        const int quiet = ::open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        // Foreground mode keeps the server as the direct child, so server_ is the process to wait
        // for and to kill.
        execlp("fusefat", "fusefat", "-f", image_.c_str(), mount_point_.c_str(), "-o", "rw+",
               static_cast<char*>(nullptr));
        // Reached only if the exec fails. _exit skips the exit handlers and buffered output
        // inherited from the test process, and the parent sees the child end before any mount
        // appears.
        _exit(127);
    }
    if (server_ < 0) {
        refusal_ = "fusefat could not be started";
        return;
    }
    using namespace std::chrono_literals;
    // Polls 500 times at 10 ms, which is the 5 seconds named below.
    for (int waited = 0; waited < 500 && !is_mount_point(mount_point_); ++waited) {
        int status = 0;
        if (waitpid(server_, &status, WNOHANG) == server_) {
            // The child has been reaped, so its id must not be waited for or signalled again.
            server_ = -1;
            refusal_ = "fusefat could not mount the FAT image (not installed, no /dev/fuse, or no permission)";
            return;
        }
        std::this_thread::sleep_for(10ms);
    }
    if (!is_mount_point(mount_point_)) {
        refusal_ = "fusefat did not mount the FAT image within 5 seconds";
        unmount();
    }
}

fat_image::~fat_image()
{
    unmount();
}

bool fat_image::unmount()
{
    // The server is already dead here, and only its mount is left to detach.
    if (pulled_out_) {
        run({"fusermount", "-u", "-z", mount_point_.string()});
        pulled_out_ = false;
    }
    if (server_ < 0) {
        return true;
    }
    // The lazy unmount detaches the folder even while files are open and may return before the
    // server has finished, so the server's exit is awaited separately.
    run({"fusermount", "-u", "-z", mount_point_.string()});
    int status = 0;
    // A server that is still writing the image out ends by itself once the unmount reaches it.
    for (int waited = 0; waited < 1000; ++waited) {
        if (waitpid(server_, &status, WNOHANG) == server_) {
            server_ = -1;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // After 1000 waits of 10 ms the server is killed and reaped. False tells the caller that it
    // did not end by itself, so the image may be incomplete.
    kill(server_, SIGKILL);
    waitpid(server_, &status, 0);
    server_ = -1;
    return false;
}

void fat_image::pull_out()
{
    if (server_ < 0) {
        return;
    }
    // SIGKILL leaves the server no chance to write anything more, so the image stays as it was at
    // that moment, like a card pulled from its slot.
    kill(server_, SIGKILL);
    int status = 0;
    waitpid(server_, &status, 0);
    server_ = -1;
    // The mount stays, answering every call with an error, until unmount() takes it away.
    pulled_out_ = true;
}

std::vector<std::string> fat_image::names(const std::string& folder) const
{
    const program_result listed = run(mtools("mdir", {"-b", "-i", image_.string(), "::/" + folder}));
    if (listed.exit_code != 0) {
        throw std::runtime_error("mdir could not list ::/" + folder + " of " + image_.string());
    }
    // -b lists each entry as its full path, "::/folder/name", a folder's with a slash at the end.
    std::vector<std::string> result;
    std::istringstream lines(listed.output);
    for (std::string line; std::getline(lines, line);) {
        // The closing slash goes first, or the search below would find it and yield an empty name.
        // "::/films/old/" becomes "old".
        while (!line.empty() && (line.back() == '/' || line.back() == '\r')) {
            line.pop_back();
        }
        const auto slash = line.rfind('/');
        std::string name = slash == std::string::npos ? line : line.substr(slash + 1);
        if (!name.empty() && name != "." && name != "..") {
            result.push_back(name);
        }
    }
    return result;
}

std::vector<std::uint8_t> fat_image::bytes(const std::string& name) const
{
    const fs::path copy = image_.parent_path() / "mcopy.out";
    // Clears a copy left by an earlier failed call. The name is fixed, so two calls on images in
    // one folder must not overlap.
    fs::remove(copy);
    if (run(mtools("mcopy", {"-n", "-i", image_.string(), "::/" + name, copy.string()})).exit_code != 0) {
        throw std::runtime_error("mcopy could not read ::/" + name + " of " + image_.string());
    }
    std::ifstream in(copy, std::ios::binary);
    std::vector<std::uint8_t> contents{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    fs::remove(copy);
    return contents;
}
#endif

} // namespace velmux_test
