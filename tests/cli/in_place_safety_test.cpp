// rebuild --in-place and scan through the real executable, against what other programs do to the same
// files meanwhile: a change while the new file is flushed (the file rebuilt in place, or a source
// copied into another), owner, extended attributes and ACLs, hard links, Ctrl+C with many jobs on FUSE,
// a FIFO swapped in while a scan looks, and how often an input is opened and read. strace stands in for a slow card and counts the system calls.
#include "cli_run.h"
#include "fat_image.h"
#include "media_fixtures.h"
#include "run_program.h"
#include "shared_clips.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace {

using namespace velmux_test;

// A version 0 file of an ffmpeg clip whose video is repeated `copies` times.
bytes version0_content(int copies = 1)
{
    const auto& clip = media_test::shared_clip("fps15_mono");
    auto contents = media_test::dpg_recipe(clip);
    for (int i = 1; i < copies; ++i) {
        contents.video.insert(contents.video.end(), clip.video.begin(), clip.video.end());
    }
    contents.fields.video_size = static_cast<std::int32_t>(contents.video.size());
    contents.fields.frames_total = clip.recipe.frames * copies;
    return build_dpg(contents);
}

bool strace_can_trace()
{
    return run({"strace", "-o", "/dev/null", "true"}).exit_code == 0;
}

// velmux-cli under strace, which writes the system calls named by `trace` to `log` and may delay them.
class traced_cli {
public:
    traced_cli(const std::vector<std::string>& strace_options, const std::vector<std::string>& arguments,
               const fs::path& log)
        : log_(log)
    {
        // LeakSanitizer cannot run under ptrace; the sanitizers' other checks go on.
        const char* asan = std::getenv("ASAN_OPTIONS");
        std::vector<std::string> all{"/usr/bin/strace",
                                     "-f",
                                     "-qq",
                                     "-o",
                                     log.string(),
                                     "-E",
                                     "ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") + ":detect_leaks=0"};
        all.insert(all.end(), strace_options.begin(), strace_options.end());
        all.emplace_back(VELMUX_CLI_PATH);
        all.insert(all.end(), arguments.begin(), arguments.end());
        auto argv = argument_pointers(all);
        err_path_ = log.string() + ".stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~traced_cli() { wait(); }

