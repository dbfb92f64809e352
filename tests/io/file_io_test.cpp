/*
 * Exercises the file layer on real files in temporary folders: copying a range, replacing a
 * target, telling whether two paths are one file, and checking a range against a file's size.
 * Copies run from an input_file into a replacement_file, which collects the new bytes apart from
 * the target until commit puts them in place or abandon drops them. Most calls return a failure
 * that is empty on success, hence the many ASSERT_FALSE checks. The tests look at the target's
 * bytes and also at the folder's entries, since a leftover temporary would show there.
 */
#include "dpg_fixture.h"

#include "io/file_io.h"
#include "outcomes/words.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <new>
#include <random>
#include <tuple>
#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;
using io::copy_method;
using velmux_test::bytes;

// Bytes without a period, so that a range shifted by any amount shows.
bytes noise(std::size_t count)
{
    // The fixed seed makes the result repeatable: two calls with the same count give equal bytes,
    // and a shorter result is the beginning of a longer one.
    std::mt19937 generator(20240611);
    bytes out(count);
    for (auto& byte : out) {
        byte = static_cast<std::uint8_t>(generator() >> 24);
    }
    return out;
}

// The name becomes part of the test's name, so it may hold only characters that a test name
// allows.
struct copy_case {
    const char* name;
    copy_method method;
    std::int64_t offset;
    std::int64_t size;
};

// The source of every case holds 3 MiB + 5 bytes, so long copies take several buffer rounds.
constexpr std::int64_t source_size = 3 * (std::int64_t{1} << 20) + 5;

struct copy_range : testing::TestWithParam<copy_case> {};

TEST_P(copy_range, writesExactlyTheRangeAndReportsProgressToTheEnd)
{
    const auto& c = GetParam();
    velmux_test::temp_dir dir;
    const auto content = noise(static_cast<std::size_t>(source_size));
    velmux_test::write_file(dir.file("source"), content);
    io::input_file source;
    // open, create, write, copy_range and commit return something that is true when they failed,
    // so ASSERT_FALSE here means that the step must succeed.
    ASSERT_FALSE(source.open(dir.file("source")));
    io::replacement_file output;
    ASSERT_FALSE(output.create(dir.file("out")));
    std::vector<std::int64_t> reported;
    const auto observer = [&](std::int64_t done, std::int64_t total) {
        // The total is the size of the range, not of the source file. Returning true lets the copy
        // go on.
        EXPECT_EQ(total, c.size);
        reported.push_back(done);
        return true;
    };
    ASSERT_FALSE(io::copy_range(source, c.offset, c.size, output, observer, c.method));
    // Until this commit the copied bytes are not at the path "out", so the comparison below has to
    // come after it.
    ASSERT_FALSE(output.commit(io::existing_file::replace));

    EXPECT_EQ(velmux_test::read_file(dir.file("out")),
              bytes(content.begin() + c.offset, content.begin() + c.offset + c.size));
    // Sorted order allows the same figure twice but never a step back. The last report must be the
    // full size; for the empty range no report is required.
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
    if (c.size > 0) {
        ASSERT_FALSE(reported.empty());
        EXPECT_EQ(reported.back(), c.size);
    }
}

std::vector<copy_case> copy_cases()
{
    std::vector<copy_case> cases;
    for (const auto method : {copy_method::fastest, copy_method::buffered}) {
        // From byte 7, a length of 2 MiB + 11 ends at 2,097,170, so neither end falls on a round
        // boundary. lastByte covers 3,145,732 to 3,145,733, the very end of the source, and the
        // empty case starts inside the file but must write nothing.
        cases.push_back({"middleAcrossBuffers", method, 7, 2 * (1 << 20) + 11});
        cases.push_back({"wholeFile", method, 0, source_size});
        cases.push_back({"lastByte", method, source_size - 1, 1});
        cases.push_back({"empty", method, 5, 0});
    }
    return cases;
}

