/*
 * Decides what a send does with each input before anything is written. plan_send looks at the
 * folder and its card, settles the player, and treats each input as a DPG file judged by the check
 * or as a video for the estimator. Passes over the whole list follow: names, what the card holds
 * under them, the bitrate of a fitted send, then the running total of space. Their order matters,
 * because each pass reads what the earlier ones left in the items. A refusal stays with its item,
 * so the other inputs are still planned.
 */
#include "send_plan.h"

#include "messages.h"

#include "card_writer.h"
#include "dpg/dpg_file.h"
#include "dpg/gop_list.h"
#include "io/file_identity.h"
#include "io/file_io.h"
#include "streams/check.h"
#include "streams/collection_scan.h"
#include "streams/make_dpg.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <set>

namespace card {
namespace {

namespace fs = std::filesystem;

// The inputs without those that name a file given before them (the same path twice, or one file by
// two paths or a link): a file is sent once, not again under a numbered name. By the file's number
// where the system gives one, else by its path made whole.
std::vector<std::string> distinct_files(const std::vector<std::string>& inputs)
{
    std::set<std::pair<std::uint64_t, std::uint64_t>> files_seen;
    std::set<std::string> paths_seen;
    std::vector<std::string> distinct;
    for (const auto& input : inputs) {
        const auto identity = io::path_identity(input);
        // insert().second is true only for a key not seen before, so the first mention wins and
        // the order given is kept. Inputs with a file number and inputs without one are looked up
        // in separate sets and are not compared with each other.
        const bool first = identity ? files_seen.insert({identity->device, identity->inode}).second
                                    : paths_seen.insert(io::normalised_path(input)).second;
        if (first) {
            distinct.push_back(input);
        }
    }
    return distinct;
}

std::string lowered(std::string text)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // the bytes of a UTF-8 name can be where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string file_name(const std::string& path)
{
    return io::to_utf8(io::to_fs_path(path).filename());
}

// The size of the file rebuild writes: the header of its version, the two streams, and a GOP list
// entry for each I picture.
std::int64_t rebuilt_bytes(const dpg::dpg_file& file, const streams::check_report& report, int version)
{
    const auto layout = dpg::layout_of(version);
    const auto gop_list =
        layout.gop_list ? static_cast<std::int64_t>(report.intra_seconds.size() * dpg::gop_entry_size) : 0;
    // The stream sizes in the header are signed, so a negative one counts as nothing instead of
    // shrinking the total. The first term is 64 bits wide, which keeps the whole sum from
    // overflowing an int.
    return static_cast<std::int64_t>(layout.data_start) + std::max(0, file.header.AudioStreamSize) +
           std::max(0, file.header.VideoStreamSize) + gop_list;
}

// The version rebuild writes by default: the file's own, version 3 becoming 2.
int rebuild_version_of(int version)
{
    // Any other version whose layout is not writable becomes 4.
    return version == 3 ? 2 : dpg::layout_of(version).writable ? version : 4;
}

// Findings of the check are sorted by checked_for_player and judged by judge_dpg; the item takes
// over the verdict. The version has to be set before the size, since a rebuild's size depends on
// the version written.
void plan_dpg(send_item& item, const dpg::dpg_file& file, const dpg::player_profile& player, bool rebuild_for_player)
{
    const auto report = streams::check_file(file, {}, player);
    const auto facts = checked_for_player(file, report.findings);
    const auto judged = judge_dpg(facts, player, rebuild_for_player);
    item.action = judged.action;
    item.refused = judged.refused;
    item.sentence = judged.sentence;
    item.notes = judged.notes;
    item.version = judged.version;
    item.name = file_name(item.input);
    // Fps counts in 1/256 of a frame per second: 7200 frames at an Fps of 6144, which is 24 frames
    // a second, give 7200 * 256 / 6144 = 300 seconds. The cast comes first so that the product is
    // not worked out in int. A rate of zero or less gives a length of 0.
    item.seconds = file.header.Fps > 0 ? static_cast<double>(file.header.FramesTotal) * 256 / file.header.Fps : 0.0;
    item.bytes = item.action == send_action::rebuild ? rebuilt_bytes(file, report, item.version) : file.file_size;
}

// The early returns set only a reason, because a new item's action is already refuse; the action
// changes to convert once nothing stands in the way. The output returned is what fit_conversions
// needs later, and is empty for a refused input.
dpg::planned_output plan_video(send_item& item, const conversion_estimator& conversions,
                               const conversion_settings& settings, bool fitting)
{
    // film.avi becomes film.dpg. Inputs that differ only in their extension end up with the same
    // name here, and settle_names tells them apart.
    item.name = io::to_utf8(io::to_fs_path(file_name(item.input)).stem()) + ".dpg";
    if (!conversions.estimate) {
        item.refused = refusal::cannot_convert;
        item.sentence = std::string(text::no_converter);
        return {};
    }
    const auto estimate = conversions.estimate(item.input, settings);
    if (!estimate.error.empty()) {
        item.refused = refusal::cannot_convert;
        item.sentence = text::cannot_convert(estimate.error);
        return {};
    }
    // Fitting shares out space by playing time, so an input of unknown length is refused here;
    // without fitting it passes.
    if (fitting && estimate.output.seconds <= 0) {
        item.refused = refusal::cannot_convert;
        item.sentence = std::string(text::no_length_to_fit);
        return {};
    }
    item.action = send_action::convert;
    item.seconds = estimate.seconds;
    item.bytes = estimate.bytes;
    item.version = estimate.version;
    item.video_kbps = estimate.video_kbps;
    return estimate.output;
}

// Can overturn a decision already made; size, name and version stay in the item as they were.
void refuse(send_item& item, refusal why, std::string sentence = {})
{
    item.action = send_action::refuse;
    item.refused = why;
    item.sentence = std::move(sentence);
}

// The card's names, each once: FAT tells names apart without regard to case.
void settle_names(std::vector<send_item>& items)
{
    std::vector<std::string> taken;
    for (auto& item : items) {
        const auto given = item.name;
        auto settled = card_name(given);
        item.name = settled.name;
        item.renamed = settled.faults;
        // A refused item gets its card name for display but does not reserve it, so a later input
        // of the same name needs no number.
        if (item.action == send_action::refuse) {
            continue;
        }
        const auto is_taken = [&](const std::string& name) {
            return std::find(taken.begin(), taken.end(), lowered(name)) != taken.end();
        };
        if (is_taken(item.name)) {
            int number = 2;
            // Numbers start at 2, as the first file keeps the plain name. With the plain name and
            // number 2 taken, the third file gets 3. Each try numbers the settled name afresh, so
            // numbers do not pile up, and the loop ends because the list of taken names is finite.
            while (is_taken(numbered_name(settled.name, number))) {
                ++number;
            }
            item.name = numbered_name(settled.name, number);
            item.number = number;
        }
        taken.push_back(lowered(item.name));
    }
}

bool entry_exists(const fs::path& path)
{
    std::error_code error;
    // symlink_status does not follow a link, so a link whose target is missing still counts as an
    // entry holding the name.
    return fs::exists(fs::symlink_status(path, error));
}

// What is on the card under each name already: the same bytes (nothing to send), another file (kept
// unless replacing was asked for), or nothing.
void settle_existing(std::vector<send_item>& items, const std::string& folder, bool replace)
{
    for (auto& item : items) {
        if (item.action == send_action::refuse) {
            continue;
        }
        const auto target = io::to_fs_path(folder) / io::to_fs_path(item.name);
        if (!entry_exists(target)) {
            continue;
        }
        bool same = false;
        // Only a copy has its final bytes at hand to compare; a rebuild or conversion under an
        // existing name counts as a different file. A comparison that fails also counts as
        // different, so the file is then kept or replaced as asked.
        if (item.action == send_action::copy && !same_bytes(item.input, io::to_utf8(target), same) && same) {
            item.already_there = true;
        } else if (replace) {
            item.replaces = true;
        } else {
            refuse(item, refusal::kept_existing, std::string(text::kept_existing));
        }
    }
}

// The conversions' shares of what the card has left once the copies and rebuilds are on it and the
// margin is kept: one video bitrate for all, each file its share to land in.
void fit_conversions(send_plan& plan, const std::vector<dpg::planned_output>& planned,
                     const dpg::player_profile& player)
{
    const auto cluster = plan.target.where.cluster_bytes;
    std::vector<dpg::planned_output> outputs;
    std::vector<std::size_t> converted;
    // The folder's entries may take a cluster, and each file up to one more than its bytes.
    std::int64_t room = plan.bytes_free - on_card_bytes(1, cluster);
    // planned runs parallel to plan.items, including empty entries for items that are not
    // conversions, so the same index serves both.
    for (std::size_t i = 0; i < plan.items.size(); ++i) {
        const auto& item = plan.items[i];
        if (!item.sent()) {
            continue;
        }
        if (item.action == send_action::convert) {
            outputs.push_back(planned[i]);
            converted.push_back(i);
            room -= static_cast<std::int64_t>(std::max<std::uint64_t>(cluster, 1));
        } else {
            room -= on_card_bytes(item.bytes, cluster);
        }
    }
    if (outputs.empty()) {
        return;
    }
    // Comes after the test for no conversions, so a plan of copies alone gets no refusal on a
    // volume that tells no space.
    if (!plan.target.where.space_told()) {
        plan.fit_refusal = std::string(text::no_space_to_fit);
        return;
    }
    plan.fit_margin = fit_margin(plan.bytes_free);
    // With 104857600 bytes free, clusters of 32768, one copy of 10000000 bytes (306 clusters,
    // 10027008 bytes) and one conversion: less a cluster for the folder, one for the conversion,
    // the copy, and a margin of 1048576, the room is 93716480 bytes.
    room -= plan.fit_margin;
    double minutes = 0;
    for (const auto& output : outputs) {
        minutes += output.seconds / 60;
    }
    const auto fitted = dpg::plan_size(outputs, std::max<std::int64_t>(room, 0), player);
    // The size plan was given 0 in place of a negative room, so the room itself is tested here
    // too.
    if (room <= 0 || !fitted.fits) {
        plan.fit_refusal = dpg::size_too_small(std::max<std::int64_t>(room, 0), fitted.minutes_that_fit, minutes);
        return;
    }
    plan.fit_video_kbps = static_cast<int>(fitted.video_bit_rate / 1000);
    plan.fit_at_player_limit = fitted.at_player_limit;
    // shares, outputs and converted have the same order; converted[k] leads back to the item. The
    // share also replaces the estimated size, so that plan_send's total counts what the conversion
    // is now aimed at.
    for (std::size_t k = 0; k < converted.size(); ++k) {
        auto& item = plan.items[converted[k]];
        item.target_bytes = fitted.shares[k];
        item.bytes = fitted.shares[k];
        item.video_kbps = plan.fit_video_kbps;
    }
}

} // namespace

conversion_estimate expected_conversion(double output_seconds, double output_fps, const conversion_settings& settings)
{
    // Without a size to land in, the encoder's rate control keeps the average within a few percent of the
    // bitrate asked, above as often as below; a size told before the conversion allows for it.
    constexpr double video_size_margin = 1.05;
    const auto& player = dpg::player(settings.player);
    conversion_estimate estimate;
    estimate.output = {output_seconds, output_fps, player.default_version, dpg::default_audio_kbps, dpg::default_gop};
    estimate.seconds = output_seconds;
    estimate.version = player.default_version;
    estimate.video_kbps = settings.video_kbps.value_or(player.default_video_kbps);
    // The margin goes into the size only: 256 kbps is reckoned as 268800 bit/s, while video_kbps
    // still says 256.
    const auto bit_rate = static_cast<std::int64_t>(std::ceil(estimate.video_kbps * 1000 * video_size_margin));
    estimate.bytes = dpg::planned_bytes(estimate.output, bit_rate);
    return estimate;
}

std::int64_t fit_margin(std::int64_t free_bytes)
{
    // The 1 % takes over above 25 MiB free: 10 MiB keeps 262144 bytes, 2 GiB keeps 21474836.
    return std::max<std::int64_t>(free_bytes / 100, 256 * 1024);
}

// Each finding lands in the first branch that matches. The two about the player come first, so
// that judge_dpg can weigh them apart, and those a rebuild mends come before the severity test, so
// that a mendable error does not refuse the file.
checked_dpg checked_for_player(const dpg::dpg_file& file, const std::vector<streams::finding>& findings)
{
    checked_dpg result;
    result.version = dpg::version_value(file.header.Version);
    for (const auto& f : findings) {
        if (f.level == streams::severity::info) {
            continue;
        }
        if (f.code == streams::version_not_played_code) {
            result.version_sentence = f.message;
        } else if (f.code == streams::bitrate_above_player_code) {
            result.bitrate_sentence = f.message;
        } else if (streams::mended_by_rebuild(f)) {
            result.rebuild_mends = true;
        } else if (f.level == streams::severity::error) {
            result.error_sentences.push_back(f.message);
        } else {
            result.warnings.push_back(f.message);
        }
    }
    return result;
}

// Compared without case, as systems spell these names differently. exFAT is not among them: its
// files may be larger.
bool is_fat(const std::string& file_system)
{
    const auto name = lowered(file_system);
    return name == "vfat" || name == "msdos" || name == "fat" || name == "fat12" || name == "fat16" ||
           name == "fat32" || name == "fuse.fusefat";
}

// The order of the tests is the order of precedence: errors, bitrate, version, then mending. A
// file that passes them all keeps the default action, a copy.
dpg_judgement judge_dpg(const checked_dpg& file, const dpg::player_profile& player, bool rebuild_for_player)
{
    dpg_judgement judged;
    judged.version = file.version;
    if (!file.error_sentences.empty()) {
        judged.action = send_action::refuse;
        judged.refused = refusal::check_error;
        judged.sentence = file.error_sentences.front();
        return judged;
    }
    // Tested before the version, so asking for a rebuild for the player does not lift this
    // refusal.
    if (!file.bitrate_sentence.empty()) {
        judged.action = send_action::refuse;
        judged.refused = refusal::bitrate_above_player;
        judged.sentence = file.bitrate_sentence;
        return judged;
    }
    judged.notes = file.warnings;
    if (!player.plays_version(file.version)) {
        if (!rebuild_for_player) {
            judged.action = send_action::refuse;
            judged.refused = refusal::version_not_played;
            judged.sentence =
                file.version_sentence.empty() ? text::version_not_played(file.version, player) : file.version_sentence;
            // The version a rebuild would write, not the file's own, so that a caller can offer
            // it.
            judged.version = player.default_version;
            return judged;
        }
        judged.action = send_action::rebuild;
        judged.version = player.default_version;
        return judged;
    }
    if (file.rebuild_mends) {
        judged.action = send_action::rebuild;
        judged.version = rebuild_version_of(file.version);
        // The rebuild may change the version: a version 3 file becomes 2, which the player may not
        // play even though it plays 3. Its default version is used then.
        if (!player.plays_version(judged.version)) {
            judged.version = player.default_version;
        }
    }
    return judged;
}

// An empty status means success. Trouble with a single input is recorded in its item and does not
// end the planning.
io::io_status plan_send(const plan_request& request, const conversion_estimator& conversions, send_plan& plan)
{
    plan = {};
    plan.folder = request.folder;
    std::error_code error;
    const auto found = fs::status(io::to_fs_path(request.folder), error);
    if (found.type() == fs::file_type::not_found || (error && !fs::exists(found))) {
        // A folder mistyped is told as missing, not as something that is no folder.
        return outcomes::failure(outcomes::kind::cannot_open, request.folder,
                                 error ? error : std::make_error_code(std::errc::no_such_file_or_directory));
    }
    if (!fs::is_directory(found)) {
        return outcomes::failure(outcomes::kind::not_a_folder, request.folder,
                                 error ? error : std::make_error_code(std::errc::not_a_directory));
    }
    if (auto status = describe_folder_card(request.folder, nullptr, {}, plan.target)) {
        return status;
    }
    // A player named in the request overrides the card's. This must come before the profile is
    // looked up, as the checks and the conversion settings use it.
    if (request.player) {
        settle_player(plan.target, {}, request.player);
    }
    const auto& player = dpg::player(plan.target.player);
    conversion_settings settings;
    settings.player = plan.target.player;
    settings.video_kbps = request.video_kbps;
    const auto inputs = distinct_files(request.inputs);
    std::vector<dpg::planned_output> planned(inputs.size());

    for (const auto& input : inputs) {
        send_item item;
        item.input = input;
        item.name = file_name(input);
        const auto opened = dpg::open_dpg(input);
        if (opened.file) {
            plan_dpg(item, *opened.file, player, request.rebuild_for_player);
        } else if (!outcomes::is_input_fault(opened.failure->kind)) {
            item.refused = refusal::unreadable;
            // A file too short for the header is called a damaged DPG only if its name says DPG;
            // otherwise it goes to the converter like any other video.
            item.error = opened.failure;
        } else if (opened.failure->kind == outcomes::kind::short_header && streams::has_dpg_name(item.name)) {
            std::int64_t size = 0;
            io::regular_file_size(input, size);
            refuse(item, refusal::check_error, text::header_cut_short(size));
        } else {
            // The item is appended further down, so the present size of the list is the index it
            // will have.
            planned[plan.items.size()] = plan_video(item, conversions, settings, request.fit);
        }
        // A file of exactly 4294967295 bytes passes; one byte more is refused.
        if (item.action != send_action::refuse && is_fat(plan.target.where.file_system) &&
            item.bytes > fat_max_file_bytes) {
            refuse(item, refusal::too_large_for_fat, text::too_large_for_fat(item.bytes));
        }
        plan.items.push_back(std::move(item));
    }
    settle_names(plan.items);
    settle_existing(plan.items, request.folder, request.replace);

    const auto cluster = plan.target.where.cluster_bytes;
    plan.bytes_free = static_cast<std::int64_t>(plan.target.where.free_bytes);
    if (request.fit) {
        fit_conversions(plan, planned, player);
    }
    bool any = false;
    for (auto& item : plan.items) {
        if (!item.sent()) {
            continue;
        }
        // The folder's entries may need a cluster more once the first new name is added.
        if (!any) {
            plan.bytes_needed += on_card_bytes(1, cluster);
            any = true;
        }
        plan.bytes_needed += on_card_bytes(item.bytes, cluster);
        // The total is not taken back when an item does not fit, so the items to be sent after it
        // do not fit either, however small. With 1000000 bytes free and clusters of 32768, a first
        // file of 500000 bytes brings the total to 557056 and fits; a second brings it to 1081344
        // and does not.
        item.fits = !plan.target.where.space_told() || plan.bytes_needed <= plan.bytes_free;
    }
    return std::nullopt;
}

} // namespace card
