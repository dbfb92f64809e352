// The remux and the check as bench/remux.sh times them, one command per process so that each
// process's time and peak memory are the command's own.
//
//   velmux_media_bench remux <dpg file> <output.mkv|.mpg>
//   velmux_media_bench check <dpg file>

#include "dpg/dpg_file.h"
#include "media/remux.h"
#include "outcomes/words.h"
#include "streams/check.h"
#include "streams/messages.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: velmux_media_bench remux <dpg file> <output> | check <dpg file>\n");
        return 2;
    }
    const std::string command = argv[1];
    const auto opened = dpg::open_dpg(argv[2]);
    if (!opened.file) {
        std::fprintf(stderr, "%s: not a DPG file\n", argv[2]);
        return 1;
    }
    if (command == "remux" && argc == 4) {
        const std::string output = argv[3];
        const auto format = media::container_for_path(output);
        if (!format) {
            std::fprintf(stderr, "%s: neither .mkv nor .mpg\n", argv[3]);
            return 2;
        }
        const auto result = media::remux(*opened.file, output, *format, io::existing_file::replace);
        if (!result.ok()) {
            std::fprintf(stderr, "%s\n", outcomes::line(*result.failure).c_str());
            return 1;
        }
        std::printf("%lld video and %lld audio packets\n", static_cast<long long>(result.video_packets),
                    static_cast<long long>(result.audio_packets));
        return 0;
    }
    if (command == "check") {
        const auto findings = streams::check_file(*opened.file).findings;
        std::fputs(streams::report_text(argv[2], findings).c_str(), stdout);
        return streams::has_errors(findings) ? 4 : 0;
    }
    std::fprintf(stderr, "unknown command %s\n", command.c_str());
    return 2;
}
