/*
 * Derives the menu switches from the header record, whose version is a character, and the state of
 * the opened file.
 */
#include "menu_rules.h"

namespace flow {

menu_rules menu_rules_for(const flow::mod_dpg& dpg)
{
    menu_rules rules;
    const bool open = dpg.CurrentDpg.file_open();
    const char version = dpg.DpgHeader.Version;
    const auto kind = dpg.CurrentDpg.VideoHeaderKind;
    // DPG_Get_VideoHeader sets 1 for a header block it has read, -1 for none.
    const bool riff = kind != 0 && kind != -1;
    const bool other_version = version != '3' && version != '4';
    rules.file_commands = open;
    rules.audio_extract = open;
    rules.video_extract = version != '3';
    rules.video_header_extract = other_version && riff;
    rules.video_details = other_version && riff;
    rules.thumbnail = dpg::has_thumbnail(version);
    return rules;
}

} // namespace flow
