#pragma once

#include "current_dpg.h"
#include "dialog_service.h"
#include "dpg/dpg_file.h"
#include "dpg/extract.h"
#include "dpg/records.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace flow {

// The DPG container and the demuxer as the window drives them: the records read from the opened file,
// the state of that file, and the procedures over them, which ask and tell the user through the
// dialog service and leave the reading and writing to the non-interactive core (dpg_file.h,
// extract.h). The program makes one at start; every test makes a fresh one.
class mod_dpg {
public:
    explicit mod_dpg(dialog_service& dialogs) : dialogs_(dialogs) {}

    dialog_service& dialogs() { return dialogs_; }

    // All bytes zero at start; filled only while a file is being opened, never cleared.
    dpg::DPG_HEADER DpgHeader{};
    dpg::DPG1_HEADER Dpg1Header{};
    dpg::DPG2_HEADER Dpg2Header{};
    dpg::AVI_MAIN_HEADER AviMainHeader{};
    dpg::AVI_STREAM_HEADER AviStreamHeader{};

    CURRENT_DPG CurrentDpg;

    // The one open flow: reads the file at `path`, and when it is a DPG file makes it the opened file
    // under `title` with its records, extra header and video header block; otherwise no file is open
    // afterwards. The caller shows the outcome.
    dpg::open_result open_file(const std::string& path, const std::string& title);
    // Forgets the opened file; the records keep their values.
    void close_file();

    // The reader, used once per open by open_file. DPG_Open returns 0 when the file is a DPG file;
    // -1 otherwise, with `failure` set when the file could not be opened or read at all.
    std::int16_t DPG_Open(const std::string& path, io::io_status& failure);
    void DPG_Get_OptionalHeader();
    std::int16_t DPG_Get_VideoHeader();
    void DPG_Close();

    // The demuxer. Each shows its own dialogs and messages; the copy runs as a job, and the command
    // ends once it has (at once with a service that runs jobs at once). DPG_Extract_VideoStream tells
    // `ended` 0 when the file was written, -1 at every other end.
    void DPG_Extract_AudioStream(const std::string& path);
    void DPG_Extract_VideoStream(const std::string& path, std::function<void(std::int16_t)> ended = {});
    void DPG_Correct_Framerate(const std::string& path);

    // Menu commands of the opened file.
    void extract_video_header(); // Video Stream > Extract (Header only)
    void extract_video();        // Video Stream > Extract, with the frame-rate question

    // The title of the frame-rate question, or empty when no question is due.
    std::string framerate_question_title() const;

    // The identity of the opened file as the open flow read it; commands that read the file again
    // check it first.
    const std::optional<io::file_identity>& opened_identity() const { return opened_identity_; }

private:
    struct stream_request {
        std::string_view name; // of the progress
        outcomes::part part;
        dpg::byte_range range;
    };
    stream_request video_request() const;
    // Opens the DPG file for an extraction and tells the user, and returns false, when it cannot be
    // opened, is no longer the opened file, or does not hold the stream.
    bool open_source(const std::string& path, const stream_request& stream, io::input_file& source);
    // Shared steps of both extractions; `ended` hears whether the output file was written.
    void extract_stream(const std::string& path, const stream_request& stream, const file_dialog_settings& settings,
                        bool remember_video_output, std::function<void(bool written)> ended);
    void take(const dpg::open_result& result);

    dialog_service& dialogs_;
    std::optional<dpg::dpg_file> reading_; // what DPG_Open read, until DPG_Close
    std::optional<io::file_identity> opened_identity_;
};

} // namespace flow
