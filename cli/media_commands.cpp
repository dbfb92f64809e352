/*
 * Adds the remux, frame and create commands to the command line. remux and frame bind their
 * options straight to the fields the command reads. create keeps several values as text first, and
 * its final callback turns them into settings once all options are known, filling gaps from the
 * chosen player. Values refused on the way are thrown as errors of the parse, so the returned
 * function, which does the actual work, only runs on options that passed.
 */
#include "commands.h"

#include "create.h"
#include "frame.h"
#include "option_checks.h"
#include "remux.h"
#include "texts.h"

#include "dpg/players.h"
#include "dpg/text_forms.h"
#include "streams/player_streams.h"

#include <iostream>
#include <memory>
#include <tuple>

namespace velmux_cli {

command add_remux_command(CLI::App& program)
{
    auto options = std::make_shared<remux_options>();
    auto* parser = program.add_subcommand("remux", std::string(text::remux_description));
    parser->add_option("-o,--output", options->output,
                       "The output file (.mkv or .mpg), or a folder for <title>.mkv; a folder with several files");
    parser->add_flag("-f,--force", options->force, "Replace existing output files");
    parser->add_option("FILE", options->files, "DPG files")->required();
    // What -o may name depends on the number of FILE arguments, which can follow it on the command
    // line. The test therefore waits for the whole line, and its message is put under -o.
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

// Needs no final callback: the required options and the range of --scale are checked one by one as
// they are parsed.
command add_frame_command(CLI::App& program)
{
    auto options = std::make_shared<frame_options>();
    auto* parser = program.add_subcommand("frame", std::string(text::frame_description));
    parser->add_option("FILE", options->file, "A DPG file")->required();
    parser
        ->add_option("--at", options->at, "TIME: seconds (12.5), m:ss.mmm (1:02.500) or #N (display number N, from 0)")
        ->required();
    parser->add_option("-o,--output", options->output, "The PNG file to write")->required();
    parser->add_flag("--console-seek", options->console_seek,
                     "The picture where the console's seek to TIME lands: the GOP-list entry at or before it");
    // A scale of 3 turns each pixel into 9, so the picture's size in bytes grows with the square
    // of N; the check keeps N from 1 to 8.
    parser->add_option("--scale", options->scale, "Each pixel as N x N pixels")
        ->check(whole_within(1, 8))
        ->capture_default_str();
    parser->add_flag("-f,--force", options->force, "Replace an existing output file");
    return {parser, [options] { return run_frame(*options, std::cout, std::cerr); }};
}

} // namespace velmux_cli

namespace velmux_cli {

// Options that stand for a number or flag are bound to the settings directly. Those that need
// translating, or whose meaning depends on another option, go into shared strings that the final
// callback reads.
command add_create_command(CLI::App& program)
{
    auto options = std::make_shared<create_options>();
    auto* parser = program.add_subcommand("create", std::string(text::create_description));
    auto& s = options->settings;
    parser->add_option("-o,--output", options->output,
                       "The DPG file, or a folder for <name>.dpg; a folder with several inputs");
    auto player = std::make_shared<std::string>(dpg::default_player().name);
    parser
        ->add_option("--player", *player,
                     "The player the files are made for, in any case: " + dpg::player_names() +
                         "; its limits bound the settings, its defaults fill those not given")
        ->capture_default_str();
    // The option itself is kept, not just its value: only its count tells a version that was given
    // from one that was not. The same holds for the bit rate, --size and --fit below.
    const auto* version =
        parser->add_option("--dpg-version", s.dpg_version, "DPG format version: 0, 1, 2 or 4 (default: the player's)")
            ->check(one_of({0, 1, 2, 4}));
    parser->add_option("--fps", s.fps, "Frame rate, 5 to 30 (default: 24, or the source's when it is lower)")
        ->check(number_within(media::min_fps, media::max_fps));
    parser->add_flag("--allow-unsafe-fps", s.allow_unsafe_fps,
                     "Allow a frame rate above the player's highest, which it may stutter on or lock up");
    const auto* bitrate =
        parser->add_option("--video-bitrate", s.video_kbps, "Video bit rate in kbit/s (default: the player's)");
    parser->add_flag("--allow-unsafe-bitrate", s.allow_unsafe_bitrate,
                     "Allow a video bit rate above what the player keeps up with, which may make it stall or lock up");
    auto size = std::make_shared<std::string>();
    const auto* size_option = parser->add_option(
        "--size", *size,
        "Make each file land within 3 % under BYTES (700000000, 700M, 650MiB): the video bit rate is chosen for it");
    auto fit = std::make_shared<std::string>();
    const auto* fit_option = parser->add_option(
        "--fit", *fit, "Make all the files together land within 3 % under BYTES, with one video bit rate for all");
    parser
        ->add_option(
            "--audio-bitrate", s.audio_kbps,
            "Audio bit rate in kbit/s (an MPEG-1 Layer II rate: 32 to 192 with --mono, 64 and 96 to 384 without)")
        ->capture_default_str();
    parser->add_flag("--mono", s.mono, "One audio channel instead of two");
    // The default is written as text so that it shows in the help and goes through the same
    // reading as a value typed by the user.
    auto loudness = std::make_shared<std::string>(dpg::real_text(dpg::default_loudness_lufs, '.'));
    parser
        ->add_option("--loudness", *loudness,
                     "The sound's loudness in LUFS (EBU R128), its true peak under " +
                         dpg::real_text(dpg::loudness_true_peak_dbtp, '.') +
                         " dBTP; or off, for the sound as the source has it")
        ->capture_default_str();
    auto start = std::make_shared<std::string>();
    parser->add_option("--start", *start, "Begin at TIME of the source: seconds (12.5) or m:ss.mmm (1:02.500)");
    auto end = std::make_shared<std::string>();
    parser->add_option("--end", *end, "End at TIME of the source: seconds or m:ss.mmm");
    parser->add_option("--gop", s.gop, "Pictures from one I picture to the next")->capture_default_str();
    auto quality = std::make_shared<std::string>("normal");
    parser->add_option("--quality", *quality, "Encoder quality: fast, normal or best")
        ->check(one_of({"fast", "normal", "best"}))
        ->capture_default_str();
    auto thumbnail = std::make_shared<std::string>("10%");
    parser->add_option("--thumbnail-at", *thumbnail, "The thumbnail's picture: SECONDS or PERCENT% of the output")
        ->capture_default_str();
    parser->add_option("--audio-track", s.audio_track, "The audio track to take, from 0 (default: the main one)");
    auto subtitles = std::make_shared<std::string>("none");
    parser
        ->add_option("--subtitles", *subtitles,
                     "Burn in subtitles: a subtitle track of the input (from 0), a subtitle file, or none")
        ->capture_default_str();
    // The default is also the smallest size allowed, so this option can only enlarge the letters.
    parser
        ->add_option("--subtitle-size", s.subtitle_letter_px,
                     "The subtitles' capital letters, in pixels of the console's 256 x 192 screen")
        ->check(number_within(dpg::default_subtitle_letter_px, dpg::largest_subtitle_letter_px))
        ->capture_default_str();
    parser
        ->add_option("-j,--jobs", options->jobs,
                     "Inputs converted at once (default: the cores this process may run on)")
        ->check(whole_at_least(1));
    parser->add_flag("-f,--force", s.overwrite, "Replace existing output files");
    parser->add_option("INPUT", options->files, "Video files")->required();
    // Copies the shared pointers and the option pointers; the options belong to the parser, which
    // also holds this callback. The order inside matters: the player comes first because its
    // profile supplies defaults, and the settings are judged as a whole only after every field has
    // its final value.
    parser->final_callback([=] {
        // Taken anew from options. Using the outer s would make [=] copy the settings it refers
        // to, and changes to a copy would not reach run_create.
        auto& s = options->settings;
        const auto chosen = dpg::find_player(*player);
        if (!chosen) {
            throw CLI::ValidationError("--player", "give " + dpg::player_names());
        }
        s.player = *chosen;
        const auto& profile = dpg::player(*chosen);
        // A version given on the command line stays even when it equals another player's default;
        // only a missing one is taken from the profile.
        if (version->count() == 0) {
            s.dpg_version = profile.default_version;
        }
        if (bitrate->count() == 0) {
            s.video_kbps = profile.default_video_kbps;
        }
        if (size_option->count() > 0 && fit_option->count() > 0) {
            throw CLI::ValidationError("--fit", "a size for each file and one for all of them cannot both be asked");
        }
        // Both options are read alike and differ only in where the result goes: --size sets a
        // target for each file, --fit one for all files together.
        for (const auto* given : {size_option, fit_option}) {
            if (given->count() == 0) {
                continue;
            }
            // Asks for the count because video_kbps already holds the profile's default here, so
            // its value would not tell whether the user gave one.
            if (bitrate->count() > 0) {
                throw CLI::ValidationError(given->get_name(), "the video bit rate is chosen from the size");
            }
            const auto bytes = parse_byte_count(given == size_option ? *size : *fit);
            if (!bytes) {
                throw CLI::ValidationError(given->get_name(),
                                           "give bytes (700000000), or with K, M, G, KiB, MiB or GiB");
            }
            (given == size_option ? s.target_bytes : options->fit_bytes) = *bytes;
        }
        // An empty loudness stands for the sound as the source has it, which no number could
        // express.
        if (*loudness == "off") {
            s.loudness_lufs.reset();
        } else {
            // std::stod stops at the first character that does not fit and reports how many it
            // used. "-16" uses 3 of 3 and is taken, "-16x" uses 3 of 4 and is refused.
            std::size_t used = 0;
            try {
                s.loudness_lufs = std::stod(*loudness, &used);
            } catch (const std::exception&) {
                // Marks text with no number, or one out of range. The test for 0 below is needed
                // beside the comparison with the length, since for an empty text both are 0.
                used = 0;
            }
            if (used == 0 || used != loudness->size()) {
                throw CLI::ValidationError("--loudness", "give LUFS (-16) or off");
            }
        }
        // Each entry pairs a text with its option's name, for the message, and with the field to
        // fill. An empty text counts as not given and leaves the field as it was.
        for (const auto& [text, name, field] :
             {std::tuple{start, "--start", &s.start_seconds}, std::tuple{end, "--end", &s.end_seconds}}) {
            if (text->empty()) {
                continue;
            }
            const auto position = streams::parse_play_position(*text);
            // The reader also accepts a position given as a frame, which has no place here because
            // the start and end are kept in seconds.
            if (!position || position->frame) {
                throw CLI::ValidationError(name, "give seconds (12.5) or m:ss.mmm (1:02.500)");
            }
            *field = position->seconds;
        }
        // Dereferenced without a test because one_of on --quality let only its three names
        // through. A name added there must be known to parse_quality as well.
        s.quality = *media::parse_quality(*quality);
        const auto at = streams::parse_picture_time(*thumbnail);
        if (!at) {
            throw CLI::ValidationError("--thumbnail-at", "give seconds (12.5) or a percentage (10%)");
        }
        s.thumbnail_at = *at;
        // Three cases: "none" burns in nothing, a short run of digits is a track number, and
        // anything else is the path of a file. A subtitle file called "2" is therefore taken for
        // track 2 unless written with a folder, as "./2".
        if (*subtitles == "none") {
            s.subtitles = {};
        } else if (!subtitles->empty() && subtitles->find_first_not_of("0123456789") == std::string::npos &&
                   subtitles->size() < 6) {
            // At most five digits get here, so the largest number is 99999 and std::stoi cannot
            // overflow. The test for an empty text keeps it from std::stoi, which would throw, as
            // find_first_not_of finds nothing in it either.
            s.subtitles = {media::subtitle_choice::source::track, std::stoi(*subtitles), {}};
        } else {
            s.subtitles = {media::subtitle_choice::source::file, 0, *subtitles};
        }
        // Has to follow all the assignments above, since it judges the settings together, with the
        // player's defaults filled in.
        if (const auto problem = media::settings_error(s); !problem.empty()) {
            throw usage_refusal(problem);
        }
        // Comes last, so a problem with the settings is told before one with the output path.
        if (const auto problem = create_output_problem(*options); !problem.empty()) {
            throw CLI::ValidationError("-o", problem);
        }
    });
    return {parser, [options] {
                options->progress = stderr_is_terminal();
                return run_create(*options, std::cout, std::cerr);
            }};
}

} // namespace velmux_cli