    // Waits until the log holds `count` lines that contain `call` (strace writes a call's line when it
    // begins, before a delay); false when the program ended first.
    bool wait_for_calls(const std::string& call, int count)
    {
        while (!ended_) {
            const auto log = file_text(log_);
            int seen = 0;
            for (std::size_t at = 0; (at = log.find(call, at)) != std::string::npos; at += call.size()) {
                ++seen;
            }
            if (seen >= count) {
                return true;
            }
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                finish(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // The traced program's process: the first pid of the log, that of its execve.
    pid_t traced_pid() const
    {
        std::istringstream log(file_text(log_));
        pid_t pid = -1;
        log >> pid;
        return pid;
    }
    // strace's exit: the traced program's code, or 128 + the signal that ended it.
    int wait()
    {
        if (!ended_ && pid_ > 0) {
            int status = 0;
            waitpid(pid_, &status, 0);
            finish(status);
        }
        return code_;
    }
    std::string err() const { return file_text(err_path_); }
    std::string log() const { return file_text(log_); }

private:
    void finish(int status)
    {
        ended_ = true;
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path log_;
    std::string err_path_;
    pid_t pid_ = -1;
    bool ended_ = false;
    int code_ = -1;
};

// The flush of an in-place rebuild held for two seconds, as a slow card holds it.
const std::vector<std::string> slow_flush{"-e", "trace=fsync", "-e", "inject=fsync:delay_enter=2000000"};

void overwrite_at(const std::string& path, std::size_t offset, const std::string& text)
{
    const int descriptor = open(path.c_str(), O_WRONLY);
    ASSERT_GE(descriptor, 0) << path;
    ASSERT_EQ(pwrite(descriptor, text.data(), text.size(), static_cast<off_t>(offset)),
              static_cast<ssize_t>(text.size()));
    close(descriptor);
}

// ---- A change while the rebuilt file is flushed.

TEST(in_place_during_flush, changeIsKeptAndTheRebuildRefusedWithExit3)
{
    if (!strace_can_trace()) {
        GTEST_SKIP() << "strace cannot trace here";
    }
    struct case_row {
        const char* name;
        bool on_fat; // a FUSE-mounted FAT image, which keeps no time of a write
        void (*change)(const std::string& path);
    };
    const case_row cases[] = {
        {"appended", false,
         [](const std::string& path) {
             auto content = read_file(path);
             const std::string edit = "USER-EDIT";
             content.insert(content.end(), edit.begin(), edit.end());
             write_file(path, content);
         }},
        {"same size, modification time put back", false,
         [](const std::string& path) {
             struct stat before {};
             ASSERT_EQ(stat(path.c_str(), &before), 0);
             overwrite_at(path, 200, "USER-EDIT");
             const timespec times[2] = {before.st_atim, before.st_mtim};
             ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
         }},
        {"same size on FAT", true, [](const std::string& path) { overwrite_at(path, 200, "USER-EDIT"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const temp_dir dir;
        std::optional<fat_image> card;
        std::string path = dir.file("film.dpg");
        if (c.on_fat) {
            card.emplace(dir.path(), 4096);
            if (!card->refusal().empty()) {
                GTEST_SKIP() << card->refusal();
            }
            path = card->file("FILM.DPG");
        }
        write_file(path, version0_content());
        const temp_dir logs;
        traced_cli cli(slow_flush, {"rebuild", "--in-place", path}, logs.path() / "strace.log");
        ASSERT_TRUE(cli.wait_for_calls("fsync(", 1)) << cli.err();
        c.change(path);
        const auto edited = read_file(path);
        EXPECT_EQ(cli.wait(), 3) << cli.err();
        EXPECT_EQ(read_file(path), edited);
        EXPECT_NE(cli.err().find(path + ": has changed on disk since it was opened"), std::string::npos) << cli.err();
        EXPECT_EQ(folder_entries(fs::path(path).parent_path()).size(), 1U) << "a temporary was left";
    }
}

// A file copied into another is as much at risk: written in place while it was read or while the copy
// was flushed, the copy holds some old bytes and some new. Every command that copies a stream refuses
// it, names the file that changed and keeps the output that was there.
TEST(input_changed_during_flush, theCopyIsRefusedAndTheOutputKept)
{
    if (!strace_can_trace()) {
        GTEST_SKIP() << "strace cannot trace here";
    }
    struct case_row {
        const char* name;
        std::vector<std::string> arguments; // IN, OUT, VIDEO and AUDIO stand for the files below
        const char* changed;                // which of them is written to during the flush
        const char* output;                 // the output's name in the folder
    };
    const case_row cases[] = {
        {"extract", {"extract", "--video", "-o", "DIR", "IN", "--force"}, "IN", "film_VideoStream.m1v"},
        {"rebuild", {"rebuild", "IN", "-o", "OUT", "--force"}, "IN", "out.dpg"},
        {"remux", {"remux", "IN", "-o", "MKV", "--force"}, "IN", "out.mkv"},
        {"mux, its video", {"mux", "VIDEO", "AUDIO", "-o", "OUT", "--force"}, "VIDEO", "out.dpg"},
        {"mux, its audio", {"mux", "VIDEO", "AUDIO", "-o", "OUT", "--force"}, "AUDIO", "out.dpg"},
    };
    const auto& clip = media_test::shared_clip("fps15_mono");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const temp_dir dir;
        const std::map<std::string, std::string> files{{"IN", dir.file("film.dpg")},    {"VIDEO", dir.file("film.m1v")},
                                                       {"AUDIO", dir.file("film.mp2")}, {"OUT", dir.file("out.dpg")},
                                                       {"MKV", dir.file("out.mkv")},    {"DIR", dir.path().string()}};
        write_file(files.at("IN"), version0_content());
        write_file(files.at("VIDEO"), clip.video);
        write_file(files.at("AUDIO"), clip.audio);
        // An output there already, which the new one would replace: it is flushed before it does.
        const auto output = dir.file(c.output);
        const std::string old_output = "THE OUTPUT THAT WAS THERE";
        write_file(output, bytes(old_output.begin(), old_output.end()));
        const auto entries = folder_entries(dir.path());
        std::vector<std::string> arguments;
        for (const auto& argument : c.arguments) {
            arguments.push_back(files.count(argument) != 0 ? files.at(argument) : argument);
        }
        const temp_dir logs;
        traced_cli cli(slow_flush, arguments, logs.path() / "strace.log");
        ASSERT_TRUE(cli.wait_for_calls("fsync(", 1)) << cli.err();
        const auto& changed = files.at(c.changed);
        auto content = read_file(changed);
        const std::string edit = "USER-EDIT";
        content.insert(content.end(), edit.begin(), edit.end());
        write_file(changed, content);
        EXPECT_EQ(cli.wait(), 3) << cli.err();
        EXPECT_EQ(cli.err(),
                  "velmux-cli: " + changed + ": has changed on disk since it was opened; nothing was written\n");
        EXPECT_EQ(file_text(output), old_output);
        EXPECT_EQ(read_file(changed), content);
        EXPECT_EQ(folder_entries(dir.path()), entries) << "a temporary was left";
    }
}

// ---- Owner, extended attributes, ACL and hard links.

std::string attributes_of(const std::string& path)
{
    struct stat status {};
    stat(path.c_str(), &status);
    return "owner " + std::to_string(status.st_uid) + ":" + std::to_string(status.st_gid) + " mode " +
           std::to_string(status.st_mode & 07777) + "\n" +
           run({"getfattr", "--absolute-names", "-d", "-m", "-", path}).output + "\n" +
           run({"getfacl", "--absolute-names", "-c", "-p", path}).output;
}

TEST(in_place_metadata, ownerExtendedAttributesAndAclSurviveTheRebuild)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root gives a file to another owner";
    }
    const temp_dir dir;
    const auto path = dir.file("film.dpg");
    write_file(path, version0_content());
    ASSERT_EQ(chown(path.c_str(), 1234, 5678), 0);
    ASSERT_EQ(chmod(path.c_str(), 0666), 0); // root writes where the bits let others write
    for (const auto& [name, value] : {std::pair{"user.velmux.one", "first"}, std::pair{"user.velmux.two", "second"}}) {
        if (run({"setfattr", "-n", name, "-v", value, path}).exit_code != 0) {
            GTEST_SKIP() << "this file system holds no user attributes (setfattr from Debian's attr)";
        }
    }
    if (run({"setfacl", "-m", "u:4321:rw-,g:8765:r--", path}).exit_code != 0) {
        GTEST_SKIP() << "this file system holds no ACL (setfacl from Debian's acl)";
    }
    const auto before = attributes_of(path);
    ASSERT_NE(before.find("user.velmux.two=\"second\""), std::string::npos) << before;
    ASSERT_NE(before.find("user:4321:rw-"), std::string::npos) << before;

    const auto result = run_cli({"rebuild", "--in-place", path});
    ASSERT_EQ(result.code, 0) << result.err;
    ASSERT_EQ(read_file(path)[3], '4'); // it was rebuilt
    EXPECT_EQ(attributes_of(path), before);
    EXPECT_EQ(result.err, "");
}

TEST(in_place_metadata, fileWithAnotherHardLinkIsRefusedUnlessLinksMayBreak)
{
    const temp_dir dir;
    const auto path = dir.file("film.dpg");
    const auto other = dir.file("other name.dpg");
    const auto content = version0_content();
    write_file(path, content);
    ASSERT_EQ(link(path.c_str(), other.c_str()), 0);

    const auto refused = run_cli({"rebuild", "--in-place", path});
    EXPECT_EQ(refused.code, 3);
    EXPECT_EQ(refused.err,
              "velmux-cli: " + path +
                  ": has another name (a hard link), which would keep the old bytes; it was left as it is\n");
    EXPECT_EQ(read_file(path), content);
    EXPECT_EQ(read_file(other), content);

    const auto broken = run_cli({"rebuild", "--in-place", "--break-links", path});
    EXPECT_EQ(broken.code, 0) << broken.err;
    EXPECT_EQ(read_file(path)[3], '4');
    EXPECT_EQ(read_file(other), content);
    EXPECT_NE(broken.err.find(path + ": has another name (a hard link), which keeps the old bytes"), std::string::npos)
        << broken.err;
}

// ---- Ctrl+C with more jobs than the temporaries' registry had slots, on FUSE.

TEST(in_place_interrupted, twentyJobsOnFuseLeaveNoTemporary)
{
    if (!strace_can_trace()) {
        GTEST_SKIP() << "strace cannot trace here";
    }
    const temp_dir dir;
    const auto under = dir.path() / "under";
    const auto mounted = dir.path() / "mounted";
    fs::create_directories(under);
    fs::create_directories(mounted);
    if (run({"bindfs", under.string(), mounted.string()}).exit_code != 0) {
        GTEST_SKIP() << "bindfs cannot mount here";
    }
    struct unmount_at_end {
        fs::path where;
        ~unmount_at_end() { run({"fusermount", "-u", where.string()}); }
    } unmount{mounted};
    const auto content = version0_content(4);
    std::vector<std::string> arguments{"rebuild", "--in-place", "--jobs", "20"};
    std::vector<std::string> names;
    for (int i = 0; i < 20; ++i) {
        const auto name = "film" + std::to_string(i) + ".dpg";
        write_file((mounted / name).string(), content);
        arguments.push_back((mounted / name).string());
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    // Every job holds its named temporary while its flush is delayed, all at once.
    traced_cli cli({"-e", "trace=execve,fsync", "-e", "inject=fsync:delay_enter=3000000"}, arguments,
                   dir.path() / "strace.log");
    ASSERT_TRUE(cli.wait_for_calls("fsync(", 20)) << cli.err();
    EXPECT_EQ(folder_entries(mounted).size(), 40U);
    ASSERT_GT(cli.traced_pid(), 0);
    kill(cli.traced_pid(), SIGINT);
    cli.wait();
    EXPECT_EQ(folder_entries(mounted), names);
    for (const auto& name : names) {
        const auto now = read_file((mounted / name).string());
        EXPECT_TRUE(now == content || now[3] == '4') << name;
    }
}

// ---- A FIFO swapped in for a DPG file while scans look at the folder.

TEST(scan_beside_fifo, fourHundredScansNeverHang)
{
    const temp_dir dir;
    const auto folder = dir.path() / "films";
    fs::create_directories(folder);
    const auto master = dir.file("master.dpg");
    write_file(master, version0_content());
    const auto target = (folder / "film.dpg").string();
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        const auto fifo = (folder / ".fifo").string();
        const auto copy = (folder / ".copy").string();
        while (!stop) {
            mkfifo(fifo.c_str(), 0600);
            rename(fifo.c_str(), target.c_str());
            link(master.c_str(), copy.c_str());
            rename(copy.c_str(), target.c_str());
        }
    });
    int hung = 0;
    int runs = 0;
    for (; runs < 400 && hung == 0; ++runs) {
        // timeout ends with 124 when it stopped the scan, and is itself ended by the KILL after TERM.
        const auto result = run({"timeout", "-k", "2", "10", VELMUX_CLI_PATH, "scan", folder.string()});
        hung += result.exit_code == 124 || result.exit_code == 137 || result.exit_code < 0 ? 1 : 0;
    }
    stop = true;
    swapper.join();
    EXPECT_EQ(hung, 0) << "a scan hung in run " << runs;
}

// ---- How often an input is opened and how much of it is read.

struct input_traffic {
    int opens = 0;
    std::int64_t bytes_read = 0;
};

// From an strace log of open, openat, read, pread64 and close: the opens of `path` and the bytes read
// through the descriptors they gave.
input_traffic traffic_of(const std::string& log, const std::string& path)
{
    input_traffic traffic;
    std::set<int> descriptors;
    const std::regex opened("open(at)?\\(.*\"" + path + "\".*\\) = ([0-9]+)");
    const std::regex read_call("(p?read(64)?)\\(([0-9]+),.*\\) = ([0-9]+)");
    const std::regex closed("close\\(([0-9]+)\\)");
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_search(line, match, opened)) {
            ++traffic.opens;
            descriptors.insert(std::stoi(match[2]));
        } else if (std::regex_search(line, match, read_call) && descriptors.count(std::stoi(match[3])) > 0) {
            traffic.bytes_read += std::stoll(match[4]);
        } else if (std::regex_search(line, match, closed)) {
            descriptors.erase(std::stoi(match[1]));
        }
    }
    return traffic;
}

TEST(input_traffic, eachCommandOpensItsInputOnceAndCheckReadsTheVideoOnce)
{
    if (!strace_can_trace()) {
        GTEST_SKIP() << "strace cannot trace here";
    }
    struct case_row {
        std::vector<std::string> arguments; // before the file's path
        bool reads_once;                    // no more than the file (rebuild decodes a thumbnail's pictures too)
    };
    const case_row cases[] = {
        {{"check"}, true},
        {{"rebuild", "--in-place"}, false},
        {{"rebuild", "--dpg-version", "2", "-o"}, false}, // the output's path comes first, then the input's
    };
    for (const auto& c : cases) {
        std::string name;
        for (const auto& argument : c.arguments) {
            name += argument + " ";
        }
        SCOPED_TRACE(name);
        const temp_dir dir;
        const auto path = dir.file("film.dpg");
        const auto content = version0_content(60);
        ASSERT_GT(content.size(), 1U << 20); // more than the few short looks the commands take at a stream's start
        write_file(path, content);
        auto arguments = c.arguments;
        if (arguments.back() == "-o") {
            arguments.push_back(dir.file("out.dpg"));
        }
        arguments.push_back(path);
        const temp_dir logs;
        traced_cli cli({"-s", "0", "-e", "trace=open,openat,read,pread64,close"}, arguments,
                       logs.path() / "strace.log");
        EXPECT_EQ(cli.wait(), 0) << cli.err();
        const auto traffic = traffic_of(cli.log(), path);
        EXPECT_EQ(traffic.opens, 1) << cli.log();
        // The whole file once, and a few looks of at most 64 KiB each at the streams' starts; reading the
        // video stream twice would read a megabyte more.
        if (c.reads_once) {
            EXPECT_LE(traffic.bytes_read, static_cast<std::int64_t>(content.size()) + (256 << 10));
        }
    }

    // remux and thumbnail (of a version 4 file rebuild made) read the header and the rest through one
    // open as well.
    const temp_dir dir;
    const auto source = dir.file("film.dpg");
    const auto four = dir.file("four.dpg");
    write_file(source, version0_content());
    ASSERT_EQ(run_cli({"rebuild", "--dpg-version", "4", "-o", four, source}).code, 0);
    const std::pair<std::vector<std::string>, std::string> more[] = {
        {{"remux", "-o", dir.file("film.mkv"), source}, source},
        {{"thumbnail", "-o", dir.file("thumb.png"), four}, four},
    };
    for (const auto& [arguments, input] : more) {
        SCOPED_TRACE(arguments.front());
        const temp_dir logs;
        traced_cli cli({"-s", "0", "-e", "trace=open,openat,read,pread64,close"}, arguments,
                       logs.path() / "strace.log");
        EXPECT_EQ(cli.wait(), 0) << cli.err();
        EXPECT_EQ(traffic_of(cli.log(), input).opens, 1) << cli.log();
    }
}

} // namespace
