// Extraction of a 1 GiB video stream against `cp` of the same bytes, in one run on one machine.
//
//   velmux_extract_bench <folder> [runs]
//
// builds in <folder> a DPG file with a 1 GiB video stream and a file that holds just the stream's
// bytes, then times, run after run: the menu command Video Stream > Extract (the same mod_dpg code,
// with a dialog service that answers the save dialog by itself), the plain read/write fallback of the
// copy, and `cp` of the stream file. Each is a process of its own, so its peak resident memory is its
// own. The outputs are new files, so the extraction's replacement needs no flush to the disk.
//
// Peak resident memory: a process started by another first runs in its starter's memory, and the
// kernel counts that too, so our own modes report their high-water mark (VmHWM) themselves; for cp
// the figure from wait4 is an upper bound that includes this program's few MiB.
//
//   velmux_extract_bench extract <dpg file> <output>     one extraction, as the benchmark runs it
//   velmux_extract_bench fallback <dpg file> <output>    the same byte range through the buffer only

#include "dpg/file_title.h"
#include "flow/dialog_service.h"
#include "flow/mod_dpg.h"
#include "io/file_io.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t video_size = std::int64_t{1} << 30;
constexpr std::int32_t audio_size = 4096;
constexpr std::int32_t header_size = 36;

// Answers the save dialog with one path and every question with Yes; shows nothing.
class answering_dialogs : public flow::dialog_service {
public:
    explicit answering_dialogs(std::string output) : output_(std::move(output)) {}
    flow::answer message_box(const std::string& prompt, const std::string& title, flow::buttons shown,
                             flow::icon) override
    {
        if (title.find("Error") != std::string::npos) {
            std::fprintf(stderr, "%s\n%s\n", title.c_str(), prompt.c_str());
            failed = true;
        }
        return shown == flow::buttons::yes_no ? flow::answer::yes : flow::answer::ok;
    }
    void set_main_window_enabled(bool) override {}
    char decimal_separator() const override { return '.'; }
    bool failed = false;

protected:
    std::string run_file_dialog(file_dialog_kind, const flow::file_dialog_settings&) override { return output_; }

private:
    std::string output_;
};

// This process's own peak resident memory in KiB, as its last line of output for the benchmark.
int report_peak(int result)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) {
            std::printf("%s\n", line.c_str());
        }
    }
    return result;
}

int extract(const std::string& source, const std::string& output)
{
    answering_dialogs dialogs(output);
    flow::mod_dpg module(dialogs);
    if (!module.open_file(source, dpg::Get_FileTitle(source)).file) {
        std::fprintf(stderr, "cannot open %s as a DPG file\n", source.c_str());
        return 1;
    }
    module.extract_video();
    return report_peak(dialogs.failed || module.CurrentDpg.VideoOutputPath != output ? 1 : 0);
}

int fallback(const std::string& source, const std::string& output)
{
    io::input_file input;
    io::replacement_file out;
    if (input.open(source) || out.create(output) ||
        io::copy_range(input, header_size + audio_size, video_size, out, {}, io::copy_method::buffered) ||
        out.commit(io::existing_file::replace)) {
        std::fprintf(stderr, "fallback copy failed\n");
        return 1;
    }
    return report_peak(0);
}

void put_le32(std::array<char, header_size>& header, std::size_t offset, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i) {
        header[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFFU);
    }
}

// The stream's bytes: a xorshift sequence, so that nothing along the way can compress or skip them.
void make_files(const fs::path& dpg_path, const fs::path& stream_path)
{
    std::array<char, header_size> header{'D', 'P', 'G', '0'};
    header[9] = 24; // 24 frames per second, times 256
    put_le32(header, 20, header_size);
    put_le32(header, 24, audio_size);
    put_le32(header, 28, header_size + audio_size);
    put_le32(header, 32, static_cast<std::uint32_t>(video_size));
    std::ofstream dpg(dpg_path, std::ios::binary | std::ios::trunc);
    std::ofstream stream(stream_path, std::ios::binary | std::ios::trunc);
    dpg.write(header.data(), header.size());
    const std::vector<char> audio(audio_size, 0x55);
    dpg.write(audio.data(), static_cast<std::streamsize>(audio.size()));
    std::vector<std::uint64_t> chunk(std::size_t{1} << 17); // 1 MiB
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    for (std::int64_t written = 0; written < video_size; written += 1 << 20) {
        for (auto& word : chunk) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        const auto* bytes = reinterpret_cast<const char*>(chunk.data());
        dpg.write(bytes, 1 << 20);
        stream.write(bytes, 1 << 20);
    }
    dpg.close();
    stream.close();
    if (!dpg || !stream) {
        throw std::runtime_error("cannot write the benchmark's files in " + dpg_path.parent_path().string());
    }
}

