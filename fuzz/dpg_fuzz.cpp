// Arbitrary bytes taken as a DPG file through the whole reading path: the reader, every text of the
// header display and of the details window, the frame-rate question, and the byte-range checks and
// copies of the extractions and of the preview. Any crash, sanitizer report or broken invariant stops
// the fuzzer.
#include "dpg/header_texts.h"
#include "dpg/text_forms.h"
#include "dpg/video_header_texts.h"
#include "flow/mod_dpg.h"
#include "io/file_io.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Answers every save dialog with one output path and every question with Yes.
class unattended_dialogs : public flow::dialog_service {
public:
    std::string output;
    int written_messages = 0;

    flow::answer message_box(const std::string&, const std::string& title, flow::buttons shown, flow::icon) override
    {
        // The literal has to match `extraction_title` in window_texts.h. The count tells the
        // checks below whether an extraction reported a written file.
        if (title == " GBA\\NDS-MPEG, DPG - Decompiler") {
            ++written_messages;
        }
        return shown == flow::buttons::yes_no ? flow::answer::yes : flow::answer::ok;
    }
    // Only recorded, so that the target can check that an extraction leaves the main window
    // enabled.
    void set_main_window_enabled(bool enabled) override { enabled_ = enabled; }
    char decimal_separator() const override { return ','; }
    bool enabled() const { return enabled_; }

protected:
    std::string run_file_dialog(file_dialog_kind, const flow::file_dialog_settings&) override { return output; }

private:
    bool enabled_ = true;
};

