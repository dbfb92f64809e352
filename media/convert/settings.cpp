/*
 * Checks a conversion's settings before use and derives output values from them. settings_error is
 * the gate: output_fps and output_seconds repeat none of its checks and take the settings as they
 * come. The helpers in convert_stages write numbers for messages and turn a frame rate into the
 * exact fraction that has_code looks up.
 */
#include "settings.h"

#include "media/convert.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <sstream>

namespace media {

std::string_view quality_name(convert_quality quality)
{
    switch (quality) {
    case convert_quality::fast: return "fast";
    case convert_quality::normal: return "normal";
    case convert_quality::best: return "best";
    }
    return "normal";
}

// Compares against quality_name, so the spellings live in one place. The match is exact: "Fast"
// gives nothing.
std::optional<convert_quality> parse_quality(std::string_view name)
{
    for (auto quality : {convert_quality::fast, convert_quality::normal, convert_quality::best}) {
        if (quality_name(quality) == name) {
            return quality;
        }
    }
    return std::nullopt;
}

namespace {

// MPEG-1 Layer II's bit rates, kbit/s (ISO/IEC 11172-3, Layer II; 32 and 48 to 80 are for one channel
// only, which FFmpeg's encoder enforces no more than the console does).
constexpr int layer2_rates[] = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};

} // namespace

// Returns the first complaint found, and an empty string when the settings are accepted.
std::string settings_error(const convert_settings& settings)
{
    const int v = settings.dpg_version;
    if (v != 0 && v != 1 && v != 2 && v != 4) {
        return "the DPG version " + std::to_string(v) + " is not one of 0, 1, 2 and 4";
    }
    const auto& player = dpg::player(settings.player);
    if (!player.plays_version(v)) {
        return std::string(player.name) + " does not play version " + std::to_string(v) + " files";
    }
    // Written as a negated range so that a NaN, which fails both comparisons, is refused too. The
    // loudness, start and end checks below do the same.
    if (settings.fps && !(*settings.fps >= min_fps && *settings.fps <= max_fps)) {
        return "the frame rate " + convert_stages::number_text(*settings.fps) + " is outside 5 to 30";
    }
    // allow_unsafe_fps lifts only the player's own limit; the range just above holds regardless.
    if (settings.fps && *settings.fps > player.max_fps && !settings.allow_unsafe_fps) {
        return "the frame rate " + convert_stages::number_text(*settings.fps) + " is above the " +
               convert_stages::number_text(player.max_fps) + " that " + std::string(player.name) +
               " shows, which may make it stutter or lock up; allow an unsafe frame rate to make it anyway";
    }
    if (settings.target_bytes && *settings.target_bytes <= 0) {
        return "the size must be 1 byte or more";
    }
    if (settings.video_kbps < 32 || settings.video_kbps > 8000) {
        return "the video bit rate " + std::to_string(settings.video_kbps) + " kbit/s is outside 32 to 8000";
    }
    // With a target size, video_kbps is not held to the player's ceiling, though the 32 to 8000
    // range still applies to it.
    if (!settings.target_bytes && settings.video_kbps > player.highest_average_kbps() &&
        !settings.allow_unsafe_bitrate) {
        return "the video bit rate " + std::to_string(settings.video_kbps) + " kbit/s is above the " +
               std::to_string(player.highest_average_kbps()) + " that " + std::string(player.name) +
               " keeps up with (" + std::to_string(player.max_video_kbps) +
               " in any second), which may make it stall or lock up; allow an unsafe bit rate to make it anyway";
    }
    const auto audio_rate_refused = [&](const char* allowed) {
        return "the audio bit rate " + std::to_string(settings.audio_kbps) + " kbit/s is not one of MPEG-1 Layer II's" +
               allowed;
    };
    if (std::find(std::begin(layer2_rates), std::end(layer2_rates), settings.audio_kbps) == std::end(layer2_rates)) {
        return audio_rate_refused(" (32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384)");
    }
    // Layer II has some rates for one channel only and others for two only (ISO/IEC 11172-3): a
    // stream outside them is one that strict decoders refuse.
    if (settings.mono && settings.audio_kbps > 192) {
        return audio_rate_refused(" for one channel (32 to 192)");
    }
    // Of the listed rates this drops 32, 48, 56 and 80 for two channels; 64 passes for one channel
    // and for two.
    if (!settings.mono && (settings.audio_kbps < 64 || settings.audio_kbps == 80)) {
        return audio_rate_refused(" for two channels (64 and 96 to 384)");
    }
    if (settings.gop < 1 || settings.gop > 300) {
        return "the GOP length " + std::to_string(settings.gop) + " is outside 1 to 300";
    }
    // The limit of 100 applies to percentages only; a time in seconds has no upper bound here.
    if (settings.thumbnail_at.value < 0 || (settings.thumbnail_at.percent && settings.thumbnail_at.value > 100)) {
        return "the thumbnail's time must be seconds from the start or a percentage up to 100%";
    }
    if (settings.audio_track && *settings.audio_track < 0) {
        return "the audio track must be 0 or more";
    }
    if (settings.subtitles.from == subtitle_choice::source::track && settings.subtitles.track < 0) {
        return "the subtitle track must be 0 or more";
    }
    if (settings.subtitles.from == subtitle_choice::source::file && settings.subtitles.path.empty()) {
        return "no subtitle file was named";
    }
    if (settings.loudness_lufs && !(*settings.loudness_lufs >= dpg::lowest_loudness_lufs &&
                                    *settings.loudness_lufs <= dpg::highest_loudness_lufs)) {
        return "the loudness " + convert_stages::number_text(*settings.loudness_lufs) + " LUFS is outside " +
               convert_stages::number_text(dpg::lowest_loudness_lufs) + " to " +
               convert_stages::number_text(dpg::highest_loudness_lufs);
    }
    if (settings.start_seconds && !(*settings.start_seconds >= 0)) {
        return "the start must be 0 or later";
    }
    // A missing start counts as 0, so an end of 0 is refused, as is an end equal to the start.
    if (settings.end_seconds && !(*settings.end_seconds > settings.start_seconds.value_or(0))) {
        return "the end must come after the start";
    }
    if (settings.subtitle_letter_px < dpg::default_subtitle_letter_px ||
        settings.subtitle_letter_px > dpg::largest_subtitle_letter_px) {
        return "the subtitles' letter height " + std::to_string(settings.subtitle_letter_px) + " is outside " +
               std::to_string(dpg::default_subtitle_letter_px) + " to " +
               std::to_string(dpg::largest_subtitle_letter_px) + " pixels";
    }
    if (settings.threads < 0) {
        return "the number of threads must be 0 or more";
    }
    return {};
}

