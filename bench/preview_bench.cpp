// The preview's cache rebuild against `cp` of the same bytes, with a cold source and cache files that
// already exist, in one run on one machine.
//
//   velmux_preview_bench <folder> [rounds]
//
// builds in <folder> a DPG file whose video stream (512 MiB of pseudo-random bytes) starts off a page
// boundary, as a DPG stream usually does, so that the copy goes through a splice pipe, and a file that
// holds just the stream. Each round then times, in an order that turns from round to round:
//   preview    Plug-ins > Mplayer through the library (Mplayer_Play), both cache files replaced;
//   pipe-1M    the stream through a splice pipe of 1 MiB into a replacement of the cache file;
//   pipe-512K  the same with a pipe of 512 KiB;
//   flushed    pipe-1M with the flush to the disk that an existing file's replacement used to get;
//   cp         cp of the stream file over an existing copy.
// Before each copy the dirty pages are written back (sync) and the source's pages are dropped, so
// every copy reads from the disk and none pays for the write-back of the one before.

#include "flow/dialog_service.h"
#include "flow/mod_dpg.h"
#include "io/file_io.h"
#include "preview/mplayer_play.h"
#include "ui/job_runner.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t video_size = std::int64_t{512} << 20;
constexpr std::int32_t audio_size = 4096;
constexpr std::int32_t header_size = 36;
constexpr std::int64_t video_offset = header_size + audio_size; // 4132: off a page boundary

// Jobs run as the window runs them, on the program's job runner.
class silent_dialogs : public flow::dialog_service {
public:
    job_runner runner{jobs()};

    bool run_with_progress(flow::job work) override { return runner.start(std::move(work)) != 0; }
    flow::answer message_box(const std::string& prompt, const std::string& title, flow::buttons, flow::icon) override
    {
        std::fprintf(stderr, "%s\n%s\n", title.c_str(), prompt.c_str());
        std::exit(1);
    }
    void set_main_window_enabled(bool) override {}
    char decimal_separator() const override { return '.'; }

protected:
    std::string run_file_dialog(file_dialog_kind, const flow::file_dialog_settings&) override { return {}; }
};

class no_window : public preview::progress_view {
public:
    void show() override {}
    void hide() override {}
    void set_caption(const QString&) override {}
    void set_value(int) override {}
    void repaint() override {}
};

