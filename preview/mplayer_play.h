#pragma once

#include "command_line.h"
#include "platform.h"
#include "progress_view.h"

#include "dpg/mod_dpg.h"

#include <QString>

#include <functional>
#include <string>

namespace preview {

// Starts the player and does not wait for it; a program that cannot be started is not reported.
using launcher = std::function<void(const player_command&)>;

// Starts the player as a process of its own, detached, without a shell.
void start_detached(const player_command& command);

// Where the preview finds its cache folder and player, and how it starts the player.
struct player_environment {
    QString program_directory;
    launcher launch;

    static player_environment of_running_program() { return {preview::program_directory(), start_detached}; }
};

// Plug-ins > Mplayer: writes the opened file's video and audio streams to the cache files, unless
// they already hold this file's streams, then starts the player on them. Every step that fails is
// skipped without a word; the DPG file at `path` is only read.
void Mplayer_Play(const std::string& path, dpg::mod_dpg& module, progress_view& busy,
                  const player_environment& environment = player_environment::of_running_program());

} // namespace preview
