#include "commands.h"

#include "check.h"
#include "remux.h"
#include "texts.h"

#include <iostream>
#include <memory>

namespace velmux_cli {

command add_remux_command(CLI::App& program)
{
    auto options = std::make_shared<remux_options>();
    auto* parser = program.add_subcommand("remux", std::string(text::remux_description));
    parser->add_option("-o,--output", options->output,
                       "The output file (.mkv or .mpg), or a folder for <title>.mkv; a folder with several files");
    parser->add_flag("-f,--force", options->force, "Replace existing output files");
    parser->add_option("FILE", options->files, "DPG files")->required();
    parser->final_callback([options] {
        if (const auto problem = remux_output_problem(*options); !problem.empty()) {
            throw CLI::ValidationError("-o", problem);
        }
    });
    return {parser, [options] {
                options->progress = stderr_is_terminal();
                return run_remux(*options, std::cout, std::cerr);
            }};
}

command add_check_command(CLI::App& program)
{
    auto options = std::make_shared<check_options>();
    auto* parser = program.add_subcommand("check", std::string(text::check_description));
    parser->add_flag("--json", options->json, "Write one JSON array with an object for each file");
    parser->add_option("FILE", options->files, "DPG files")->required();
    return {parser, [options] { return run_check(*options, std::cout, std::cerr); }};
}

} // namespace velmux_cli