// An explicit rate wins. Otherwise a source slower than default_fps keeps its rate, raised to
// min_fps if need be, and a faster or unknown one (0) gets default_fps. The player's limit is not
// looked at here.
double output_fps(const convert_settings& settings, double source_fps)
{
    if (settings.fps) {
        return *settings.fps;
    }
    if (source_fps > 0 && source_fps < default_fps) {
        return std::max(source_fps, min_fps);
    }
    return default_fps;
}

// A duration of 0 or less means unknown. With a duration of 100, a start of 90 and an end of 120,
// the end is cut to 100 and the result is 10. With the duration unknown, the end is taken as
// given; with no end either, the result is 0. A start past the end also gives 0.
double output_seconds(const convert_settings& settings, double duration)
{
    const double start = settings.start_seconds.value_or(0);
    double end = duration;
    if (settings.end_seconds) {
        end = duration > 0 ? std::min(duration, *settings.end_seconds) : *settings.end_seconds;
    }
    return end > 0 ? std::max(end - start, 0.0) : 0;
}

namespace convert_stages {

// The stream's default format keeps six significant digits and drops trailing zeros: 24.0 reads
// "24" and 24000/1001 reads "23.976", where std::to_string would give "24.000000".
std::string number_text(double value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

AVRational rate_fraction(double fps)
{
    for (AVRational ntsc : {AVRational{24000, 1001}, AVRational{30000, 1001}}) {
        // Catches the rates as people type them: 23.976 is 0.000024 away from 24000/1001, and
        // 29.97 is 0.00003 away from 30000/1001. Plain 24 and 30 are far outside the tolerance.
        if (std::fabs(av_q2d(ntsc) - fps) < 0.0005) {
            return ntsc;
        }
    }
    // Other rates are kept to a thousandth and reduced: 12.5 becomes 12500/1000, then 25/2.
    AVRational rate{static_cast<int>(std::lround(fps * 1000)), 1000};
    av_reduce(&rate.num, &rate.den, rate.num, rate.den, INT32_MAX);
    return rate;
}

// Compares by value, so 25000/1000 matches 25/1 even unreduced, while 25/2 matches nothing. The
// NTSC rates match only as exact fractions, which is what rate_fraction returns for them.
bool has_code(AVRational rate)
{
    static constexpr AVRational coded[] = {{24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1},
                                           {5, 1},        {10, 1}, {12, 1}, {15, 1}};
    return std::any_of(std::begin(coded), std::end(coded), [&](AVRational r) { return av_cmp_q(r, rate) == 0; });
}

} // namespace convert_stages
} // namespace media
