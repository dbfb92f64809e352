#include "dpg_fixture.h"
#include "run_program.h"

#include "io/temporary_files.h"
#include "media/convert.h"
#include "media/library_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// A signal that ends a program while it converts (the window's, on SIGTERM or a closed terminal) takes
// the conversion's stream files with it: they are in the registry of temporaries, as every writer's are.
namespace {

struct signal_case {
    int signal;
    const char* name;
};

void PrintTo(const signal_case& c, std::ostream* os)
{
    *os << c.name;
}

struct convert_signal : testing::TestWithParam<signal_case> {};

TEST_P(convert_signal, endsTheProgramAndLeavesNoStreamFile)
{
    const velmux_test::temp_dir dir;
    const auto input = dir.file("clip.mkv");
    ASSERT_EQ(velmux_test::run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                "testsrc2=size=320x240:rate=24:duration=2", "-f", "lavfi", "-i",
                                "sine=frequency=440:duration=2", "-c:v", "mpeg4", "-c:a", "mp2", input})
                  .exit_code,
              0);
    const auto out = dir.path() / "out";
    std::filesystem::create_directory(out);

    velmux_test::forked_child child([&](int tell) {
        // The first report comes once both stream files are open and written to; the child then
        // waits there for the signal.
        media::quiet_library_log();
        io::remove_temporaries_on_signals();
        media::convert(input, (out / "clip.dpg").string(), {}, [&](const media::convert_progress&) {
            if (write(tell, "r", 1) != 1) {
                _exit(21);
            }
            for (;;) {
                pause();
            }
            return true;
        });
        _exit(20);
    });
    ASSERT_EQ(child.heard(1), "r") << "the conversion ended before its first report";
    auto during = velmux_test::folder_entries(out);
    ASSERT_EQ(during.size(), 2U);
    for (const auto& suffix : {".mp2", ".m1v"}) {
        EXPECT_EQ(std::count_if(during.begin(), during.end(),
                                [&](const std::string& name) {
                                    return name.starts_with(".clip.dpg.") && name.ends_with(suffix);
                                }),
                  1)
            << suffix;
    }

    const int status = child.end(GetParam().signal);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), GetParam().signal);
    EXPECT_EQ(velmux_test::folder_entries(out), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(signals, convert_signal,
                         testing::Values(signal_case{SIGINT, "sigint"}, signal_case{SIGTERM, "sigterm"},
                                         signal_case{SIGHUP, "sighup"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
