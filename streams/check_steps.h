#pragma once

#include "check.h"

#include "dpg/dpg_file.h"
#include "dpg/mpeg1_video.h"
#include "dpg/picture_walk.h"
#include "dpg/players.h"
#include "io/file_io.h"
#include "mpeg_audio.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The concerns of the check, one file each, sharing what the check read. For the check itself.
namespace streams::check_steps {

struct report {
    std::vector<finding> findings;

    void add(severity level, std::string code, std::string message, std::vector<finding_number> numbers)
    {
        findings.push_back(finding{level, std::move(code), std::move(message), std::move(numbers)});
    }
};

inline finding_number num(std::string name, std::int64_t value)
{
    return {std::move(name), value};
}
// Reals to a thousandth: enough for seconds and milliseconds, without the noise of binary fractions.
inline finding_number real(std::string name, double value)
{
    return {std::move(name), std::round(value * 1000.0) / 1000.0};
}

// The part of a range that lies inside the file: what can still be read of it.
inline dpg::byte_range readable_part(dpg::byte_range range, std::int64_t file_size)
{
    if (range.offset < 0 || range.size <= 0 || range.offset >= file_size) {
        return {std::clamp<std::int64_t>(range.offset, 0, file_size), 0};
    }
    return {range.offset, std::min(range.size, file_size - range.offset)};
}

// What every concern of the check reads from: the file as opened, the file as it is now, and the
// header's frame rate (0 when its Fps is not positive, so that nothing gets a time).
struct check_context {
    const dpg::dpg_file& file;
    io::input_file& input;
    std::int64_t file_size = 0;
    double fps = 0;

    // Second of display time of a picture; nullopt without a frame rate or past the report's end.
    std::optional<std::size_t> second_of(std::int64_t display_number) const
    {
        if (fps <= 0 || display_number < 0) {
            return std::nullopt;
        }
        const auto second = static_cast<std::int64_t>(std::floor(static_cast<double>(display_number) / fps));
        return second < report_max_seconds ? std::optional(static_cast<std::size_t>(second)) : std::nullopt;
    }
};

inline void add_bytes(std::vector<std::int64_t>& per_second, std::size_t second, std::int64_t bytes)
{
    if (per_second.size() <= second) {
        per_second.resize(second + 1, 0);
    }
    per_second[second] += bytes;
}

struct video_facts {
    bool readable = false;
    // The most bytes a second's pictures take (dpg::pictures_in_a_second in stream order), and the
    // display time in seconds of the first picture of that second.
    std::int64_t largest_second_bytes = 0;
    double largest_second_at = 0;
    std::optional<dpg::sequence_header> sequence;
    bool mpeg2 = false; // a sequence extension follows a sequence header
    std::int64_t pictures = 0;
    std::int64_t b_pictures = 0;
    std::vector<dpg::walked_picture> intra; // stream order, which is also their display order
};

struct audio_facts {
    std::int64_t frames = 0;
    std::optional<audio_frame_header> first;
    std::int64_t other_rate_frames = 0;
    std::int64_t skipped = 0;
    double seconds = 0;
};

// The header's ranges as segments, with what of them lies past the file's end, which bytes two of them
// claim, and which bytes none claims.
void map_segments(const dpg::dpg_file& file, std::int64_t file_size, check_report& result);

// The walk of the video stream that gathers its facts, fed by whoever reads the stream first: the
// fault scan of stream_rules.h as it reads it, else scan_video. Fed from the first sequence header on.
class video_walk {
public:
    video_walk(const check_context& ctx, video_facts& facts, check_report& result)
        : ctx_(ctx), facts_(facts), result_(result)
    {
    }

    // Bytes of the stream at `stream_offset`, which follow those fed before; the first fed start the walk.
    void feed(std::int64_t stream_offset, std::span<const std::uint8_t> bytes);
    // Where the walk began and the stream offset of the next byte it wants; nullopt before any byte.
    std::optional<std::int64_t> start() const { return start_; }
    std::int64_t next() const { return next_; }
    // Forgets what was fed (none of it came from `start`), as if nothing had been.
    void restart();
    void finish();

private:
    // The bytes of the pictures of the last second in stream order, the order the player reads them in.
    void take_into_last_second(const dpg::walked_picture& picture);

    const check_context& ctx_;
    video_facts& facts_;
    check_report& result_;
    std::optional<dpg::picture_walk> walk_;
    std::deque<dpg::walked_picture> last_second_;
    std::int64_t last_second_bytes_ = 0;
    std::optional<std::int64_t> start_;
    std::int64_t next_ = 0;
};

// What of the video stream `walk` has not been fed is read and fed to it; then the findings of its
// sequence header's place.
io::io_status scan_video(const check_context& ctx, dpg::byte_range range, report& out, video_walk& walk,
                         video_facts& facts, check_report& result);
void report_video(const check_context& ctx, dpg::byte_range video, const video_facts& facts, report& out);
// The console player's limits.
void check_console(const check_context& ctx, const video_facts& facts, report& out);
// What the player the file is judged for plays: its versions, and its video bitrate in any second.
void check_player(const check_context& ctx, const video_facts& facts, const dpg::player_profile& player, report& out);

io::io_status scan_audio(io::input_file& input, dpg::byte_range range, audio_facts& facts, check_report& result);
void report_audio(const check_context& ctx, dpg::byte_range audio, const audio_facts& facts, report& out);
// Durations: what users see as sound out of sync.
void check_drift(const check_context& ctx, const video_facts& video, const audio_facts& audio, report& out);

// Every entry must let a player seek to an I picture, and every I picture needs one.
io::io_status check_gop_list(const check_context& ctx, const video_facts& facts, report& out, check_report& result);
// Version 4's thumbnail.
io::io_status check_thumbnail(const check_context& ctx, report& out);

} // namespace streams::check_steps
