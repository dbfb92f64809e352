#include "dpg_fixture.h"
#include "fat_image.h"
#include "run_program.h"
#include "tmpfs_mount.h"

#include "io/file_io.h"
#include "io/temporary_files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

// File systems without unnamed files (FUSE; vfat and exFAT, which SD cards carry): the temporary has a
// name from the start, and a signal must not leave it in the user's folder.
namespace {

namespace fs = std::filesystem;
using velmux_test::bytes;

// A file system the test mounts itself at path(); empty refusal() once mounted. "vfat" is a FAT image
// mounted through FUSE, as a card is.
class volume {
public:
    volume(const std::string& kind, const fs::path& dir) : mount_point_(dir / "mnt")
    {
        velmux_test::keep_mounts_private();
        if (kind == "vfat") {
            card_ = std::make_unique<velmux_test::fat_image>(dir, 1024);
            refusal_ = card_->refusal();
            mount_point_ = card_->path();
            return;
        }
        fs::create_directories(mount_point_);
        fs::create_directories(dir / "under");
        if (velmux_test::run({"bindfs", (dir / "under").string(), mount_point_.string()}).exit_code != 0) {
            refusal_ = "bindfs could not mount a FUSE file system here (no /dev/fuse, or no permission)";
        }
    }
    ~volume()
    {
        if (refusal_.empty() && !card_) {
            velmux_test::run({"fusermount", "-u", "-z", mount_point_.string()});
        }
    }
    volume(const volume&) = delete;
    volume& operator=(const volume&) = delete;

    const std::string& refusal() const { return refusal_; }
    const fs::path& path() const { return mount_point_; }
    // On a FAT image: unmounts it and reads what reached the image, with a FAT reader of its own.
    void expect_on_card(const std::vector<std::string>& names) const
    {
        if (card_) {
            ASSERT_TRUE(card_->unmount());
            EXPECT_EQ(card_->names(), names) << "on the image itself";
        }
    }

private:
    fs::path mount_point_;
    std::string refusal_;
    std::unique_ptr<velmux_test::fat_image> card_;
};

struct signal_case {
    const char* file_system; // "fuse" or "vfat"
    int signal;
    const char* name;
};

void PrintTo(const signal_case& c, std::ostream* os)
{
    *os << c.name;
}

struct interrupted_write : testing::TestWithParam<signal_case> {};

TEST_P(interrupted_write, leavesNoTemporaryAndEndsByTheSignal)
{
    const auto& c = GetParam();
    const velmux_test::temp_dir dir;
    const volume on(c.file_system, dir.path());
    if (!on.refusal().empty()) {
        GTEST_SKIP() << on.refusal();
    }
    velmux_test::forked_child child([&](int tell) {
        // A program that writes an output and is stopped halfway, as velmux-cli is by Ctrl+C.
        io::remove_temporaries_on_signals();
        io::replacement_file output;
        const bytes half(100000, 0x5A);
        if (output.create((on.path() / "out.mkv").string()) || output.write(half)) {
            _exit(20);
        }
        if (write(tell, "w", 1) != 1) {
            _exit(21);
        }
        for (;;) {
            pause();
        }
    });
    ASSERT_EQ(child.heard(1), "w") << "the writer failed before it was halfway";
    // Without unnamed files the temporary is in the folder already: what the signal must clean up.
    const auto halfway = velmux_test::folder_entries(on.path());
    ASSERT_EQ(halfway.size(), 1U);
    EXPECT_TRUE(halfway[0].starts_with(".velmux-") && halfway[0].ends_with(".part")) << halfway[0];

    const int status = child.end(c.signal);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), c.signal);
    EXPECT_EQ(velmux_test::folder_entries(on.path()), std::vector<std::string>{});
    on.expect_on_card({});
}

INSTANTIATE_TEST_SUITE_P(
    cases, interrupted_write,
    testing::Values(signal_case{"fuse", SIGINT, "fuseSigint"}, signal_case{"fuse", SIGTERM, "fuseSigterm"},
                    signal_case{"fuse", SIGHUP, "fuseSighup"}, signal_case{"vfat", SIGINT, "vfatSigint"},
                    signal_case{"vfat", SIGTERM, "vfatSigterm"}, signal_case{"vfat", SIGHUP, "vfatSighup"}),
    [](const auto& info) { return std::string(info.param.name); });

// Work that stops when asked (a batch of conversions) hears of the first signal and keeps its files,
// which it removes itself; a second signal ends the program as any signal does, registered files gone.
TEST(signals_ask_to_stop, theFirstSignalAsksTheSecondEndsAndRemoves)
{
    const velmux_test::temp_dir dir;
    const auto registered = dir.path() / ".out.dpg.0badf00d.m1v";
    velmux_test::forked_child child([&](int tell) {
        io::remove_temporaries_on_signals();
        velmux_test::write_file(registered.string(), bytes(1000, 0x11));
        if (io::register_temporary(registered) < 0) {
            _exit(20);
        }
        const io::signals_ask_to_stop asking;
        const char asked_before = io::stop_asked() ? 'y' : 'n';
        raise(SIGINT);
        const char asked_after = io::stop_asked() ? 'y' : 'n';
        const char kept = fs::exists(registered) ? 'k' : 'g';
        const char told[] = {asked_before, asked_after, kept};
        if (write(tell, told, sizeof told) != sizeof told) {
            _exit(21);
        }
        raise(SIGINT);
        _exit(22);
    });
    // Asked before, asked after the first signal, the file kept.
    EXPECT_EQ(child.heard(3), "nyk");
    const int status = child.end(0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_EQ(velmux_test::folder_entries(dir.path()), std::vector<std::string>{});
}

// The named temporary goes in place only where the name is still free, also where the file system
// has no RENAME_NOREPLACE and the commit falls back on a link.
struct commit_on : testing::TestWithParam<const char*> {};

TEST_P(commit_on, keepsAFileThatAppearedMeanwhile)
{
    const velmux_test::temp_dir dir;
    const volume on(GetParam(), dir.path());
    if (!on.refusal().empty()) {
        GTEST_SKIP() << on.refusal();
    }
    const auto target = (on.path() / "out.mkv").string();
    const bytes theirs{'t', 'h', 'e', 'i', 'r', 's'};
    const bytes ours(5000, 0x33);

    io::replacement_file output;
    ASSERT_FALSE(output.create(target));
    ASSERT_FALSE(output.write(ours));
    velmux_test::write_file(target, theirs);
    EXPECT_TRUE(io::is_kept_existing(output.commit(io::existing_file::keep)));
    EXPECT_EQ(velmux_test::read_file(target), theirs);
    EXPECT_EQ(velmux_test::folder_entries(on.path()), std::vector<std::string>{"out.mkv"});

    fs::remove(target);
    ASSERT_FALSE(output.create(target));
    ASSERT_FALSE(output.write(ours));
    ASSERT_FALSE(output.commit(io::existing_file::keep));
    EXPECT_EQ(velmux_test::read_file(target), ours);
    EXPECT_EQ(velmux_test::folder_entries(on.path()), std::vector<std::string>{"out.mkv"});
    on.expect_on_card({"out.mkv"});
}

INSTANTIATE_TEST_SUITE_P(file_systems, commit_on, testing::Values("fuse", "vfat"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
