/*
 * Runs the header export and the audio and video extraction against DPG files in a temporary
 * folder, mostly where a command has to refuse or fail. A test opens a file, queues the answers
 * its dialogs will get, runs the command, and then compares the recorded trace, the message text
 * and the folder's contents. The answers have to be queued first because the command takes them
 * while it runs. The trace carries the order of events, so a missing "save:" or "ask:" entry
 * proves that a refusal came before that step.
 */
#include "extraction_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace {

using namespace extraction_support;
using flow::answer;
using velmux_test::bytes;

// ---------------------------------------------------------------------------------------------------
// Video header export

TEST_F(extraction, headerExportWritesTheBlockAsItWasRead)
{
    // The header says 30 frames per second (stored times 256) and the stream 125 / 4 = 31.25. The
    // export has to leave this mismatch alone and must not ask about it.
    open(riff_file(30 * 256, 4, 125));
    const auto out = choose("movie_VideoHeader.bin");
    // The expected bytes are taken before the export runs, so a change the export made to the
    // source could not slip into the comparison.
    const auto block = stream(dpg.DpgHeader.VideoStreamOffset, 160);
    // Written from the records read at the open; a file changed since is refused (machine_faults_test).
    dpg.extract_video_header();
    const auto got = velmux_test::read_file(out);
    EXPECT_EQ(got, block);
    // Asserted rather than expected, because the loop below indexes up to 159 and would read past
    // the end of a shorter result.
    ASSERT_EQ(got.size(), 160U);
    for (const std::size_t at : {126, 127, 156, 157, 158, 159}) {
        EXPECT_EQ(got[at], block[at]) << "offset " << at;
    }
    // The trace holds the save dialog alone: a successful header export neither disables the main
    // window nor reports its success, unlike the stream extractions.
    EXPECT_EQ(dialogs.trace, (trace{"save:movie_VideoHeader.bin"}));
    EXPECT_EQ(dialogs.last_title(), "movie_VideoHeader.bin");
}

TEST_F(extraction, headerExportReplacesALongerFileWithoutQuestion)
{
    open(riff_file(30 * 256, 4, 125));
    const auto out = choose("old.hdr");
    // Queues a second answer, since the export runs twice and each run opens its own save dialog.
    choose("old.hdr");
    // 500 bytes are more than the 160 of the block, so a write that did not shorten the file would
    // leave old bytes behind it.
    velmux_test::write_file(out, velmux_test::pattern(500, 0x09));
    dpg.extract_video_header();
    dpg.extract_video_header(); // the same 160 bytes every time
    EXPECT_EQ(velmux_test::read_file(out), stream(dpg.DpgHeader.VideoStreamOffset, 160));
    EXPECT_EQ(dialogs.messages.size(), 0U);
    // No window state was recorded because the header export shows no message at all here, not
    // even the overwrite question that a stream extraction asks for a non-empty file.
    EXPECT_TRUE(dialogs.main_window_states.empty());
    EXPECT_EQ(entries(), (std::vector<std::string>{"movie.dpg", "old.hdr"}));
}

TEST_F(extraction, headerExportCancelledWritesNothing)
{
    open(riff_file(30 * 256, 4, 125));
    dialogs.file_answers.push_back("");
    dpg.extract_video_header();
    EXPECT_EQ(dialogs.trace, (trace{"save:movie_VideoHeader.bin"}));
    EXPECT_EQ(entries(), (std::vector<std::string>{"movie.dpg"}));
}

TEST_F(extraction, headerExportIntoAMissingFolderIsReported)
{
    open(riff_file(30 * 256, 4, 125));
    // The folder "missing" is never created, and the export must not create it either.
    const auto out = dir.file("missing/movie.hdr");
    dialogs.file_answers.push_back(out);
    dpg.extract_video_header();
    ASSERT_EQ(dialogs.messages.size(), 1U);
    EXPECT_EQ(dialogs.messages[0].title, io_error_title);
    EXPECT_EQ(dialogs.messages[0].prompt,
              "The file\r\n" + out + "\r\ncould not be written: its folder does not exist." + nothing_written);
}

// ---------------------------------------------------------------------------------------------------
// Refusals

struct out_of_range_case {
    // Becomes the last part of the test's name, so it has to be unique within the suite and made
    // of letters and digits.
    const char* name;
    // Selects both the header fields that are overwritten and the extraction that is run.
    bool video;
    // Offset and size are signed, as in the DPG header, so negative values can reach the check.
    std::int32_t offset;
    std::int32_t size;
};