// Created on the first call and then reused for the life of the process. The process id in the
// name keeps fuzzers running side by side out of each other's files, and /dev/shm, where it
// exists, keeps them in memory.
const std::filesystem::path& work_dir()
{
    static const std::filesystem::path dir = [] {
        const char* base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : nullptr;
        auto path = (base ? std::filesystem::path(base) : std::filesystem::temp_directory_path()) /
                    ("velmux-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return dir;
}

// A file that cannot be opened reads as empty, so it differs from an empty file only where bytes
// are expected.
std::vector<std::uint8_t> slurp(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Aborts instead of using assert, so the checks also hold in builds with NDEBUG, and the fuzzer
// sees a crash.
void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// A stream written by an extraction holds exactly its range of the source.
void check_stream(const std::vector<std::uint8_t>& source, const std::filesystem::path& output, std::int32_t offset,
                  std::int32_t size)
{
    // Comes first because the iterator arithmetic below is valid only for a range inside the
    // source. Offset 100 with size 50 stops here for a source of 120 bytes.
    check(io::range_fits(offset, size, static_cast<std::int64_t>(source.size())));
    const auto written = slurp(output);
    // The sizes are compared before the bytes, as `std::equal` walks only `written` and would
    // accept an output that was cut short.
    check(written.size() == static_cast<std::size_t>(size));
    check(std::equal(written.begin(), written.end(), source.begin() + offset));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto dir = work_dir();
    const auto source_path = dir / "input.dpg";
    const auto output_path = dir / "output.bin";
    // An output left by the previous input would otherwise pass for one of this run.
    std::filesystem::remove(output_path);
    {
        // The inner scope closes the stream, so all bytes are in the file before it is opened for
        // reading.
        std::ofstream out(source_path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    // What the outputs are compared with, and at the end the source file itself.
    const std::vector<std::uint8_t> source(data, data + size);

    unattended_dialogs dialogs;
    dialogs.output = output_path.string();
    flow::mod_dpg dpg(dialogs);
    // A refused file ends the run, but the header texts are still built from whatever `DpgHeader`
    // holds then.
    if (!dpg.open_file(source_path.string(), "input.dpg").file) {
        (void)dpg::header_texts(dpg.DpgHeader, ',');
        return 0;
    }
    const auto& header = dpg.DpgHeader;
    (void)dpg::header_texts(header, ',');
    (void)dpg::additional_header_rows(header.Version, dpg.Dpg1Header, dpg.Dpg2Header);
    (void)dpg::video_format_text(dpg.CurrentDpg.VideoFormat);
    (void)dpg::describe_video_header(dpg.AviMainHeader, dpg.AviStreamHeader);
    (void)dpg.framerate_question_title();

    dpg.DPG_Extract_AudioStream(source_path.string());
    check(dialogs.enabled());
    // One message stands for a written file, which must match its range exactly. Without it, no
    // output may be left behind.
    if (dialogs.written_messages == 1) {
        check_stream(source, output_path, header.AudioStreamOffset, header.AudioStreamSize);
    } else {
        check(!std::filesystem::exists(output_path));
    }

    // Both the file and the count start afresh, so that the audio extraction cannot answer for the
    // video one.
    std::filesystem::remove(output_path);
    dialogs.written_messages = 0;
    dpg.extract_video();
    check(dialogs.enabled());
    if (dialogs.written_messages == 1) {
        auto expected = std::vector<std::uint8_t>(source.begin() + header.VideoStreamOffset,
                                                  source.begin() + header.VideoStreamOffset + header.VideoStreamSize);
        const auto written = slurp(output_path);
        check(written.size() == expected.size());
        if (!dpg.framerate_question_title().empty() && written.size() >= dpg::rate_offset + 4) {
            const auto rate = static_cast<std::uint32_t>(dpg::dpg_whole_frame_rate(header.Fps));
            for (std::size_t i = 0; i < 4; ++i) {
                expected[dpg::scale_offset + i] = i == 0 ? 1 : 0;
                expected[dpg::rate_offset + i] = static_cast<std::uint8_t>(rate >> (8 * i));
            }
        }
        check(written == expected);
    }

    // Only a video header of kind 1 is extracted here. The output must be the fixed-size block
    // from the start of the video stream.
    if (dpg.CurrentDpg.VideoHeaderKind == 1) {
        std::filesystem::remove(output_path);
        dpg.extract_video_header();
        const auto written = slurp(output_path);
        check(written.size() == dpg::video_header_block_size);
        check(std::equal(written.begin(), written.end(), source.begin() + header.VideoStreamOffset));
    }

    // The preview's copy: the part of each range that the file really has, nothing invented. Sizes
    // are bounded here only to keep each run short.
    for (const auto& [offset, length] : {std::pair{header.AudioStreamOffset, header.AudioStreamSize},
                                         std::pair{header.VideoStreamOffset, header.VideoStreamSize}}) {
        const std::int64_t file_size = static_cast<std::int64_t>(source.size());
        // Start and count are clamped to the file in 64 bits. In a file of 1,000 bytes, offset 900
        // with length 300 gives start 900 and count 100, and offset -5 gives start 1,000 and count
        // 0. As the start never exceeds the file size, the subtraction below cannot go negative.
        const std::int64_t start = offset < 0 ? file_size : std::min<std::int64_t>(offset, file_size);
        const std::int64_t count = length < 0 ? 0 : std::min<std::int64_t>(length, file_size - start);
        // A part of exactly 1,048,576 bytes is still copied; a longer one skips to the next
        // stream.
        if (count > (1 << 20)) {
            continue;
        }
        io::input_file in;
        // These calls return a failure or nothing, so the negation demands success.
        check(!in.open(source_path.string()));
        io::replacement_file cache;
        check(!cache.create(output_path.string()));
        check(!io::copy_range(in, start, count, cache));
        // `replace` is needed because the output of an extraction or of the previous round may
        // still be there.
        check(!cache.commit(io::existing_file::replace));
        const auto written = slurp(output_path);
        check(std::equal(written.begin(), written.end(), source.begin() + start, source.begin() + start + count) &&
              written.size() == static_cast<std::size_t>(count));
    }
    // Neither the reading nor the extractions nor the copies may have changed a byte of the source
    // file.
    check(slurp(source_path) == source);
    return 0;
}