// The method goes in front because both methods use the same case names and test names must be
// unique, as in fastest_wholeFile and buffered_wholeFile.
INSTANTIATE_TEST_SUITE_P(cases, copy_range, testing::ValuesIn(copy_cases()), [](const auto& info) {
    return std::string(info.param.method == copy_method::fastest ? "fastest_" : "buffered_") + info.param.name;
});

TEST(copy_range_source, unopenedSourceFails)
{
    velmux_test::temp_dir dir;
    // Never opened, so both methods have to report a failure instead of producing an empty copy.
    io::input_file nothing;
    for (const auto method : {copy_method::fastest, copy_method::buffered}) {
        io::replacement_file failing;
        ASSERT_FALSE(failing.create(dir.file("failing")));
        EXPECT_TRUE(io::copy_range(nothing, 0, 4, failing, {}, method));
    }
}

TEST(copy_range_source, observerSayingNoCancelsTheCopyAndLeavesNothing)
{
    for (const auto method : {copy_method::fastest, copy_method::buffered}) {
        SCOPED_TRACE(method == copy_method::fastest ? "fastest" : "buffered");
        velmux_test::temp_dir dir;
        velmux_test::write_file(dir.file("source"), noise(20 << 20));
        // An older file at the target shows that a cancelled copy leaves the earlier content
        // alone.
        velmux_test::write_file(dir.file("out"), bytes{1, 2, 3});
        io::input_file source;
        ASSERT_FALSE(source.open(dir.file("source")));
        io::replacement_file output;
        ASSERT_FALSE(output.create(dir.file("out")));
        std::int64_t last_done = 0;
        const auto failure = io::copy_range(
            source, 3, (20 << 20) - 3, output,
            [&](std::int64_t done, std::int64_t) {
                last_done = done;
                // Says no at the first report of 2 MiB or more, well before the end of a range of
                // almost 20 MiB.
                return done < (2 << 20);
            },
            method);
        ASSERT_TRUE(failure);
        EXPECT_TRUE(io::is_cancelled(failure));
        EXPECT_LT(last_done, 20 << 20);
        // The output is still in scope, so its temporary has to be dropped by hand before the
        // folder is listed.
        output.abandon();
        EXPECT_EQ(velmux_test::read_file(dir.file("out")), (bytes{1, 2, 3}));
        EXPECT_EQ(velmux_test::folder_entries(dir.path()), (std::vector<std::string>{"out", "source"}));
    }
}

TEST(copy_range_source, sourceShortenedSinceOpeningFailsTheCopy)
{
    for (const auto method : {copy_method::fastest, copy_method::buffered}) {
        SCOPED_TRACE(method == copy_method::fastest ? "fastest" : "buffered");
        velmux_test::temp_dir dir;
        velmux_test::write_file(dir.file("source"), noise(5000));
        io::input_file source;
        ASSERT_FALSE(source.open(dir.file("source")));
        // The range 1000 to 5000 fitted when the source was opened. After the cut at 3000 just
        // 2000 of its 4000 bytes are left, so the copy finds out while it runs.
        fs::resize_file(dir.file("source"), 3000);
        io::replacement_file output;
        ASSERT_FALSE(output.create(dir.file("out")));
        const auto failure = io::copy_range(source, 1000, 4000, output, {}, method);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind, outcomes::kind::ended_early);
        // The failure names the source, because that is the file that ended early, not the one
        // being written.
        EXPECT_EQ(failure->path, dir.file("source"));
        output.abandon();
        EXPECT_EQ(velmux_test::folder_entries(dir.path()), std::vector<std::string>{"source"});
    }
}

