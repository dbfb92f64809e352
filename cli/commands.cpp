/*
 * Registers the info, extract and scan subcommands, and tells whether standard error is a
 * terminal. Each registration binds its flags and arguments to an options object on the heap and
 * returns the parser with a closure that passes this object to the command's run function. Bad
 * arguments are thus refused during parsing, before a run function has touched a file.
 */
#include "commands.h"

#include "extract.h"
#include "info.h"
#include "scan.h"
#include "texts.h"

#include "dpg/extract.h"

#include <cstdio>
#include <iostream>
#include <memory>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace velmux_cli {

bool stderr_is_terminal()
{
#ifdef _WIN32
    // _isatty promises only a non-zero value for a terminal, so the test is against 0 and not for
    // 1.
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) == 1;
#endif
}

command add_info_command(CLI::App& program)
{
    // Shared with the returned closure, which keeps the fields alive while the parser writes to
    // them by reference.
    auto options = std::make_shared<info_options>();
    auto* parser = program.add_subcommand("info", std::string(text::info_description));
    parser->add_flag("--json", options->json, "Write one JSON array with an object for each file");
    parser->add_option("FILE", options->files, "DPG files")->required();
    return {parser, [options] { return run_info(*options, std::cout, std::cerr); }};
}

command add_extract_command(CLI::App& program)
{
    auto options = std::make_shared<extract_options>();
    auto* parser = program.add_subcommand("extract", std::string(text::extract_description));
    parser->add_flag("--audio", options->audio,
                     "Extract the audio stream: <title>" + std::string(dpg::audio_output_suffix));
    // The naming function's result has no leading dot, so it is added here for the help text.
    const auto extension = [](char version, dpg::video_format format) {
        return "." + dpg::video_stream_extension(version, format);
    };
    // The endings are asked from the dpg functions, not written out, so the help follows a change
    // made there. '0' serves as the example of a version other than 4.
    parser->add_flag("--video", options->video,
                     "Extract the video stream: <title>" + dpg::video_output_suffix('4', dpg::video_format::unknown) +
                         " for version 4; else <title>" + dpg::video_output_suffix('0', dpg::video_format::mpeg1) +
                         " for a stream that begins with an MPEG-1 sequence header, " +
                         extension('0', dpg::video_format::riff_avi) + " for one with an AVI header block, " +
                         extension('0', dpg::video_format::unknown) + " for any other");
    parser->add_flag("--header", options->header, "Extract the video header block: <title>_VideoHeader.hdr");
    parser->add_flag("--fix-framerate", options->fix_framerate,
                     "Give the extracted video stream the DPG header's frame rate when its own differs");
    // The folder must exist when the line is parsed; a missing one is refused there.
    parser
        ->add_option("-o,--output-dir", options->output_folder,
                     "Write into this folder instead of beside each DPG file")
        ->check(CLI::ExistingDirectory);
    parser->add_flag("-f,--force", options->force, "Replace existing output files");
    parser->add_option("FILE", options->files, "DPG files")->required();
    // Flags may come in any order, so their combination can be judged only once all are parsed.
    parser->final_callback([options] {
        // With no stream flag there is no choice to contradict: --fix-framerate passes alone or
        // with --video, but is refused with --audio alone.
        const bool some_chosen = options->audio || options->video || options->header;
        if (options->fix_framerate && some_chosen && !options->video) {
            throw CLI::ValidationError("--fix-framerate", "applies to the video stream, which was not chosen");
        }
    });
    return {parser, [options] {
                options->progress = stderr_is_terminal();
                return run_extract(*options, std::cout, std::cerr);
            }};
}

command add_scan_command(CLI::App& program)
{
    auto options = std::make_shared<scan_options>();
    auto* parser = program.add_subcommand("scan", std::string(text::scan_description));
    parser->add_flag("-r,--recursive", options->recursive, "Scan the subfolders of each folder too");
    parser->add_flag("--json", options->json, "Write one JSON array with an object for each file");
    parser->add_flag("--check", options->check,
                     "Check each DPG file whole, as check does, instead of its header and first bytes");
    parser->add_option("PATH", options->paths, "Folders (their .dpg files) or files")->required();
    return {parser, [options] { return run_scan(*options, std::cout, std::cerr); }};
}

} // namespace velmux_cli
