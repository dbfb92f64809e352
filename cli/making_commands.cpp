/*
 * Adds the mux, rebuild, check and thumbnail commands to the command line. Each function makes an
 * options object, binds the parser's options to its fields and returns the parser with a function
 * that runs the command on that object. The object is held by shared pointer because CLI11 writes
 * into it, and the command reads it, long after the adding function has returned. Control passes
 * from CLI11 storing the values, through a final callback where there is one, to the returned
 * function, which is called only if the parse went through.
 */
#include "commands.h"

#include "check.h"
#include "mux.h"
#include "option_checks.h"
#include "rebuild.h"
#include "texts.h"
#include "thumbnail.h"

#include <iostream>

#include <memory>

namespace velmux_cli {

// The picture decoders go into the options before parsing, so that the final callback can judge
// --thumbnail by them. With empty ones the command is still there and muxes whatever needs no
// image decoder.
command add_mux_command(CLI::App& program, const streams::picture_decoding& pictures)
{
    auto options = std::make_shared<mux_options>();
    options->pictures = pictures;
    auto* parser = program.add_subcommand("mux", std::string(text::mux_description));
    parser->add_option("VIDEO", options->video, "MPEG-1 video elementary stream (.m1v)")->required();
    parser->add_option("AUDIO", options->audio, "MPEG-1 Layer II audio stream (.mp2)")->required();
    parser->add_option("-o,--output", options->output, "The DPG file to write")->required();
    parser->add_option("--thumbnail", options->thumbnail,
                       "Picture for the thumbnail of version 4 (PNG, JPEG, ...); else the video's picture at a tenth");
    parser->add_option("--fps", options->fps,
                       "Frames per second for the header (24, 12.5, 30000/1001); else the video stream's own");
    // The check runs while parsing and refuses 3, so later code sees a listed version or the
    // default.
    parser->add_option("--dpg-version", options->version, "DPG version to write: 0, 1, 2 or 4 (default 4)")
        ->check(one_of({0, 1, 2, 4}));
    parser->add_flag("-f,--force", options->force, "Replace an existing output file");
    // Runs once all of this command's options are stored, so rules between options, such as
    // --thumbnail with --dpg-version 2, hold in whatever order they were typed. Throwing here ends
    // the parse before run_mux can touch the output.
    parser->final_callback([options] {
        if (const auto problem = mux_usage_problem(*options); !problem.empty()) {
            throw usage_refusal(problem);
        }
    });
    return {parser, [options] {
                // Progress is shown on stderr, so it is asked for only where that is a terminal
                // and does not fill a redirected log.
                options->progress = stderr_is_terminal();
                return run_mux(*options, std::cout, std::cerr);
            }};
}

// Built like mux, but its default version depends on --in-place and on each file. No single value
// could be shown as the default, so the help text spells out the rule.
command add_rebuild_command(CLI::App& program, const streams::picture_decoding& pictures)
{
    auto options = std::make_shared<rebuild_options>();
    options->pictures = pictures;
    auto* parser = program.add_subcommand("rebuild", std::string(text::rebuild_description));
    parser->add_option("-o,--output", options->output,
                       "The output file, or a folder for <title>_rebuilt.dpg; a folder with several files. Default: "
                       "<title>_rebuilt.dpg beside each DPG file");
    parser
        ->add_option("--dpg-version", options->version,
                     "DPG version to write: 0, 1, 2 or 4; default the file's own (3 becomes 2), with --in-place 4")
        ->check(one_of({0, 1, 2, 4}));
    parser->add_flag("--in-place", options->in_place,
                     "Replace each file by its rebuilt self, once complete and only if the file did not change "
                     "meanwhile");
    parser->add_flag("--break-links", options->break_links,
                     "With --in-place: rebuild a file that has other names (hard links) too, which then keep its "
                     "old bytes");
    // Zero jobs would leave nobody to do the work, so the check refuses anything below 1 while
    // parsing.
    parser->add_option("--jobs", options->jobs, "With --in-place: how many files to rebuild at a time (default 1)")
        ->check(whole_at_least(1));
    parser->add_option("--thumbnail-at", options->thumbnail_at,
                       "Take the version 4 thumbnail from the video at SECONDS or PERCENT% (default: keep a version "
                       "4 file's own, else 10%)");
    parser->add_flag("-f,--force", options->force, "Replace existing output files");
    parser->add_option("FILE", options->files, "DPG files")->required();
    // Looks at the options as a whole, after FILE is stored too, since what -o may be depends on
    // how many files there are.
    parser->final_callback([options] {
        if (const auto problem = rebuild_usage_problem(*options); !problem.empty()) {
            throw usage_refusal(problem);
        }
    });
    return {parser, [options] {
                options->progress = stderr_is_terminal();
                return run_rebuild(*options, std::cout, std::cerr);
            }};
}

command add_check_command(CLI::App& program)
{
    auto options = std::make_shared<check_options>();
    auto* parser = program.add_subcommand("check", std::string(text::check_description));
    parser->add_flag("--json", options->json, "Write one JSON array with an object for each file");
    // The one list behind the allowed names, the default and the lookup at run time. Its first
    // entry is the default, so a new level placed in front would change what is reported without
    // --min-severity.
    constexpr streams::severity levels[] = {streams::severity::info, streams::severity::warning,
                                            streams::severity::error};
    std::vector<std::string> level_names;
    for (const auto level : levels) {
        level_names.emplace_back(streams::severity_name(level));
    }
    // Holds the name as text until the command runs. The default must be set before
    // capture_default_str is called below, which records the value the string has at that moment.
    auto least = std::make_shared<std::string>(level_names.front());
    parser
        ->add_option("--min-severity", *least,
                     "Report only findings this grave or graver (the exit code still counts every error); in the "
                     "text, a file with none is left out")
        ->check(one_of(level_names))
        ->capture_default_str();
    auto player = std::make_shared<std::string>(dpg::default_player().name);
    parser
        ->add_option("--player", *player,
                     "Judge the files for this player, in any case: " + dpg::player_names() +
                         " (the versions it plays, its video bitrate in any second)")
        ->capture_default_str();
    parser->add_option("FILE", options->files, "DPG files")->required();
    // Turns the name into a player while still parsing, so an unknown one is a usage error that
    // lists the names to choose from. The default name takes the same path.
    parser->final_callback([options, player] {
        const auto chosen = dpg::find_player(*player);
        if (!chosen) {
            throw CLI::ValidationError("--player", "give " + dpg::player_names());
        }
        options->player = *chosen;
    });
    // levels is captured by value, as the local array is gone when the command runs. one_of let
    // only names from that list through, so the loop finds a match: "warning" passes over info and
    // sets severity::warning.
    return {parser, [options, least, levels] {
                for (const auto level : levels) {
                    if (streams::severity_name(level) == *least) {
                        options->min_severity = level;
                    }
                }
                return run_check(*options, std::cout, std::cerr);
            }};
}

// Has no final callback, as its three options have no rules between them. Parsing does not look
// into FILE, so a file of another version is not refused at this point.
command add_thumbnail_command(CLI::App& program)
{
    auto options = std::make_shared<thumbnail_options>();
    auto* parser = program.add_subcommand("thumbnail", std::string(text::thumbnail_description));
    parser->add_option("FILE", options->file, "A version 4 DPG file")->required();
    parser->add_option("-o,--output", options->output, "The PNG file to write")->required();
    parser->add_flag("-f,--force", options->force, "Replace an existing output file");
    return {parser, [options] { return run_thumbnail(*options, std::cout, std::cerr); }};
}

} // namespace velmux_cli