TEST(copy_range_source, viewerThatThrowsPassesItsExceptionToTheCaller)
{
    velmux_test::temp_dir dir;
    velmux_test::write_file(dir.file("source"), noise(6 << 20));
    velmux_test::write_file(dir.file("out"), bytes{1, 2, 3});
    io::input_file source;
    ASSERT_FALSE(source.open(dir.file("source")));
    io::replacement_file output;
    ASSERT_FALSE(output.create(dir.file("out")));
    std::int64_t seen = 0;
    // The viewer is handed the copied bytes piece by piece and throws once it has seen more than 1
    // MiB of the nearly 6 MiB, so the exception comes in mid-copy.
    const auto look = [&seen](std::span<const std::uint8_t> piece) {
        seen += static_cast<std::int64_t>(piece.size());
        if (seen > (1 << 20)) {
            throw std::bad_alloc();
        }
    };
    // The exception arrives as the type that was thrown and is not turned into a failure value.
    // The output can still be abandoned afterwards.
    EXPECT_THROW(io::copy_range_viewing(source, 5, (6 << 20) - 5, output, look), std::bad_alloc);
    output.abandon();
    EXPECT_EQ(velmux_test::read_file(dir.file("out")), (bytes{1, 2, 3}));
    EXPECT_EQ(velmux_test::folder_entries(dir.path()), (std::vector<std::string>{"out", "source"}));
}

// Read system calls of this process so far, from the kernel's own count.
std::int64_t read_calls()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    std::int64_t value = 0;
    // The file holds pairs such as "syscr: 12", so the key is read with its colon. A missing file
    // or key gives -1, which the caller takes as a reason to skip.
    while (io >> key >> value) {
        if (key == "syscr:") {
            return value;
        }
    }
    return -1;
}

TEST(copy_range_source, fastestCopyLeavesTheBytesToTheKernel)
{
#ifndef __linux__
    GTEST_SKIP() << "only Linux has a kernel copy between files";
#endif
    if (read_calls() < 0) {
        GTEST_SKIP() << "no /proc/self/io";
    }
    velmux_test::temp_dir dir;
    // The 36 extra bytes leave room for a full 8 MiB from offset 36, which is not page-aligned and
    // so takes the other kernel path.
    const auto content = noise((8 << 20) + 36);
    velmux_test::write_file(dir.file("source"), content);
    io::input_file source;
    ASSERT_FALSE(source.open(dir.file("source")));
    const auto calls = [&](copy_method method, std::int64_t offset) {
        io::replacement_file output;
        EXPECT_FALSE(output.create(dir.file("out")));
        // The counter is read right around the copy, so that creating, committing and checking the
        // file stay out of the difference. Reading the counter is a read call too, so the
        // difference may be above zero even if the copy makes none.
        const auto before = read_calls();
        EXPECT_FALSE(io::copy_range(source, offset, 8 << 20, output, {}, method));
        const auto after = read_calls();
        EXPECT_FALSE(output.commit(io::existing_file::replace));
        EXPECT_EQ(velmux_test::read_file(dir.file("out")),
                  bytes(content.begin() + offset, content.begin() + offset + (8 << 20)));
        return after - before;
    };
    // One read of at most the buffer's size at a time, against a few calls that each move everything
    // (copy_file_range at a page-aligned offset) or none at all (splice, at any other).
    EXPECT_GE(calls(copy_method::buffered, 0), 8);
    EXPECT_GE(calls(copy_method::buffered, 36), 8);
    EXPECT_LE(calls(copy_method::fastest, 0), 2);
    EXPECT_LE(calls(copy_method::fastest, 36), 2);
}

// ---------------------------------------------------------------------------------------------------

struct replacement : testing::Test {
    // dir is declared first because target is built from it. fresh is shorter than old and equals
    // its first four bytes, so a replacement that left the old tail in place would show by its
    // length.
    velmux_test::temp_dir dir;
    std::string target = dir.file("target");
    bytes old = noise(10);
    bytes fresh = noise(4);

    void SetUp() override { velmux_test::write_file(target, old); }
};

