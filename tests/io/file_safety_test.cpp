// What the file layer holds against other programs and signals: a pipe where a file was, a write
// that keeps the size and puts the time back, a look after the flush that refuses, an empty write,
// and more temporaries at once than any fixed registry would hold.
#include "dpg_fixture.h"
#include "run_program.h"

#include "io/file_io.h"
#include "io/temporary_files.h"

#include <gtest/gtest.h>

#include <csignal>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using velmux_test::bytes;
using velmux_test::temp_dir;

TEST(replacement_write, emptyBytesWriteNothingAndTheFileCommits)
{
    const temp_dir dir;
    io::replacement_file file;
    ASSERT_FALSE(file.create(dir.file("out")));
    // An empty vector's span has no data pointer: as an empty GOP list of a rebuild gives it.
    const std::vector<std::uint8_t> nothing;
    EXPECT_FALSE(file.write(nothing));
    EXPECT_FALSE(file.write(bytes{1, 2}));
    EXPECT_FALSE(file.write_at(1, nothing));
    ASSERT_FALSE(file.commit(io::existing_file::keep));
    EXPECT_EQ(velmux_test::read_file(dir.file("out")), (bytes{1, 2}));
}

TEST(replacement_commit, lastCheckThatRefusesKeepsTheTargetAndLeavesNoTemporary)
{
    const temp_dir dir;
    const auto target = dir.file("film.dpg");
    velmux_test::write_file(target, bytes{1, 2, 3});
    io::replacement_file file;
    ASSERT_FALSE(file.create(target));
    ASSERT_FALSE(file.write(bytes{9, 9}));
    bool asked = false;
    const auto refused = file.commit(io::existing_file::replace, [&]() -> io::io_status {
        asked = true;
        return outcomes::failure(outcomes::kind::changed_on_disk, target);
    });
    EXPECT_TRUE(asked);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind, outcomes::kind::changed_on_disk);
    EXPECT_EQ(velmux_test::read_file(target), (bytes{1, 2, 3}));
    EXPECT_EQ(velmux_test::folder_entries(dir.path()), std::vector<std::string>{"film.dpg"});
}

#ifndef _WIN32

TEST(input_open, pipeOrFolderIsRefusedWithoutWaiting)
{
    const temp_dir dir;
    const auto fifo = dir.file("film.dpg");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct case_row {
        const char* name;
        std::string path;
        outcomes::kind kind;
    };
    const case_row cases[] = {
        {"a FIFO", fifo, outcomes::kind::not_regular_input},
        {"a folder", dir.path().string(), outcomes::kind::cannot_open},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        io::input_file file;
        const auto refused = file.open(c.path);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->kind, c.kind);
        EXPECT_FALSE(file.is_open());
    }
}

// Writes `text` over the file's bytes at `offset`, then gives the file back its modification time.
void same_size_edit_with_time_put_back(const std::string& path, std::size_t offset, const std::string& text)
{
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    const int descriptor = open(path.c_str(), O_WRONLY);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(pwrite(descriptor, text.data(), text.size(), static_cast<off_t>(offset)),
              static_cast<ssize_t>(text.size()));
    close(descriptor);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    ASSERT_EQ(after.st_size, before.st_size);
}

TEST(input_identity, sameSizeEditWithTheTimePutBackShowsInTheChangeTime)
{
    const temp_dir dir;
    const auto path = dir.file("film.dpg");
    velmux_test::write_file(path, bytes(4096, 7));
    io::input_file file;
    ASSERT_FALSE(file.open(path));
    // The change time moves by the clock's tick; wait for a tick to pass, as a program that edits a file
    // while a rebuild runs does.
    const auto opened = file.identity();
    do {
        velmux_test::write_file(dir.file("tick"), bytes{1});
    } while (io::path_identity(dir.file("tick"))->changed_ns <= opened.changed_ns);
    same_size_edit_with_time_put_back(path, 100, "EDIT");
    EXPECT_NE(file.current_identity(), opened);
    EXPECT_NE(io::path_identity(path), opened);
    EXPECT_EQ(file.current_identity().modified_ns, opened.modified_ns);
}

