/*
 * Estimates the size of DPG files before they are made and works back from a wanted size to one
 * video bitrate. Lengths are first rounded to whole pictures, and audio, video and GOP list are
 * all reckoned from that count. The plan subtracts everything but the video from the aimed size,
 * spreads the rest over the total playing time, and then either divides the size into shares or
 * says how many minutes would fit.
 */
#include "conversion_plan.h"

#include "gop_list.h"
#include "records.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace dpg {
namespace {

// MPEG-1 Layer II at the console's 32 kHz: 1152 samples a frame, and a frame of R bit/s takes
// 144 * R / 32000 bytes, a whole number at every rate the layer has, so no frame is padded.
constexpr std::int64_t audio_sample_rate = 32000;
constexpr std::int64_t samples_per_audio_frame = 1152;

// The length of the whole pictures, not the one asked for: 10.01 seconds at 24 a second are 240
// pictures, so 10 seconds.
double shown_seconds(const planned_output& output)
{
    return output.fps > 0 ? static_cast<double>(planned_pictures(output)) / output.fps : 0;
}

} // namespace

std::int64_t planned_pictures(const planned_output& output)
{
    // Written as negated comparisons so that a NaN length or rate also gives no pictures.
    if (!(output.seconds > 0) || !(output.fps > 0)) {
        return 0;
    }
    return std::llround(output.seconds * output.fps);
}

std::int64_t bytes_besides_video(const planned_output& output)
{
    const auto layout = layout_of(output.version);
    const std::int64_t pictures = planned_pictures(output);
    // The audio runs as long as the video, to the end of the frame its last sample falls in.
    const auto samples = static_cast<std::int64_t>(std::llround(shown_seconds(output) * audio_sample_rate));
    // Rounds up to whole frames: 10 seconds are 320000 samples, so 278 frames, which at 128 kbit/s
    // take 576 bytes each, 160128 in all.
    const std::int64_t audio_frames = (samples + samples_per_audio_frame - 1) / samples_per_audio_frame;
    const std::int64_t audio = audio_frames * 144 * output.audio_kbps * 1000 / audio_sample_rate;
    std::int64_t gop_list = 0;
    if (layout.gop_list && output.gop > 0) {
        // One entry for each group begun, the last one perhaps short: 240 pictures in groups of 12
        // need 20 entries, 241 need 21.
        gop_list = (pictures + output.gop - 1) / output.gop * static_cast<std::int64_t>(gop_entry_size);
    }
    return static_cast<std::int64_t>(layout.data_start) + audio + gop_list;
}

std::int64_t video_stream_bytes(const planned_output& output, std::int64_t video_bit_rate)
{
    return static_cast<std::int64_t>(std::llround(shown_seconds(output) * static_cast<double>(video_bit_rate) / 8));
}

std::int64_t planned_bytes(const planned_output& output, std::int64_t video_bit_rate)
{
    return bytes_besides_video(output) + video_stream_bytes(output, video_bit_rate);
}

size_plan plan_size(std::span<const planned_output> outputs, std::int64_t bytes, const player_profile& player)
{
    size_plan plan;
    double seconds = 0;
    std::int64_t besides = 0;
    for (const auto& output : outputs) {
        seconds += shown_seconds(output);
        besides += bytes_besides_video(output);
    }
    const std::int64_t lowest = std::int64_t{lowest_video_kbps} * 1000;
    const std::int64_t highest = std::int64_t{player.highest_average_kbps()} * 1000;
    // Negative when the sound and headers alone pass the aimed size; the rate then falls below the
    // lowest and the plan does not fit.
    const double room = static_cast<double>(bytes) * size_aim - static_cast<double>(besides);
    // Without any pictures there is no time to divide by, so only the other bytes decide.
    if (seconds <= 0) {
        plan.fits = room >= 0;
        plan.video_bit_rate = highest;
        plan.at_player_limit = true;
    } else {
        // Bytes to bits, over the time: 9000000 bytes for 600 seconds give 120000 bit/s. Rounded
        // down so as not to pass the room.
        const auto rate = static_cast<std::int64_t>(std::floor(room * 8 / seconds));
        plan.at_player_limit = rate > highest;
        plan.video_bit_rate = std::min(rate, highest);
        plan.fits = plan.video_bit_rate >= lowest;
    }
    if (!plan.fits) {
        std::int64_t at_lowest = 0;
        for (const auto& output : outputs) {
            at_lowest += planned_bytes(output, lowest);
        }
        // Averages over all the outputs, their fixed bytes included, so the minutes are for files
        // of this same mix.
        const double per_second = seconds > 0 ? static_cast<double>(at_lowest) / seconds : 0;
        plan.minutes_that_fit =
            per_second > 0 ? std::max(0.0, static_cast<double>(bytes) * size_aim / per_second / 60) : 0;
        return plan;
    }
    // Dividing by size_aim turns the planned size back into a limit with headroom: 985000 planned
    // bytes get a share of about 1000000.
    for (const auto& output : outputs) {
        plan.shares.push_back(static_cast<std::int64_t>(
            std::floor(static_cast<double>(planned_bytes(output, plan.video_bit_rate)) / size_aim)));
    }
    // Each share was rounded on its own: what they take together beyond `bytes` comes off the largest.
    std::int64_t together = 0;
    for (const auto share : plan.shares) {
        together += share;
    }
    if (together > bytes && !plan.shares.empty()) {
        *std::max_element(plan.shares.begin(), plan.shares.end()) -= together - bytes;
    }
    return plan;
}

std::string size_too_small(std::int64_t bytes, double minutes_that_fit, double minutes_asked)
{
    char minutes[64];
    // The minutes that fit are rounded down and those asked for up, so that close values stay
    // apart: 3.14 against 3.16 shows as 3.1 and 3.2, where ordinary rounding could make them look
    // equal.
    std::snprintf(minutes, sizeof minutes, "%.1f minutes", std::floor(minutes_that_fit * 10) / 10);
    char asked[32];
    std::snprintf(asked, sizeof asked, "%.1f", std::ceil(minutes_asked * 10) / 10);
    return std::to_string(bytes) + " bytes hold about " + minutes +
           " at the lowest video bitrate that still shows a picture (" + std::to_string(lowest_video_kbps) +
           " kbit/s), not " + asked;
}

} // namespace dpg
