/*
 * Sets up the velmux-cli command line for one of three builds and runs the single command it
 * names. The entries of the build's registration table add a subcommand to the CLI11 program and
 * give back its parser together with a function to run. Parsing fills the options those functions
 * work on, and the parser that was used then decides which function is called. A command line that
 * cannot be run ends in usage_error, an exception that escapes a command in io_failure; otherwise
 * the command's own code is the exit code.
 */
#include "commands.h"
#include "option_checks.h"
#include "texts.h"
#include "utf8_arguments.h"
#ifdef VELMUX_CLI_FRONT
#include "media_program.h"
#endif
#ifdef VELMUX_CLI_MEDIA
#include "media/picture.h"
#include "send_conversion.h"
#endif

#include "dpg/version.h"
#include "io/temporary_files.h"

#include <array>
#include <exception>
#include <iostream>
#include <vector>

int main(int argc, char** argv)
{
    using namespace velmux_cli;
#ifdef VELMUX_CLI_FRONT
    // Decided from the raw arguments, before anything is parsed or set up, so the other program
    // starts from the same argv. run_media_program comes back only when that program could not be
    // started, and its code then ends this process.
    if (!runs_without_media(argc, argv)) {
        return run_media_program(argv);
    }
#endif
#if defined(VELMUX_CLI_MEDIA)
    // The count is part of the array's type and changes with the list: one entry too many does not
    // compile, and one too few leaves a default-made entry that the loop below would still call.
    const std::array<command_registration, 13> registrations{
        add_info_command,
        add_extract_command,
        add_scan_command,
        add_remux_command,
        add_check_command,
        add_create_command,
        [](CLI::App& program) { return add_mux_command(program, media::ffmpeg_pictures()); },
        [](CLI::App& program) { return add_rebuild_command(program, media::ffmpeg_pictures()); },
        add_thumbnail_command,
        add_frame_command,
        add_cards_command,
        [](CLI::App& program) { return add_send_command(program, media_send_tools()); },
        add_eject_command};
#elif defined(VELMUX_CLI_FRONT)
    // send converts nothing here: it hands a command line with a video in it to the media program.
    const std::array<command_registration, 8> registrations{add_info_command,
                                                            add_extract_command,
                                                            add_scan_command,
                                                            add_check_command,
                                                            add_thumbnail_command,
                                                            add_cards_command,
                                                            [argv](CLI::App& program) {
                                                                send_media media;
                                                                // Captures the pointer argv by value; what it points
                                                                // to lasts as long as main, so the call may come
                                                                // late, while send is already running.
                                                                media.hand_over = [argv] {
                                                                    return run_media_program(argv);
                                                                };
                                                                return add_send_command(program, media);
                                                            },
                                                            add_eject_command};
#else
    // Without FFmpeg, mux and rebuild write what needs no decoded picture.
    const std::array<command_registration, 10> registrations{
        add_info_command,
        add_extract_command,
        add_scan_command,
        add_check_command,
        add_thumbnail_command,
        [](CLI::App& program) { return add_mux_command(program, {}); },
        [](CLI::App& program) { return add_rebuild_command(program, {}); },
        add_cards_command,
        [](CLI::App& program) { return add_send_command(program, {}); },
        add_eject_command};
#endif

    CLI::App program(std::string(text::program_description), std::string(text::program_name));
    program.set_version_flag("--version", std::string(text::program_name) + " " + std::string(dpg::version));
    // Exactly one command, so at most one parser counts as parsed in the loop at the end.
    program.require_subcommand(1);
    // Before the commands are added, which take it over from the program.
    program.failure_message(
        [](const CLI::App* parsed, const CLI::Error& error) { return usage_problem_line(*parsed, error) + "\n"; });
#if defined(VELMUX_CLI_MEDIA) || defined(VELMUX_CLI_FRONT)
    program.footer(std::string(text::exit_codes_help));
#else
    program.footer(std::string(text::without_media_help) + "\n\n" + std::string(text::exit_codes_help));
#endif
    // On Windows CLI11 would take "/data/clip.dpg" for an option; only "-" starts one.
    program.allow_windows_style_options(false);
    std::vector<command> commands;
    for (const auto& registration : registrations) {
        commands.push_back(registration(program));
        commands.back().parser->allow_windows_style_options(false);
    }
    // In place before parsing and running, so before a command can make a temporary file.
    io::remove_temporaries_on_signals();
    // Large batches write megabytes of JSON; C's stdio is not used alongside.
    std::ios::sync_with_stdio(false);
    try {
        utf8_arguments arguments(argc, argv);
        // Asked before CLI11 parses the same arguments, so a problem found here is told in its own
        // words and not in CLI11's.
        if (const auto problem = command_problem(program, arguments.argc(), arguments.argv()); !problem.empty()) {
            std::cerr << problem << '\n';
            return usage_error;
        }
        program.parse(arguments.argc(), arguments.argv());
    } catch (const CLI::Success& help) {
        // CLI::Success derives from CLI::ParseError, so it has to be caught first. --help and
        // --version arrive here; exit prints their text and returns 0.
        return program.exit(help);
    } catch (const CLI::ParseError& error) {
        // exit prints the message, but the code it returns differs by the kind of error and is
        // dropped, so every parse error ends in usage_error. A CLI::ValidationError thrown by a
        // command's final callback ends up here too.
        program.exit(error);
        return usage_error;
    }
    try {
        for (const auto& command : commands) {
            if (command.parser->parsed()) {
                return command.run();
            }
        }
    } catch (const std::exception& error) {
        std::cerr << text::program_name << ": " << error.what() << '\n';
        return io_failure;
    }
    // Only reached if no registered parser was used, which require_subcommand(1) already has parse
    // refuse.
    return usage_error;
}