TEST_F(replacement, targetKeepsEveryByteUntilCommit)
{
    {
        // This output is neither committed nor abandoned: leaving the block destroys it, which
        // must drop the new bytes and keep the target.
        io::replacement_file output;
        ASSERT_FALSE(output.create(target));
        ASSERT_FALSE(output.write(fresh));
        EXPECT_EQ(velmux_test::read_file(target), old);
#ifdef __linux__
        // The temporary has no name yet: a process killed now leaves nothing behind.
        EXPECT_EQ(velmux_test::folder_entries(dir.path()), std::vector<std::string>{"target"});
#endif
    }
    EXPECT_EQ(velmux_test::read_file(target), old);
    EXPECT_EQ(velmux_test::folder_entries(dir.path()), std::vector<std::string>{"target"});

    io::replacement_file output;
    ASSERT_FALSE(output.create(target));
    ASSERT_FALSE(output.write(fresh));
    output.abandon();
    EXPECT_TRUE(output.commit(io::existing_file::replace)); // nothing left to commit
    EXPECT_EQ(velmux_test::read_file(target), old);

    // The same object can be used again after abandon; the failed commit above did not spoil it.
    ASSERT_FALSE(output.create(target));
    ASSERT_FALSE(output.write(fresh));
    ASSERT_FALSE(output.commit(io::existing_file::replace));
    EXPECT_EQ(velmux_test::read_file(target), fresh);
    EXPECT_EQ(velmux_test::folder_entries(dir.path()), std::vector<std::string>{"target"});
}

TEST_F(replacement, keepsThePermissionsOfTheReplacedFile)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows files have a read-only attribute, no permission bits for owner and group";
#endif
    // These are the bits 0640. With the common umask of 022 a new file would get 0644, so
    // permissions not taken over from the old file would show.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    io::replacement_file output;
    ASSERT_FALSE(output.create(target));
    ASSERT_FALSE(output.write(fresh));
    ASSERT_FALSE(output.commit(io::existing_file::replace));
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(replacement, throughALinkReplacesTheLinkedFile)
{
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links on Windows need a privilege (and Wine has none)";
#endif
    const auto link = dir.file("link");
    fs::create_symlink(target, link);
    io::replacement_file output;
    // By default create follows the link, so the new bytes end up in the file it points to and the
    // link stays a link. Renaming over the link's own path would turn it into a regular file and
    // leave the target old.
    ASSERT_FALSE(output.create(link));
    ASSERT_FALSE(output.write(fresh));
    ASSERT_FALSE(output.commit(io::existing_file::replace));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(velmux_test::read_file(target), fresh);
}

// A file of a folder that others may write: the link there is replaced by the new file, and the
// file it pointed to, or the place a dangling one names, is never touched.
TEST_F(replacement, withoutFollowingALinkReplacesTheLinkItself)
{
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links on Windows need a privilege (and Wine has none)";
#endif
    const auto link = dir.file("link");
    const auto dangling = dir.file("dangling");
    const auto nowhere = dir.file("nowhere");
    fs::create_symlink(target, link);
    fs::create_symlink(nowhere, dangling);
    const auto before = velmux_test::read_file(target);
    for (const auto& path : {link, dangling}) {
        io::replacement_file output;
        // With through_link off, the path itself is replaced. The dangling link checks that its
        // destination is not created on the way.
        ASSERT_FALSE(output.create(path, {.through_link = false, .flush = false}));
        ASSERT_FALSE(output.write(fresh));
        ASSERT_FALSE(output.commit(io::existing_file::replace));
        EXPECT_FALSE(fs::is_symlink(path));
        EXPECT_EQ(velmux_test::read_file(path), fresh);
    }
    EXPECT_EQ(velmux_test::read_file(target), before);
    EXPECT_FALSE(fs::exists(nowhere));
}

