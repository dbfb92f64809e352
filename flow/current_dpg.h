#pragma once

#include "dpg/dpg_file.h"

#include <cstdint>
#include <string>

namespace flow {

// The state of the opened file. A file counts as open while CurrentFileTitle is not empty; path and
// title are set and cleared together.
struct CURRENT_DPG {
    std::string CurrentFilePath;
    std::string CurrentFileTitle;
    std::int16_t VideoHeaderKind = 0; // 1: the video stream begins with "RIFF"; -1: it does not; 0: never probed
    dpg::video_format VideoFormat = dpg::video_format::unknown; // what the probe found, set with VideoHeaderKind
    std::int16_t PreviewCached = 0; // -1: the preview's cache files hold the opened file's streams
    std::string VideoOutputPath;    // the output chosen in the last confirmed video extraction
    bool HeaderCutShort = false;    // the opened file ends inside its extra header, which was not read

    bool file_open() const { return !CurrentFileTitle.empty(); }
    void set_file(std::string path, std::string title)
    {
        CurrentFilePath = std::move(path);
        CurrentFileTitle = std::move(title);
    }
    void forget_file()
    {
        CurrentFilePath.clear();
        CurrentFileTitle.clear();
    }
};

} // namespace flow
