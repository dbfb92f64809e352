/*
 * Registers the cards, eject and send subcommands with the argument parser and pairs each with a
 * closure that runs it. Parsing fills an options object on the heap, and the closure later reads
 * that same object. The two commands that talk to UDisks2 get their client inside the closure, so
 * parsing alone never asks for one.
 */
#include "commands.h"

#include "cards.h"
#include "send.h"
#include "texts.h"

#include "card/udisks_client.h"

#include <iostream>
#include <memory>

namespace velmux_cli {

command add_cards_command(CLI::App& program)
{
    // The parser keeps only references to these fields, and the closure below holds the shared
    // pointer. The returned command must therefore be kept until parsing is over.
    auto options = std::make_shared<cards_options>();
    auto* parser = program.add_subcommand("cards", std::string(text::cards_description));
    parser->add_flag("--json", options->json, "Write one JSON array with an object for each card");
    parser->add_option("FOLDER", options->folders, "Folders to show as cards too (a reader UDisks2 does not see)");
    return {parser, [options] {
                const auto udisks = card::system_udisks();
                return run_cards(*options, *udisks, std::cout, std::cerr);
            }};
}

command add_eject_command(CLI::App& program)
{
    auto options = std::make_shared<eject_options>();
    auto* parser = program.add_subcommand("eject", std::string(text::eject_description));
    parser->add_option("CARD", options->card, "The card's mount point, or any folder on it")->required();
    return {parser, [options] {
                const auto udisks = card::system_udisks();
                return run_eject(*options, *udisks, std::cout, std::cerr);
            }};
}

command add_send_command(CLI::App& program, const send_media& media)
{
    auto options = std::make_shared<send_options>();
    auto* parser = program.add_subcommand("send", std::string(text::send_description));
    parser->add_option("INPUT", options->inputs, "DPG files, or videos to convert on the way")->required();
    parser->add_option("--to", options->to, "A folder on the card")->required();
    parser->add_option("--player", options->player,
                       "The card's player: " + dpg::player_names() + " (default: told by the card's folders)");
    parser->add_option("--jobs", options->jobs, "How many files to convert or rebuild at a time (default 1)");
    parser->add_flag("--rebuild", options->rebuild,
                     "Rebuild a DPG file of a version the player does not play into the version it plays");
    parser->add_flag("--fit", options->fit,
                     "Convert the videos at the one video bitrate that fills the card's free space, less a margin of "
                     "1 % (at least 256 KiB), within the player's limits");
    parser->add_flag("-f,--force", options->force, "Replace a different file of the same name on the card");
    parser->add_flag("--dry-run", options->dry_run,
                     "Print what would be sent (names, sizes, conversions, what does not fit) and write nothing");
    // Runs after the whole send line is parsed, when its options can be judged together. Throwing
    // here makes a bad combination a parse error, so the closure that sends is not reached.
    parser->final_callback([options] {
        if (const auto problem = send_usage_problem(*options); !problem.empty()) {
            throw CLI::ValidationError(problem);
        }
    });
    // `media` is captured by copy, since the closure runs after this function has returned and the
    // caller's object may be gone by then.
    return {parser, [options, media] {
                options->progress = stderr_is_terminal();
                return run_send_command(*options, media, std::cout, std::cerr);
            }};
}

} // namespace velmux_cli
