// Arbitrary bytes as a DPG file through the stream check: any crash, sanitizer report, leak or
// broken invariant stops the fuzzer.
#include "fuzz_file.h"

#include "media/library_log.h"
#include "streams/check.h"
#include "streams/check_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    media::quiet_library_log();
    const auto file = velmux_fuzz::open_input(data, size);
    if (!file) {
        return 0;
    }
    const auto report = streams::check_file(*file);
    for (const auto& finding : report.findings) {
        velmux_fuzz::require(!finding.code.empty() && !finding.message.empty(), "a finding has a code and a message");
    }
    (void)streams::report_text(file->path, report.findings);
    (void)streams::check_to_json({{file->path, report.findings}});
    return 0;
}
