#pragma once

#include "flow/mod_dpg.h"

// Which commands of the main window's menus the opened file allows, as the menus ask when they open.
namespace flow {

struct menu_rules {
    bool file_commands = false; // File > Close, the Demuxer and Plug-ins menus
    bool audio_extract = false;
    bool video_extract = false;
    // The video header block and its details exist for a RIFF stream outside versions 3 and 4.
    bool video_header_extract = false;
    bool video_details = false;
    bool thumbnail = false;
};

menu_rules menu_rules_for(const flow::mod_dpg& dpg);

} // namespace flow