// Combines the fixture with the parameter; WithParamInterface is needed because the fixture
// already brings its own testing::Test base.
struct out_of_range : extraction, testing::WithParamInterface<out_of_range_case> {};

// The file of these cases holds 36 + 100 + 50 = 186 bytes.
TEST_P(out_of_range, isRefusedBeforeAnythingIsAsked)
{
    const auto& c = GetParam();
    auto recipe = plain_file();
    // The file is opened with valid ranges and the bad ones are put into the header in memory
    // afterwards. The refusal therefore comes from the extraction's own check, not from the open.
    open(recipe);
    (c.video ? dpg.DpgHeader.VideoStreamOffset : dpg.DpgHeader.AudioStreamOffset) = c.offset;
    (c.video ? dpg.DpgHeader.VideoStreamSize : dpg.DpgHeader.AudioStreamSize) = c.size;
    if (c.video) {
        // The video extraction also signals the refusal by returning -1; for audio the test relies
        // on the trace and the message.
        EXPECT_EQ(velmux_test::extract_video_stream(dpg, source), -1);
    } else {
        dpg.DPG_Extract_AudioStream(source);
    }
    // Neither "disable" nor "save:" comes before the message, so the range is checked before the
    // user has to pick a file.
    EXPECT_EQ(dialogs.trace, (trace{"tell:" + io_error_title}));
    EXPECT_EQ(dialogs.messages.at(0).prompt,
              "The file\r\n" + source + "\r\ncannot be extracted: The " + (c.video ? "video" : "audio") +
                  " stream at offset " + std::to_string(c.offset) + " with a size of " + std::to_string(c.size) +
                  " bytes does not lie within the file of 186 bytes." + nothing_written);
    EXPECT_EQ(entries(), (std::vector<std::string>{"movie.dpg"}));
}

