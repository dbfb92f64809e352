#pragma once

#include "current_dpg.h"
#include "dialog_service.h"
#include "file_io.h"
#include "records.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace dpg {

// The DPG container and the demuxer: the records read from the opened file, the state of that file,
// and the procedures over them. The program makes one at start; every test makes a fresh one.
class mod_dpg {
public:
    explicit mod_dpg(dialog_service& dialogs) : dialogs_(dialogs) {}

    dialog_service& dialogs() { return dialogs_; }

    // All bytes zero at start; filled only while a file is being opened, never cleared.
    DPG_HEADER DpgHeader{};
    DPG1_HEADER Dpg1Header{};
    DPG2_HEADER Dpg2Header{};
    AVI_MAIN_HEADER AviMainHeader{};
    AVI_STREAM_HEADER AviStreamHeader{};

    CURRENT_DPG CurrentDpg;

    // The reader, used once per open. DPG_Open returns 0 when the file is a DPG file and leaves it
    // open; -1 otherwise, with `failure` set when the file could not be opened or read at all.
    std::int16_t DPG_Open(const std::string& path, io_status& failure);
    void DPG_Get_OptionalHeader();
    std::int16_t DPG_Get_VideoHeader();
    void DPG_Close();

    // The demuxer. Each shows its own dialogs and messages.
    void DPG_Extract_AudioStream(const std::string& path);
    std::int16_t DPG_Extract_VideoStream(const std::string& path);
    void DPG_Correct_Framerate(const std::string& path);

    // Menu commands of the opened file.
    void extract_video_header(); // Video Stream > Extract (Header only)
    void extract_video();        // Video Stream > Extract, with the frame-rate question

    // The title of the frame-rate question, or empty when no question is due.
    std::string framerate_question_title() const;

private:
    struct stream_range {
        std::string_view name;
        std::int32_t offset;
        std::int32_t size;
    };
    // Shared steps of both extractions; true when the output file was written.
    bool extract_stream(const std::string& path, const stream_range& stream, const file_dialog_settings& settings,
                        bool remember_video_output);
    void show_io_error(const std::string& prompt);

    dialog_service& dialogs_;
    input_file dpg_file_;
};

} // namespace dpg
