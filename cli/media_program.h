#pragma once

// velmux-cli is two programs. The one on the PATH runs info, extract, scan, check, thumbnail, cards,
// eject and send (of DPG files) itself and links no FFmpeg: FFmpeg's libraries and the ~160 they pull
// in take 0.13 s and 39 MiB to load, more than an extract of a large stream adds to cp's time. Every
// other command line it hands, unchanged, to the program with every command, velmux-cli-media
// (beside it in a build, in libexec/velmux installed), by exec: the same process, its descriptors,
// signals and exit code.
namespace velmux_cli {

inline constexpr const char* media_program_name = "velmux-cli-media";

// True when this command line is one the program on the PATH runs itself: one of its commands, its
// --version, or a command line that names no command, which it refuses.
bool runs_without_media(int argc, char** argv);

// Replaces this process by the media program with the same arguments. Returns only when that could
// not be started, with the exit code after saying so on stderr.
int run_media_program(char** argv);

} // namespace velmux_cli
