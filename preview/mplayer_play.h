#pragma once

#include "platform.h"
#include "player_command.h"
#include "progress_view.h"

#include "flow/mod_dpg.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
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
    // The worker copies a stream in slices of this size and looks for a stop between them.
    std::int64_t slice_bytes = std::int64_t{8} << 20;
    // Runs on the worker after each slice; tests slow the copy down with it.
    std::function<void()> after_slice = {};

    static player_environment of_running_program() { return {preview::program_directory(), start_detached}; }
};

// Plug-ins > Mplayer: writes the opened file's video and audio streams to the cache files, unless
// the cache folder's stamp says they already hold this file's streams and this process wrote them
// since the file was opened, then starts the player on them. The copying runs as a job, on a worker
// thread, while this thread goes on serving its events, with the main window disabled; the call returns
// at once, and `ended` runs once the preview has ended (at once with a dialog service that runs jobs at
// once). Setting `stop` (Quit, the close box, the progress window's close box) ends the rebuild: the
// cache keeps no partial file, no stamp, and the player is not started. A failure is reported in one
// message and starts no player. The DPG file at `path` is only read; `busy` must outlive the preview.
void Mplayer_Play(const std::string& path, flow::mod_dpg& module, progress_view& busy,
                  const player_environment& environment = player_environment::of_running_program(),
                  std::shared_ptr<std::atomic<bool>> stop = nullptr, std::function<void()> ended = {});

} // namespace preview