void put_le32(std::vector<char>& out, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        out[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

void make_files(const fs::path& dpg, const fs::path& stream)
{
    if (fs::exists(dpg) && fs::exists(stream) && fs::file_size(stream) == static_cast<std::uintmax_t>(video_size)) {
        return;
    }
    std::vector<char> header(static_cast<std::size_t>(header_size + audio_size), 0);
    std::copy_n("DPG0", 4, header.begin());
    put_le32(header, 8, 15 * 256);
    put_le32(header, 20, header_size);
    put_le32(header, 24, audio_size);
    put_le32(header, 28, static_cast<std::uint32_t>(video_offset));
    put_le32(header, 32, static_cast<std::uint32_t>(video_size));
    std::FILE* out_dpg = std::fopen(dpg.c_str(), "wb");
    std::FILE* out_stream = std::fopen(stream.c_str(), "wb");
    if (out_dpg == nullptr || out_stream == nullptr) {
        std::perror("creating the test files");
        std::exit(1);
    }
    std::fwrite(header.data(), 1, header.size(), out_dpg);
    std::mt19937_64 noise(2026);
    std::vector<std::uint64_t> block(1 << 17);
    for (std::int64_t written = 0; written < video_size; written += static_cast<std::int64_t>(block.size() * 8)) {
        std::generate(block.begin(), block.end(), noise);
        std::fwrite(block.data(), 8, block.size(), out_dpg);
        std::fwrite(block.data(), 8, block.size(), out_stream);
    }
    if (std::fclose(out_dpg) != 0 || std::fclose(out_stream) != 0) {
        std::perror("writing the test files");
        std::exit(1);
    }
}

void drop_pages(const fs::path& file)
{
    sync();
    const int descriptor = ::open(file.c_str(), O_RDONLY);
    if (descriptor >= 0) {
        posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED);
        ::close(descriptor);
    }
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// copy_range's splice path with a pipe of `pipe_size` bytes, into a replacement of `target`.
void pipe_copy(const fs::path& dpg, const fs::path& target, int pipe_size, bool flush)
{
    io::input_file source;
    io::replacement_file output;
    if (source.open(dpg.string()) || output.create(target.string(), {.through_link = false, .flush = flush})) {
        std::fprintf(stderr, "pipe copy: cannot open\n");
        std::exit(1);
    }
    posix_fadvise(fileno(source.handle()), video_offset, video_size, POSIX_FADV_SEQUENTIAL);
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        std::exit(1);
    }
    const int capacity = fcntl(ends[1], F_SETPIPE_SZ, pipe_size);
    const std::int64_t batch = capacity > 0 ? capacity : 65536;
    loff_t in_offset = video_offset;
    const int in = fileno(source.handle());
    const int out = fileno(output.handle());
    for (std::int64_t copied = 0; copied < video_size;) {
        const ssize_t filled = splice(in, &in_offset, ends[1], nullptr,
                                      static_cast<std::size_t>(std::min(video_size - copied, batch)), SPLICE_F_MOVE);
        if (filled <= 0) {
            std::exit(1);
        }
        for (ssize_t drained = 0; drained < filled;) {
            const ssize_t moved =
                splice(ends[0], nullptr, out, nullptr, static_cast<std::size_t>(filled - drained), SPLICE_F_MOVE);
            if (moved <= 0) {
                std::exit(1);
            }
            drained += moved;
        }
        copied += filled;
    }
    ::close(ends[0]);
    ::close(ends[1]);
    if (output.commit(io::existing_file::replace)) {
        std::exit(1);
    }
}

void run_cp(const fs::path& from, const fs::path& to)
{
    pid_t child = 0;
    const std::string a = from.string();
    const std::string b = to.string();
    char* arguments[] = {const_cast<char*>("cp"), const_cast<char*>(a.c_str()), const_cast<char*>(b.c_str()), nullptr};
    int status = 0;
    if (posix_spawnp(&child, "cp", nullptr, nullptr, arguments, environ) != 0 || waitpid(child, &status, 0) < 0 ||
        status != 0) {
        std::exit(1);
    }
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const auto n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: velmux_preview_bench <folder> [rounds]\n");
        return 2;
    }
    const fs::path folder = argv[1];
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 9;
    const auto program = folder / "program";
    const auto cache = program / "Cache";
    fs::create_directories(cache);
    const auto dpg = folder / "bench.dpg";
    const auto stream = folder / "stream.m1v";
    const auto cp_out = folder / "cp.m1v";
    make_files(dpg, stream);
    // A player for the preview to find; it is never started.
    if (std::FILE* player = std::fopen((program / "mplayer").c_str(), "w")) {
        std::fclose(player);
        fs::permissions(program / "mplayer", fs::perms::owner_all);
    }

    silent_dialogs dialogs;
    flow::mod_dpg module(dialogs);
    io::io_status failure;
    if (module.DPG_Open(dpg.string(), failure) != 0) {
        std::fprintf(stderr, "the bench file does not open\n");
        return 1;
    }
    module.DPG_Close();
    module.CurrentDpg.CurrentFilePath = dpg.string();
    module.CurrentDpg.CurrentFileTitle = "bench.dpg";
    no_window busy;
    const preview::player_environment environment{QString::fromStdString(program.string()),
                                                  [](const preview::player_command&) {}};

    const std::vector<std::string> names{"preview", "pipe-1M", "pipe-512K", "flushed", "cp"};
    const auto run = [&](const std::string& name) {
        drop_pages(name == "cp" ? stream : dpg);
        const auto start = std::chrono::steady_clock::now();
        if (name == "preview") {
            module.CurrentDpg.PreviewCached = 0;
            bool ended = false;
            preview::Mplayer_Play(dpg.string(), module, busy, environment, nullptr, [&ended] { ended = true; });
            while (!ended) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            }
        } else if (name == "pipe-1M") {
            pipe_copy(dpg, cache / "cache.m1v", 1 << 20, false);
        } else if (name == "pipe-512K") {
            pipe_copy(dpg, cache / "cache.m1v", 1 << 19, false);
        } else if (name == "flushed") {
            pipe_copy(dpg, cache / "cache.m1v", 1 << 20, true);
        } else {
            run_cp(stream, cp_out);
        }
        return seconds_since(start);
    };
    // Once each, so that every later copy replaces an existing file.
    for (const auto& name : names) {
        run(name);
    }

    std::map<std::string, std::vector<double>> times;
    std::map<std::string, std::vector<double>> ratios;
    for (int round = 0; round < rounds; ++round) {
        std::map<std::string, double> this_round;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const auto& name = names[(i + static_cast<std::size_t>(round)) % names.size()];
            this_round[name] = run(name);
        }
        std::printf("round %2d:", round + 1);
        for (const auto& name : names) {
            times[name].push_back(this_round[name]);
            ratios[name].push_back(this_round[name] / this_round["cp"]);
            std::printf("  %s %.3f s", name.c_str(), this_round[name]);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    std::printf("\n%-10s %12s %14s %22s %10s\n", "", "median time", "median vs cp", "spread vs cp (min-max)",
                "runs >1.5x");
    for (const auto& name : names) {
        const auto& r = ratios[name];
        std::printf("%-10s %10.3f s %12.3f x %12.3f - %.3f x %10ld\n", name.c_str(), median(times[name]), median(r),
                    *std::min_element(r.begin(), r.end()), *std::max_element(r.begin(), r.end()),
                    static_cast<long>(std::count_if(r.begin(), r.end(), [](double x) { return x > 1.5; })));
    }
    // The two pipes side by side, round by round: the machine's load changes less within a round.
    std::vector<double> pipes;
    for (std::size_t i = 0; i < times["pipe-1M"].size(); ++i) {
        pipes.push_back(times["pipe-512K"][i] / times["pipe-1M"][i]);
    }
    if (!pipes.empty()) {
        std::printf("\npipe-512K / pipe-1M per round: median %.3f x, %.3f - %.3f x\n", median(pipes),
                    *std::min_element(pipes.begin(), pipes.end()), *std::max_element(pipes.begin(), pipes.end()));
    }
    return 0;
}