struct measurement {
    double seconds;     // wall time
    double cpu_seconds; // user and system time
    double peak_mib;
    bool own_peak; // reported by the process itself, not the upper bound from wait4
};

measurement run_process(const std::vector<std::string>& arguments, const fs::path& output_file)
{
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int started = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        throw std::runtime_error("cannot start " + arguments[0]);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(arguments[0] + " " + arguments[1] + " failed");
    }
    const auto cpu = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    measurement m{std::chrono::duration<double>(end - start).count(), cpu(usage.ru_utime) + cpu(usage.ru_stime),
                  static_cast<double>(usage.ru_maxrss) / 1024.0, false};
    std::ifstream reported(output_file);
    std::string key;
    double kib = 0;
    while (reported >> key) {
        if (key == "VmHWM:" && reported >> kib) {
            m.peak_mib = kib / 1024.0;
            m.own_peak = true;
        }
    }
    return m;
}

std::string load_average()
{
    std::ifstream load("/proc/loadavg");
    std::string one, five, fifteen;
    load >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const auto n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

int benchmark(const fs::path& folder, int runs, const std::string& self)
{
    fs::create_directories(folder);
    const auto dpg_path = folder / "bench.dpg";
    const auto stream_path = folder / "stream.m1v";
    const auto output = folder / "out.m1v";
    std::printf("Writing a DPG file with a 1 GiB video stream and the stream alone to %s ...\n", folder.c_str());
    make_files(dpg_path, stream_path);
    sync();

    const std::vector<std::pair<std::string, std::vector<std::string>>> contenders{
        {"extraction", {self, "extract", dpg_path.string(), output.string()}},
        {"fallback", {self, "fallback", dpg_path.string(), output.string()}},
        {"cp", {"cp", stream_path.string(), output.string()}},
    };
    std::map<std::string, std::vector<double>> seconds;
    std::map<std::string, std::vector<double>> cpu_seconds;
    std::map<std::string, double> peak;
    std::map<std::string, bool> own_peak;
    const auto child_output = folder / "child.out";
    std::printf("load average before: %s\n", load_average().c_str());
    // Round 0 warms the page cache and is not counted. Each copy starts with its output gone and the
    // previous copy's bytes on the disk, so no run pays for the one before it.
    // The order turns every round, so that no contender always follows the same one.
    for (int round = 0; round <= runs; ++round) {
        for (std::size_t turn = 0; turn < contenders.size(); ++turn) {
            const auto& [name, arguments] = contenders[(turn + static_cast<std::size_t>(round)) % contenders.size()];
            fs::remove(output);
            sync();
            const auto m = run_process(arguments, child_output);
            if (fs::file_size(output) != static_cast<std::uintmax_t>(video_size)) {
                throw std::runtime_error(name + " wrote " + std::to_string(fs::file_size(output)) + " bytes");
            }
            if (round > 0) {
                seconds[name].push_back(m.seconds);
                cpu_seconds[name].push_back(m.cpu_seconds);
                peak[name] = std::max(peak[name], m.peak_mib);
                own_peak[name] = m.own_peak;
                std::printf("run %d  %-10s %7.3f s  (cpu %6.3f s)  %6.1f MiB\n", round, name.c_str(), m.seconds,
                            m.cpu_seconds, m.peak_mib);
            }
        }
    }
    fs::remove(output);
    fs::remove(child_output);
    std::printf("load average after: %s\n", load_average().c_str());

    const double cp_median = median(seconds["cp"]);
    std::printf("\nmedian of %d runs, 1 GiB stream\n", runs);
    std::printf("%-10s %9s %9s %11s %14s\n", "", "time", "vs cp", "cpu time", "peak RSS");
    for (const auto& [name, arguments] : contenders) {
        const double m = median(seconds[name]);
        std::printf("%-10s %7.3f s %8.3fx %9.3f s %10.1f MiB%s\n", name.c_str(), m, m / cp_median,
                    median(cpu_seconds[name]), peak[name], own_peak[name] ? "" : " (at most)");
    }
    const double ratio = median(seconds["extraction"]) / cp_median;
    const bool met = ratio <= 1.1 && peak["extraction"] < 32.0;
    std::printf("\ntarget: extraction time <= 1.1 x cp, peak RSS < 32 MiB: %s\n", met ? "met" : "NOT met");
    return met ? 0 : 2;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        const std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "extract" && argc == 4) {
            return extract(argv[2], argv[3]);
        }
        if (mode == "fallback" && argc == 4) {
            return fallback(argv[2], argv[3]);
        }
        if (argc == 2 || argc == 3) {
            const int runs = argc == 3 ? std::atoi(argv[2]) : 9;
            return benchmark(argv[1], std::max(runs, 1), fs::canonical("/proc/self/exe").string());
        }
        std::fprintf(stderr, "usage: %s <folder> [runs]\n", argv[0]);
        return 64;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