TEST(input_witness, rangesReadAgainTellASameSizeEdit)
{
    const temp_dir dir;
    const auto path = dir.file("film.dpg");
    bytes content(3 << 20);
    for (std::size_t i = 0; i < content.size(); ++i) {
        content[i] = static_cast<std::uint8_t>(i * 7 + (i >> 11));
    }
    velmux_test::write_file(path, content);
    struct case_row {
        const char* name;
        std::size_t edit_at; // where the edit lands; past the end for none
        bool same;
    };
    const case_row cases[] = {
        {"no edit", content.size(), true},
        {"an edit inside a range read", (2 << 20) + 17, false},
        {"an edit where nothing was read", 100, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        velmux_test::write_file(path, content);
        io::input_file file;
        ASSERT_FALSE(file.open(path));
        file.witness_reads();
        ASSERT_TRUE(file.witnessing());
        // A copy through the buffer reads in pieces; the bytes at 0..4095 are never read.
        io::replacement_file output;
        ASSERT_FALSE(output.create(dir.file("copy")));
        ASSERT_FALSE(io::copy_range(file, 4096, static_cast<std::int64_t>(content.size()) - 4096, output));
        output.abandon();
        if (c.edit_at < content.size()) {
            same_size_edit_with_time_put_back(path, c.edit_at, "EDIT");
        }
        bool same = false;
        ASSERT_FALSE(file.reads_unchanged(same));
        EXPECT_EQ(same, c.same);
    }
}

TEST(input_witness, copyOfAWitnessingSourceGoesThroughTheBuffer)
{
    const temp_dir dir;
    const auto path = dir.file("source");
    velmux_test::write_file(path, bytes(1 << 20, 3));
    // Which path the bytes took shows in what was witnessed: only bytes read through read_at are.
    io::input_file file;
    ASSERT_FALSE(file.open(path));
    file.witness_reads();
    io::replacement_file output;
    ASSERT_FALSE(output.create(dir.file("c")));
    ASSERT_FALSE(io::copy_range(file, 0, 1 << 20, output));
    ASSERT_FALSE(output.commit(io::existing_file::keep));
    velmux_test::write_file(path, bytes(1 << 20, 4));
    bool same = true;
    ASSERT_FALSE(file.reads_unchanged(same));
    EXPECT_FALSE(same) << "the copy's bytes were not witnessed";
}

TEST(temporaries, signalRemovesEveryRegisteredTemporaryHoweverMany)
{
    const temp_dir dir;
    constexpr int count = 40;
    velmux_test::forked_child child([&](int tell) {
        io::remove_temporaries_on_signals();
        for (int i = 0; i < count; ++i) {
            const auto path = dir.path() / (".velmux-" + std::to_string(i) + ".part");
            velmux_test::write_file(path.string(), bytes{1});
            if (io::register_temporary(path) < 0) {
                _exit(3);
            }
        }
        // One given back and registered again: entries are used again.
        const auto again = dir.path() / ".velmux-again.part";
        io::unregister_temporary(io::register_temporary(again));
        velmux_test::write_file(again.string(), bytes{1});
        if (io::register_temporary(again) < 0) {
            _exit(4);
        }
        if (write(tell, "r", 1) != 1) {
            _exit(5);
        }
        for (;;) {
            pause();
        }
    });
    ASSERT_EQ(child.heard(1), "r");
    EXPECT_EQ(velmux_test::folder_entries(dir.path()).size(), static_cast<std::size_t>(count + 1));
    const int status = child.end(SIGINT);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_EQ(velmux_test::folder_entries(dir.path()), std::vector<std::string>{});
}

#endif

} // namespace
