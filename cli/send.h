#pragma once

#include "exit_codes.h"

#include "card/send_run.h"

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace velmux_cli {

// What the program that runs `send` has for conversions: the media program has FFmpeg; the front
// program hands the command line over to it once an input needs converting.
struct send_media {
    streams::picture_decoding pictures;
    card::conversion_estimator estimator;
    card::send_tools::convert_function convert;
    // Replaces this process by the media program with the same command line; returns only when that
    // could not be done, with its exit code. Empty where there is none (the media program, Windows).
    std::function<int()> hand_over;
};

struct send_options {
    std::vector<std::string> inputs;
    std::string to;                    // a folder on the card
    std::optional<std::string> player; // a player's name, in any case
    int jobs = 1;                      // files rebuilt or converted at a time
    bool dry_run = false;
    bool rebuild = false; // a DPG file of a version the player does not play is rebuilt to one it does
    bool force = false;   // a different file of the same name on the card is replaced
    bool fit = false;     // the conversions' video bitrate chosen so that everything fills the card
    bool progress = false;
};

// Why the command line cannot be run as it is, or empty.
std::string send_usage_problem(const send_options& options);

// `velmux-cli send`: plans the send (or with --dry-run prints the plan), refuses it whole when it does
// not fit the card, then sends file by file: each file's path on the card on `out`, every refusal,
// failure and note on `err` as one line, and a summary line after more than one file.
exit_code run_send_command(const send_options& options, const send_media& media, std::ostream& out, std::ostream& err);

} // namespace velmux_cli
