// Arbitrary bytes as a DPG file through the remux into both containers, written into a sink that
// keeps nothing. The remux and the check share one rule: what the remux refuses, the check reports as
// an error with the same code, and a file the check finds no error in is remuxed into Matroska.
#include "fuzz_file.h"

#include "media/library_log.h"
#include "media/remux.h"
#include "streams/check.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    media::quiet_library_log();
    const auto file = velmux_fuzz::open_input(data, size);
    if (!file) {
        return 0;
    }
    const auto findings = streams::check_file(*file).findings;
    for (const auto format : {media::container::matroska, media::container::mpeg_program_stream}) {
        media::null_sink sink;
        const auto result = media::remux_to(*file, sink, format);
        // A refusal for a fault of the shared rule names its finding's code; the .mpg's timing names none.
        if (result.failure && result.failure->kind == outcomes::kind::refused && !result.fault_code.empty()) {
            const bool reported = std::any_of(findings.begin(), findings.end(), [&](const streams::finding& f) {
                return f.level == streams::severity::error && f.code == result.fault_code;
            });
            velmux_fuzz::require(reported, "the check reports what the remux refuses");
        }
        if (format == media::container::matroska && !streams::has_errors(findings)) {
            velmux_fuzz::require(result.ok(), "a file without errors is remuxed into Matroska");
        }
    }
    return 0;
}