TEST_F(replacement, refusesWhatIsNoRegularFile)
{
    const auto folder = dir.file("folder");
    fs::create_directory(folder);
    // A folder is told apart from the other cases: it is an ordinary cannot_write with the
    // system's reason, while a pipe or a device is not_regular_output.
    std::vector<std::tuple<std::string, outcomes::kind, std::errc>> cases{
        {folder, outcomes::kind::cannot_write, std::errc::is_a_directory}};
#ifdef _WIN32
    // Windows has neither named pipes in a folder nor device files such as /dev/null.
    const std::vector<std::string> others{"folder", "target"};
#else
    // A blocking open for writing on a pipe without a reader waits until one comes, so create has
    // to refuse it without such an open or this test would hang.
    const auto pipe = dir.file("pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    cases.emplace_back(pipe, outcomes::kind::not_regular_output, std::errc::operation_not_supported);
    cases.emplace_back("/dev/null", outcomes::kind::not_regular_output, std::errc::operation_not_supported);
    const std::vector<std::string> others{"folder", "pipe", "target"};
#endif
    for (const auto& [path, what, reason] : cases) {
        SCOPED_TRACE(path);
        io::replacement_file output;
        // The refusal comes from create, before a byte is written. The checks after the loop make
        // sure that the pipe, the device and the folder are still what they were and that no
        // temporary was left.
        const auto failure = output.create(path);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind, what);
        EXPECT_EQ(failure->path, path);
        EXPECT_EQ(failure->reason, std::make_error_code(reason));
    }
#ifndef _WIN32
    EXPECT_TRUE(fs::is_fifo(pipe));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
#endif
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(velmux_test::folder_entries(dir.path()), others);
}

// Windows refuses to rename over a file that another program has open (a player, say); the commit
// then fails like any other step.
TEST_F(replacement, targetOpenElsewhereKeepsEveryByte)
{
#ifndef _WIN32
    GTEST_SKIP() << "Linux replaces a file that another program has open; that program keeps the old one";
#endif
    std::ifstream reader(target, std::ios::binary);
    ASSERT_TRUE(reader.is_open());
    io::replacement_file output;
    ASSERT_FALSE(output.create(target));
    ASSERT_FALSE(output.write(fresh));
    // Creating and writing succeed while the reader holds the target; the conflict appears only
    // when the new file is to take its place.
    const auto failure = output.commit(io::existing_file::replace);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, outcomes::kind::cannot_replace);
    EXPECT_EQ(failure->path, target);
    // The test does not call abandon first: the failed commit has to clean up its temporary
    // itself.
    EXPECT_EQ(velmux_test::folder_entries(dir.path()), std::vector<std::string>{"target"});
    reader.close();
    EXPECT_EQ(velmux_test::read_file(target), old);
}

TEST_F(replacement, aTargetWithTheLongestNameGetsATemporary)
{
    // 255 is the usual limit for one file name, so a temporary named by adding something to the
    // target's name would be too long to create.
    const auto path = dir.file(std::string(255, 'n'));
    io::replacement_file output;
    ASSERT_FALSE(output.create(path));
    ASSERT_FALSE(output.write(fresh));
    ASSERT_FALSE(output.commit(io::existing_file::replace));
    EXPECT_EQ(velmux_test::read_file(path), fresh);
}

// ---------------------------------------------------------------------------------------------------

TEST(same_file, findsOneFileBehindEveryName)
{
    velmux_test::temp_dir dir;
    const auto file = dir.file("a.dpg");
    velmux_test::write_file(file, noise(8));
    // Holds the same eight bytes as a.dpg, so that a comparison by content would wrongly call them
    // one file.
    velmux_test::write_file(dir.file("copy.dpg"), noise(8));
    fs::create_hard_link(file, dir.file("hard.dpg"));
    EXPECT_TRUE(io::same_file(file, file));
    EXPECT_TRUE(io::same_file(dir.file("hard.dpg"), file));
#ifndef _WIN32 // symbolic links on Windows need a privilege (and Wine has none)
    fs::create_symlink(file, dir.file("soft.dpg"));
    EXPECT_TRUE(io::same_file(dir.file("soft.dpg"), file));
#endif
    // Goes up from the folder and back into it, so the two paths differ as text but lead to the
    // same file.
    EXPECT_TRUE(io::same_file((dir.path() / ".." / dir.path().filename() / "a.dpg").string(), file));
    EXPECT_FALSE(io::same_file(dir.file("copy.dpg"), file));
    // A path that does not exist gives a plain false rather than an error.
    EXPECT_FALSE(io::same_file(dir.file("missing.dpg"), file));
}

