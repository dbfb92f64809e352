/*
 * Opens a DPG file, decodes its headers into the public records and copies its streams into files
 * of their own. DPG_Open comes first, since the other header reads and both extractions rely on
 * the version, offsets and sizes it leaves in DpgHeader. DPG_Get_VideoHeader then sets
 * CurrentDpg.VideoHeaderKind, which helps decide the extension of an extracted video and whether a
 * frame-rate question is due. Both extractions run through extract_stream, which opens the source
 * again by path in the same dpg_file_ that the header reads use.
 */
#include "mod_dpg.h"

#include "file_title.h"
#include "messages.h"
#include "text_forms.h"

#include <array>
#include <cerrno>
#include <cstdio>

namespace dpg {
namespace {

constexpr tag3 dpg_magic{'D', 'P', 'G'};
constexpr tag4 riff_tag{'R', 'I', 'F', 'F'};

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Bytes a file of this version needs: the header and the version's extra header.
std::int64_t header_bytes_needed(char version)
{
    switch (version) {
    case '1': return DPG_HEADER::size + DPG1_HEADER::size;
    case '2': return DPG_HEADER::size + DPG2_HEADER::size;
    default: return DPG_HEADER::size;
    }
}

// Reads one record at `offset`; an error or a short read returns false and leaves `record` with
// its earlier content.
template <class Record> bool read_record(input_file& file, std::int64_t offset, Record& record)
{
    std::array<std::uint8_t, Record::size> bytes{};
    std::size_t got = 0;
    if (file.read_at(offset, bytes, got) || got != bytes.size()) {
        return false;
    }
    record = decode<Record>(bytes);
    return true;
}

std::string as_text(std::string_view view)
{
    return std::string(view);
}

} // namespace

std::int16_t mod_dpg::DPG_Open(const std::string& path, io_status& failure)
{
    DPG_Close();
    failure = dpg_file_.open(path);
    if (failure) {
        return -1;
    }
    std::array<std::uint8_t, DPG_HEADER::size> bytes{};
    std::size_t got = 0;
    failure = dpg_file_.read_at(0, bytes, got);
    if (failure) {
        DPG_Close();
        return -1;
    }
    // A short file leaves the missing bytes zero; it is rejected below like a file without "DPG".
    DpgHeader = decode<DPG_HEADER>(bytes);
    // By now DpgHeader holds the new file's bytes, even if the file is rejected. A rejection
    // returns -1 with `failure` unset, which is how a caller tells it from an I/O failure.
    const bool accepted = DpgHeader.Magic == dpg_magic && is_digit(DpgHeader.Version) &&
                          dpg_file_.size() >= header_bytes_needed(DpgHeader.Version);
    if (!accepted) {
        DPG_Close();
        return -1;
    }
    return 0;
}

void mod_dpg::DPG_Get_OptionalHeader()
{
    // DPG_Open has turned away files too short for the extra header; a read that still fails here
    // leaves the record unchanged.
    if (DpgHeader.Version == '1') {
        read_record(dpg_file_, DPG_HEADER::size, Dpg1Header);
    } else if (DpgHeader.Version == '2') {
        read_record(dpg_file_, DPG_HEADER::size, Dpg2Header);
    }
}

std::int16_t mod_dpg::DPG_Get_VideoHeader()
{
    // One read of the whole block: a stream that begins with "RIFF" but has fewer than 160 bytes
    // behind its offset counts as no header, so no half-read block is ever shown or exported.
    std::array<std::uint8_t, video_header_block_size> block{};
    std::size_t got = 0;
    // The offset comes from the file and is signed, so a negative one is stopped before it reaches
    // read_at.
    const bool read = DpgHeader.VideoStreamOffset >= 0 && !dpg_file_.read_at(DpgHeader.VideoStreamOffset, block, got) &&
                      got == block.size();
    if (!read || !std::equal(riff_tag.begin(), riff_tag.end(), block.begin())) {
        CurrentDpg.VideoHeaderKind = -1;
        return -1;
    }
    CurrentDpg.VideoHeaderKind = 1;
    const std::span<const std::uint8_t> bytes(block);
    AviMainHeader = decode<AVI_MAIN_HEADER>(bytes.first<AVI_MAIN_HEADER::size>());
    AviStreamHeader = decode<AVI_STREAM_HEADER>(bytes.subspan<AVI_MAIN_HEADER::size, AVI_STREAM_HEADER::size>());
    return 0;
}

void mod_dpg::DPG_Close()
{
    dpg_file_.close();
}

void mod_dpg::show_io_error(const std::string& prompt)
{
    dialogs_.message_box(prompt, as_text(text::io_error_title), buttons::ok, icon::none);
}

bool mod_dpg::extract_stream(const std::string& path, const stream_range& stream, const file_dialog_settings& settings,
                             bool remember_video_output)
{
    if (auto failure = dpg_file_.open(path)) {
        show_io_error(text::describe(*failure) + as_text(text::nothing_written));
        return false;
    }
    // The range comes from a header read earlier and the file may have changed since, so it is
    // checked against the size of the file as just opened.
    if (const auto file_size = dpg_file_.size(); !range_fits(stream.offset, stream.size, file_size)) {
        DPG_Close();
        show_io_error(text::stream_out_of_range(stream.name, stream.offset, stream.size, file_size, path));
        return false;
    }

    // Every end but success closes the DPG file and enables the main window before its message.
    dialogs_.set_main_window_enabled(false);
    const auto give_up = [&](const std::string& message) {
        DPG_Close();
        dialogs_.set_main_window_enabled(true);
        if (!message.empty()) {
            show_io_error(message);
        }
        return false;
    };

    const auto choice = dialogs_.save_dialog(settings);
    if (!choice.confirmed) {
        return give_up({});
    }
    // Stored before the checks below, so the path may name a file that was not written;
    // extract_video uses it only after a return of 0.
    if (remember_video_output) {
        CurrentDpg.VideoOutputPath = choice.path;
    }
    // Tested before the overwrite question, so that a yes there cannot apply to the source itself.
    if (same_file(choice.path, path)) {
        return give_up(text::source_as_output(choice.path));
    }

    std::error_code error;
    const auto existing = to_fs_path(choice.path);
    // A missing or empty file is replaced without a question. The overloads taking `error` report
    // a failed query there instead of throwing, and then no question is asked either.
    if (std::filesystem::is_regular_file(existing, error) && std::filesystem::file_size(existing, error) != 0 &&
        !error) {
        const auto reply = dialogs_.message_box(as_text(text::overwrite_prompt), as_text(text::overwrite_title),
                                                buttons::yes_no, icon::none);
        if (reply != answer::yes) {
            return give_up({});
        }
    }

    replacement_file output;
    io_status failure = output.create(choice.path);
    // Each step runs only while no earlier one has failed, so commit is not reached after a copy
    // that broke off.
    if (!failure) {
        failure = copy_range(dpg_file_, stream.offset, stream.size, output);
    }
    if (!failure) {
        failure = output.commit();
    }
    if (failure) {
        output.abandon();
        return give_up(text::describe(*failure) + as_text(text::nothing_written));
    }
    dialogs_.set_main_window_enabled(true);
    return true;
}

void mod_dpg::DPG_Extract_AudioStream(const std::string& path)
{
    const file_dialog_settings settings{"*.mp2", default_output_name(dialogs_.last_title(), "_AudioStream.mp2"),
                                        "*.mp2"};
    const stream_range stream{text::audio_stream_name, DpgHeader.AudioStreamOffset, DpgHeader.AudioStreamSize};
    if (extract_stream(path, stream, settings, false)) {
        dialogs_.message_box(as_text(text::audio_written), as_text(text::extraction_title), buttons::ok, icon::none);
    }
    // extract_stream leaves the DPG file open when it succeeds, so it is closed here, after the
    // message.
    DPG_Close();
}

std::int16_t mod_dpg::DPG_Extract_VideoStream(const std::string& path)
{
    // A version value of 4 wins over the header kind: the name ends in .mpg even when
    // VideoHeaderKind is -1. Otherwise -1, meaning no complete RIFF block was read, gives .bin and
    // the rest .avi.
    const char* extension = "avi";
    if (version_value(DpgHeader.Version) == 4) {
        extension = "mpg";
    } else if (CurrentDpg.VideoHeaderKind == -1) {
        extension = "bin";
    }
    const std::string filter = std::string("*.") + extension;
    const file_dialog_settings settings{
        filter, default_output_name(dialogs_.last_title(), std::string("_VideoStream.") + extension), filter};
    const stream_range stream{text::video_stream_name, DpgHeader.VideoStreamOffset, DpgHeader.VideoStreamSize};
    if (!extract_stream(path, stream, settings, true)) {
        return -1;
    }
    dialogs_.message_box(as_text(text::video_written), as_text(text::extraction_title), buttons::ok, icon::none);
    DPG_Close();
    return 0;
}

std::string mod_dpg::framerate_question_title() const
{
    const auto scale = AviStreamHeader.Scale;
    const auto dpg_rate = dpg_whole_frame_rate(DpgHeader.Fps);
    // A Scale of 0 has no stream frame rate and a negative DPG rate no byte to patch: no question.
    if (CurrentDpg.VideoHeaderKind != 1 || scale == 0 || DpgHeader.Fps < 0) {
        return {};
    }
    // The comparison is exact: Rate 30000 over Scale 1001 gives about 29.97, which differs from a
    // DPG rate of 30 and raises the question, while 30 over 1 does not.
    const double stream_rate = static_cast<double>(AviStreamHeader.Rate) / static_cast<double>(scale);
    if (stream_rate == static_cast<double>(dpg_rate)) {
        return {};
    }
    return as_text(text::framerate_title_start) + real_text(stream_rate, dialogs_.decimal_separator()) +
           as_text(text::framerate_title_middle) + integer_text(dpg_rate) + as_text(text::framerate_title_end);
}

void mod_dpg::extract_video()
{
    bool correct = false;
    const auto title = framerate_question_title();
    // The question comes before the extraction, but the patch waits until the output is written; a
    // cancelled or failed extraction leaves nothing to patch.
    if (!title.empty()) {
        correct =
            dialogs_.message_box(as_text(text::framerate_prompt), title, buttons::yes_no, icon::none) == answer::yes;
    }
    if (DPG_Extract_VideoStream(CurrentDpg.CurrentFilePath) == 0 && correct) {
        DPG_Correct_Framerate(CurrentDpg.VideoOutputPath);
    }
}

void mod_dpg::DPG_Correct_Framerate(const std::string& path)
{
    const auto rate = static_cast<std::uint8_t>(dpg_whole_frame_rate(DpgHeader.Fps));
    const auto fail = [&](const io_error& error) {
        show_io_error(text::describe(error) + as_text(text::patch_not_applied));
    };
    std::int64_t length = 0;
    if (auto failure = regular_file_size(path, length)) {
        return fail(*failure);
    }
    // The byte must already exist: offset N needs a length of at least N + 1, otherwise the write
    // would lengthen the file.
    if (length <= static_cast<std::int64_t>(rate_low_byte_offset)) {
        return show_io_error(text::too_short_to_patch(path));
    }
    // Cleared so that reason() cannot report an error left by an earlier call; if errno is still 0
    // after a failure, EIO stands in.
    errno = 0;
    std::FILE* raw = nullptr;
#ifdef _WIN32
    raw = _wfopen(to_fs_path(path).c_str(), L"r+b");
#else
    raw = std::fopen(to_fs_path(path).c_str(), "r+b");
#endif
    file_handle file(raw);
    const auto reason = [] { return std::error_code(errno != 0 ? errno : EIO, std::generic_category()); };
    if (!file) {
        return fail({std::string(text::could_not_be_opened), path, reason()});
    }
    // fputc may only fill the stream's buffer, so fflush is needed to bring a write error to light
    // here.
    if (std::fseek(file.get(), static_cast<long>(rate_low_byte_offset), SEEK_SET) != 0 ||
        std::fputc(rate, file.get()) == EOF || std::fflush(file.get()) != 0) {
        return fail({std::string(text::could_not_be_written), path, reason()});
    }
    // release() gives up ownership first, so file_handle does not close the file a second time and
    // the result of fclose can be checked.
    if (std::fclose(file.release()) != 0) {
        return fail({std::string(text::could_not_be_written), path, reason()});
    }
}

void mod_dpg::extract_video_header()
{
    const file_dialog_settings settings{"*.hdr", default_output_name(CurrentDpg.CurrentFileTitle, "_VideoHeader.bin"),
                                        "hdr"};
    const auto choice = dialogs_.save_dialog(settings);
    if (!choice.confirmed) {
        return;
    }
    if (same_file(choice.path, CurrentDpg.CurrentFilePath)) {
        return show_io_error(text::source_as_output(choice.path));
    }
    // The export is encoded from the records in memory, so it needs an earlier DPG_Get_VideoHeader
    // that returned 0; the block is not read again from the DPG file.
    const auto main_bytes = encode(AviMainHeader);
    const auto stream_bytes = encode(AviStreamHeader);
    replacement_file output;
    io_status failure = output.create(choice.path);
    if (!failure) {
        failure = output.write(main_bytes);
    }
    if (!failure) {
        failure = output.write(stream_bytes);
    }
    if (!failure) {
        failure = output.commit();
    }
    if (failure) {
        show_io_error(text::describe(*failure) + as_text(text::nothing_written));
    }
}

} // namespace dpg
