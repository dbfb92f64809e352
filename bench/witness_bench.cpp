// What the hash of the ranges read costs a rebuild in place where the identity cannot show a write of
// the same size (FUSE): the same range copied from FILE into a new file in FOLDER, once as every
// rebuild copies it (the kernel's copy) and once witnessed (through the buffer, each piece hashed),
// then the ranges read again and hashed, as the last look before the rename does; and the hash alone
// over bytes in memory. Each figure is the median of RUNS, every copy to a new file that is then
// removed.
//   velmux_witness_bench FILE FOLDER [RUNS]
#include "io/content_hash.h"
#include "io/file_io.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

double seconds_of(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool copy_once(const std::string& file, const std::string& output, bool witness, double& copy_s, double& check_s)
{
    io::input_file source;
    if (source.open(file)) {
        return false;
    }
    if (witness) {
        source.witness_reads();
    }
    io::replacement_file out;
    bool ok = !out.create(output);
    copy_s = seconds_of([&] { ok = ok && !io::copy_range(source, 0, source.size(), out); });
    bool same = false;
    check_s = seconds_of([&] { ok = ok && !source.reads_unchanged(same) && same; });
    out.abandon();
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: velmux_witness_bench FILE FOLDER [RUNS]\n");
        return 1;
    }
    const std::string file = argv[1];
    const std::string output = std::string(argv[2]) + "/witness_bench.out";
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    std::vector<double> plain;
    std::vector<double> witnessed;
    std::vector<double> again;
    for (int run = 0; run < runs; ++run) {
        double copy_s = 0;
        double check_s = 0;
        if (!copy_once(file, output, false, copy_s, check_s)) {
            std::fprintf(stderr, "the plain copy failed\n");
            return 1;
        }
        plain.push_back(copy_s);
        if (!copy_once(file, output, true, copy_s, check_s)) {
            std::fprintf(stderr, "the witnessed copy failed\n");
            return 1;
        }
        witnessed.push_back(copy_s);
        again.push_back(check_s);
    }
    std::vector<std::uint8_t> bytes(std::size_t{256} << 20, 0x5A);
    std::uint64_t sink = 0;
    const double hash_s = seconds_of([&] { sink ^= io::content_hash(bytes); });
    io::input_file source;
    if (source.open(file)) {
        return 1;
    }
    const double mib = static_cast<double>(source.size()) / (1 << 20);
    std::printf("file: %.0f MiB, %d runs (medians)\n", mib, runs);
    std::printf("copy as rebuild copies it:    %.3f s\n", median(plain));
    std::printf("copy witnessed (buffer+hash): %.3f s\n", median(witnessed));
    std::printf("ranges read again and hashed: %.3f s\n", median(again));
    std::printf("hash alone in memory:         %.0f MiB/s (%llx)\n", 256 / hash_s,
                static_cast<unsigned long long>(sink & 0xF));
    return 0;
}
