#pragma once

#include "exit_codes.h"
#include "send.h"

#include "streams/picture_decoding.h"

#include <CLI/CLI.hpp>

#include <functional>

// Each subcommand of velmux-cli adds itself to the program's parser and leaves behind what runs it
// once the command line has been parsed; main() only lists the registrations.
namespace velmux_cli {

struct command {
    CLI::App* parser = nullptr;
    std::function<exit_code()> run;
};

using command_registration = std::function<command(CLI::App& program)>;

command add_info_command(CLI::App& program);
command add_extract_command(CLI::App& program);
command add_scan_command(CLI::App& program);
command add_check_command(CLI::App& program);
command add_thumbnail_command(CLI::App& program);
// The cards found, and eject: UDisks2 over the system bus. send converts through `media` where it has
// to, and without it sends DPG files alone.
command add_cards_command(CLI::App& program);
command add_eject_command(CLI::App& program);
command add_send_command(CLI::App& program, const send_media& media);
// mux and rebuild decode a picture only for a version 4 thumbnail, by `pictures`, which a build without
// FFmpeg leaves empty.
command add_mux_command(CLI::App& program, const streams::picture_decoding& pictures);
command add_rebuild_command(CLI::App& program, const streams::picture_decoding& pictures);
// Built with the media library only (FFmpeg).
command add_remux_command(CLI::App& program);
command add_frame_command(CLI::App& program);
command add_create_command(CLI::App& program);

// Progress is shown only to a person watching.
bool stderr_is_terminal();

} // namespace velmux_cli