TEST(range_fits, acceptsOnlyRangesInsideTheFile)
{
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    struct row {
        std::int64_t offset, size, file_size;
        bool fits;
    };
    // An empty range may start right at the end (10 + 0 in 10) but not beyond it. The rows with
    // max guard against overflow: 1 + max does not fit in 64 signed bits, so the sum cannot be
    // formed; comparing the size with file_size - offset gives max > max - 1, which is a refusal.
    // The last row shows that a large offset alone is no reason to refuse.
    for (const auto& r : {row{0, 0, 0, true}, row{0, 10, 10, true}, row{10, 0, 10, true}, row{9, 1, 10, true},
                          row{9, 2, 10, false}, row{11, 0, 10, false}, row{-1, 1, 10, false}, row{0, -1, 10, false},
                          row{max, max, 10, false}, row{1, max, max, false}, row{max, 0, max, true}}) {
        EXPECT_EQ(io::range_fits(r.offset, r.size, r.file_size), r.fits)
            << r.offset << " + " << r.size << " in " << r.file_size;
    }
}

} // namespace

namespace {

// A file that appears at the target's path while the new one is written (another program, a second
// run with the same output): only a commit that may replace puts the new file in its place.
struct appeared_case {
    const char* name;
    io::existing_file existing;
    bool as_link; // the newcomer is a dangling symbolic link rather than a file
};

// GoogleTest finds this function by argument lookup and prints the case by its name; without it,
// it would dump the struct's bytes.
void PrintTo(const appeared_case& c, std::ostream* os)
{
    *os << c.name;
}

struct appeared_during_write : testing::TestWithParam<appeared_case> {};

TEST_P(appeared_during_write, isKeptByteForByteUnlessReplacingWasAsked)
{
    const auto& c = GetParam();
#ifdef _WIN32
    if (c.as_link) {
        GTEST_SKIP() << "symbolic links on Windows need a privilege (and Wine has none)";
    }
#endif
    velmux_test::temp_dir dir;
    const auto target = dir.file("out.mpg");
    const bytes theirs{'t', 'h', 'e', 'i', 'r', 's'};
    const auto ours = noise(70000);

    io::replacement_file output;
    // Nothing is at the path when create looks, and the newcomer arrives after the write. So
    // commit must detect it; a check made in create would miss it.
    ASSERT_FALSE(output.create(target));
    ASSERT_FALSE(output.write(ours));
    if (c.as_link) {
        fs::create_symlink("nowhere", target);
    } else {
        velmux_test::write_file(target, theirs);
    }
    const auto status = output.commit(c.existing);

    EXPECT_EQ(velmux_test::folder_entries(dir.path()), std::vector<std::string>{"out.mpg"}); // no temporary left
    if (c.existing == io::existing_file::replace) {
        // The message is evaluated only if the assertion fails, that is when status holds a
        // failure, so reading through it is valid here.
        ASSERT_FALSE(status) << outcomes::line(*status);
        // The link itself was replaced. Had commit followed it, the new bytes would be in
        // "nowhere" and the link would remain.
        EXPECT_FALSE(fs::is_symlink(target));
        EXPECT_EQ(velmux_test::read_file(target), ours);
        return;
    }
    ASSERT_TRUE(status);
    // A kept file is reported as a failure of its own kind, so a caller can tell it from a write
    // that went wrong.
    EXPECT_TRUE(io::is_kept_existing(status));
    EXPECT_EQ(status->path, target);
    if (c.as_link) {
        // A dangling link counts as existing too, although a check that follows links would find
        // nothing there. Its destination is relative and so resolves inside this folder, which is
        // where the next line looks for it.
        EXPECT_EQ(fs::read_symlink(target), "nowhere");
        EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
    } else {
        EXPECT_EQ(velmux_test::read_file(target), theirs);
    }
}

// Covers both kinds of newcomer with both answers to an existing file, four cases in all.
INSTANTIATE_TEST_SUITE_P(cases, appeared_during_write,
                         testing::Values(appeared_case{"fileKept", io::existing_file::keep, false},
                                         appeared_case{"linkKept", io::existing_file::keep, true},
                                         appeared_case{"fileReplaced", io::existing_file::replace, false},
                                         appeared_case{"linkReplaced", io::existing_file::replace, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