// The cases sit on the edges of the 186 bytes: 36 + 151 = 187 is one too many, and so is 186 + 1.
// Offset 187 is refused even with size 0. A negative offset needs a check of its own, as -1 + 10 =
// 9 would pass a test of the end alone. Twice 0x7FFFFFFF is 4294967294, which wraps to -2 in 32
// bits and would then look like a small end, so the sum needs a wider type.
INSTANTIATE_TEST_SUITE_P(cases, out_of_range,
                         testing::Values(out_of_range_case{"negativeOffset", false, -1, 10},
                                         out_of_range_case{"negativeSize", false, 36, -1},
                                         out_of_range_case{"oneBytePastTheEnd", false, 36, 151},
                                         out_of_range_case{"offsetPastTheEnd", true, 187, 0},
                                         out_of_range_case{"startsAtTheEnd", true, 186, 1},
                                         out_of_range_case{"sumOverflows32Bits", true, 0x7FFFFFFF, 0x7FFFFFFF}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(extraction, streamEndingAtTheLastByteIsNotOutOfRange)
{
    open(plain_file());
    // 186 + 0 = 186 is exactly the file's length, the last offset that is accepted; 187 with the
    // same size is refused above.
    dpg.DpgHeader.VideoStreamOffset = 186;
    dpg.DpgHeader.VideoStreamSize = 0;
    const auto out = choose("empty.bin");
    // An empty stream is a success, not an error, and still produces an output file of zero bytes.
    EXPECT_EQ(velmux_test::extract_video_stream(dpg, source), 0);
    EXPECT_EQ(velmux_test::read_file(out), bytes{});
}

// The ways in which the chosen output path can lead to the source file.
enum class alias { same_path, dotted_path, hard_link, symbolic_link };

struct source_case {
    const char* name;
    alias kind;
};

// Runs the same four commands for each kind of alias.
struct source_as_output : extraction, testing::WithParamInterface<source_case> {};

TEST_P(source_as_output, isRefusedAndTheSourceKeepsEveryByte)
{
#ifdef _WIN32
    // Skipped for this one kind, so the other three still run on Windows. GTEST_SKIP returns from
    // the test before anything is opened.
    if (GetParam().kind == alias::symbolic_link) {
        GTEST_SKIP() << "symbolic links on Windows need a privilege (and Wine has none)";
    }
#endif
    open(riff_file(30 * 256, 4, 125));
    std::string chosen = source;
    switch (GetParam().kind) {
    case alias::same_path: break;
    // The text differs from the source's path but leads to the same file, so comparing the two
    // strings would not notice it.
    case alias::dotted_path: chosen = (dir.path() / "." / "movie.dpg").string(); break;
    case alias::hard_link:
        // A hard link is a second name of equal rank; no path resolution leads from it to the
        // source, so the identity of the file itself has to be compared.
        chosen = dir.file("hard.avi");
        fs::create_hard_link(source, chosen);
        break;
    case alias::symbolic_link:
        chosen = dir.file("soft.avi");
        fs::create_symlink(source, chosen);
        break;
    }
    // Taken after the link was made, so that the link counts as part of the folder that must stay
    // unchanged.
    const auto before = entries();
    // The message names the path the user chose, not the source path it leads to.
    const auto refusal = "The file\r\n" + chosen + "\r\nis the source, which is never overwritten." + nothing_written;

    dialogs.file_answers.push_back(chosen);
    dpg.DPG_Extract_AudioStream(source);
    // There is no "ask:" entry although the chosen file exists and has content: the refusal comes
    // before the overwrite question, so no answer could let the write through.
    EXPECT_EQ(dialogs.trace, (trace{"disable", "save:movie_AudioStream.mp2", "enable", "tell:" + io_error_title}));
    EXPECT_EQ(dialogs.messages.back().prompt, refusal);

    dialogs.trace.clear();
    dialogs.file_answers.push_back(chosen);
    EXPECT_EQ(velmux_test::extract_video_stream(dpg, source), -1);
    // The chosen path is stored even though the extraction is refused, so a set VideoOutputPath
    // does not prove that a file was written.
    EXPECT_EQ(dpg.CurrentDpg.VideoOutputPath, chosen);
    EXPECT_EQ(dialogs.trace.back(), "tell:" + io_error_title);
    EXPECT_EQ(dialogs.messages.back().prompt, refusal);

    dialogs.trace.clear();
    dialogs.file_answers.push_back(chosen);
    // Answers the frame-rate question, which is due because the stream runs at 31.25 frames per
    // second and the header says 30. Without this answer the command would not get as far as the
    // extraction.
    dialogs.message_answers.push_back(answer::yes);
    dpg.extract_video();
    EXPECT_EQ(dialogs.trace.back(), "tell:" + io_error_title);

    dialogs.file_answers.push_back(chosen);
    dpg.extract_video_header();
    EXPECT_EQ(dialogs.messages.back().prompt, refusal);

    // Accepting the frame-rate correction must not have reached the source either, so the whole
    // content is compared and not merely the size.
    EXPECT_EQ(velmux_test::read_file(source), content);
    EXPECT_EQ(entries(), before);
}

INSTANTIATE_TEST_SUITE_P(cases, source_as_output,
                         testing::Values(source_case{"samePath", alias::same_path},
                                         source_case{"dottedPath", alias::dotted_path},
                                         source_case{"hardLink", alias::hard_link},
                                         source_case{"symbolicLink", alias::symbolic_link}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------
// Failing inputs and outputs

TEST_F(extraction, outputInAMissingFolderIsReported)
{
    open(plain_file());
    const auto out = dir.file("missing/out.bin");
    dialogs.file_answers.push_back(out);
    EXPECT_EQ(velmux_test::extract_video_stream(dpg, source), -1);
    // The folder is checked after the dialog has closed, and the main window is enabled again
    // before the error is told.
    EXPECT_EQ(dialogs.trace, (trace{"disable", "save:movie_VideoStream.bin", "enable", "tell:" + io_error_title}));
    EXPECT_EQ(dialogs.messages.back().prompt,
              "The file\r\n" + out + "\r\ncould not be written: its folder does not exist." + nothing_written);
    EXPECT_EQ(entries(), (std::vector<std::string>{"movie.dpg"}));
}

TEST_F(extraction, outputThatIsAFolderIsReported)
{
    open(plain_file());
    const auto out = dir.file("folder");
    // An existing folder under the chosen name makes the write fail with the system's own text,
    // and no overwrite question comes before it.
    fs::create_directory(out);
    dialogs.file_answers.push_back(out);
    dpg.DPG_Extract_AudioStream(source);
    EXPECT_EQ(dialogs.trace, (trace{"disable", "save:movie_AudioStream.mp2", "enable", "tell:" + io_error_title}));
    EXPECT_EQ(dialogs.messages.back().prompt,
              "The file\r\n" + out + "\r\ncould not be written:\r\nIs a directory." + nothing_written);
    EXPECT_TRUE(fs::is_directory(out));
    // An empty folder also shows that no temporary file was left inside it.
    EXPECT_TRUE(fs::is_empty(out));
}

// Returns the full paths of the entries whose name starts with ".velmux-", the prefix of temporary
// output files. Used to prove that a refused extraction left none next to its target.
std::vector<std::string> temporaries_in(const fs::path& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        // Tests the bare file name, since the full path starts with the folder.
        if (entry.path().filename().string().starts_with(".velmux-")) {
            found.push_back(entry.path().string());
        }
    }
    return found;
}

TEST_F(extraction, deviceAsOutputIsRefusedAndStaysADevice)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no device files in a folder such as /dev/full";
#endif
    // A condition of the test rather than its subject: without the device the expectations below
    // would mean nothing.
    ASSERT_TRUE(fs::is_character_file("/dev/full"));
    open(plain_file());
    const auto link = dir.file("full.mp2");
    // The link lives in the test's own folder, so this case also shows that the link itself is not
    // replaced by a regular file.
    fs::create_symlink("/dev/full", link);
    // The second proposal comes from the title "full" that the first dialog confirmed; a title of four
    // characters is kept whole rather than leaving an empty stem.
    for (const auto& [chosen, proposed] :
         {std::pair{std::string("/dev/full"), "movie_AudioStream.mp2"}, std::pair{link, "full_AudioStream.mp2"}}) {
        SCOPED_TRACE(chosen);
        dialogs.trace.clear();
        dialogs.file_answers.push_back(chosen);
        dpg.DPG_Extract_AudioStream(source);
        EXPECT_EQ(dialogs.trace,
                  (trace{"disable", "save:" + std::string(proposed), "enable", "tell:" + io_error_title}));
        EXPECT_EQ(dialogs.messages.back().prompt,
                  "The file\r\n" + chosen + "\r\nis not a regular file, so it cannot be replaced." + nothing_written);
        EXPECT_TRUE(fs::is_character_file("/dev/full"));
        EXPECT_TRUE(fs::is_symlink(link));
        // A replacement is prepared beside its target, so a check that came too late would leave
        // its trace in /dev.
        EXPECT_EQ(temporaries_in("/dev"), std::vector<std::string>{});
    }
}

#ifndef _WIN32
// Writes past `limit` bytes fail with "File too large", as on a file system that is full.
class file_size_limit {
public:
    // Lowers the limit for the whole process until the destructor runs, so keep the object's scope
    // as short as the write under test.
    explicit file_size_limit(rlim_t limit)
    {
        // Read before anything is changed, because the destructor restores exactly these values.
        getrlimit(RLIMIT_FSIZE, &saved_);
        // Crossing the limit raises SIGXFSZ, which ends the process by default. Once the signal is
        // ignored, write() returns the error EFBIG instead. It has to be ignored before the limit
        // drops.
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        // The soft limit alone is lowered. The hard limit stays as it was, because a process
        // without privileges could not raise it again afterwards.
        lowered.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~file_size_limit()
    {
        // The limit goes back up before the signal handler is restored, so no write can meet the
        // low limit with the default action in place.
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    // A copy would restore the limit and the handler a second time, at a moment of its own.
    file_size_limit(const file_size_limit&) = delete;
    file_size_limit& operator=(const file_size_limit&) = delete;

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

#endif

// On Windows write_fault_tests make a write fail midway instead.
TEST_F(extraction, writeFailingMidwayKeepsTheExistingFile)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no limit on the size of the files a process writes (RLIMIT_FSIZE)";
#else
    // The video stream has 3000 bytes, three times the limit set below, so the write starts
    // normally and breaks off on the way.
    open(plain_file(100, 3000));
    const auto out = choose("old.bin");
    const auto old = velmux_test::pattern(10, 0x55);
    velmux_test::write_file(out, old);
    dialogs.message_answers.push_back(answer::yes);
    std::int16_t result = 0;
    {
        // The inner scope lifts the limit before the checks, so that it cannot touch what the test
        // program writes about its own results.
        const file_size_limit limit(1000);
        result = velmux_test::extract_video_stream(dpg, source);
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(dialogs.trace, (trace{"disable", "save:movie_VideoStream.bin", "ask:" + overwrite_title, "enable",
                                    "tell:" + io_error_title}));
    EXPECT_EQ(dialogs.messages.back().prompt,
              "The file\r\n" + out + "\r\ncould not be written:\r\nFile too large." + nothing_written);
    // The old ten bytes survive although the overwrite was accepted: the existing file is replaced
    // only once the new one is complete.
    EXPECT_EQ(velmux_test::read_file(out), old);
    // The unfinished temporary file has to be gone as well.
    EXPECT_EQ(entries(), (std::vector<std::string>{"movie.dpg", "old.bin"}));
#endif
}

// Every command tells first, before any question or dialog, that the file is gone; Video Stream >
// Extract too, whose frame-rate question (due here: 25 FPS in the stream, 30 in the header) would
// otherwise come first.
TEST_F(extraction, dpgFileRemovedSinceOpeningIsReportedBeforeAnything)
{
    open(riff_file(30 * 256, 1, 25));
    // Makes sure the question is really due; otherwise its absence from the trace would say
    // nothing about the order.
    ASSERT_FALSE(dpg.framerate_question_title().empty());
    fs::remove(source);
    const auto report =
        "The file\r\n" + source + "\r\ncould not be opened:\r\nNo such file or directory." + nothing_written;
    // The lambdas capture by reference and run within this test, while the fixture and its dialogs
    // still exist.
    const std::vector<std::pair<std::string, std::function<void()>>> commands{
        {"Audio Stream > Extract", [&] { dpg.DPG_Extract_AudioStream(source); }},
        {"DPG_Extract_VideoStream", [&] { EXPECT_EQ(velmux_test::extract_video_stream(dpg, source), -1); }},
        {"Video Stream > Extract", [&] { dpg.extract_video(); }},
        {"Video Stream > Extract (Header only)", [&] { dpg.extract_video_header(); }},
    };
    for (const auto& [name, run] : commands) {
        SCOPED_TRACE(name);
        // Each command has to be judged by its own entries, so those of the one before are
        // dropped. No file answers are queued, as no dialog may open.
        dialogs.trace.clear();
        dialogs.messages.clear();
        run();
        EXPECT_EQ(dialogs.trace, (trace{"tell:" + io_error_title}));
        ASSERT_EQ(dialogs.messages.size(), 1U);
        EXPECT_EQ(dialogs.messages[0].prompt, report);
        EXPECT_TRUE(dialogs.file_dialogs.empty());
        // The source was the folder's single file, so after its removal even a temporary file
        // would show up here.
        EXPECT_TRUE(entries().empty());
    }
}

TEST_F(extraction, dpgFileChangedSinceOpeningIsRefusedBeforeAnyDialog)
{
    // Shortened, and replaced by another file under the same name (the sizes and times alike).
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced" : "shortened");
        // Writes and opens the file anew, so the second round does not start from the shortened
        // file of the first.
        open(plain_file());
        if (replaced) {
            const auto other = dir.file("other.dpg");
            auto recipe = plain_file();
            // Same length with other bytes, so neither the size nor the layout gives the exchange
            // away.
            recipe.audio = velmux_test::pattern(recipe.audio.size(), 0x77);
            velmux_test::write_file(other, velmux_test::build_dpg(recipe));
            // Copies the modification time too, which leaves the identity of the file as the
            // visible difference.
            fs::last_write_time(other, fs::last_write_time(source));
            // Renaming over the source puts a different file under its name, whereas writing into
            // it would have kept the same file.
            fs::rename(other, source);
        } else {
            // Cuts the file from 186 to 150 bytes. The audio at 36 to 135 is still complete, yet
            // its extraction has to be refused as well.
            fs::resize_file(source, 150);
        }
        dialogs.trace.clear();
        dialogs.messages.clear();
        dpg.DPG_Extract_AudioStream(source);
        EXPECT_EQ(velmux_test::extract_video_stream(dpg, source), -1);
        // One message for each of the two commands, with no dialog in between.
        EXPECT_EQ(dialogs.trace, (trace{"tell:" + io_error_title, "tell:" + io_error_title}));
        EXPECT_EQ(dialogs.messages.at(0).prompt,
                  "The file\r\n" + source + "\r\nhas changed on disk since it was opened." + nothing_written);
        EXPECT_TRUE(dialogs.file_dialogs.empty());
        EXPECT_EQ(entries(), (std::vector<std::string>{"movie.dpg"}));
    }
}

} // namespace
