#include "player_streams.h"

#include "streams/messages.h"

#include "outcomes/outcome.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace streams {

std::int64_t player_streams::frame_at(double seconds) const
{
    // A hair over the exact product, so that the time a picture is shown at names that picture.
    const auto frame = static_cast<std::int64_t>(std::floor(seconds * fps_field / 256.0 + 1e-9));
    return std::clamp<std::int64_t>(frame, 0, std::max<std::int64_t>(frames_total - 1, 0));
}

std::optional<dpg::gop_entry> player_streams::entry_for(std::int64_t frame) const
{
    if (scan) {
        return scan->entry_for(frame);
    }
    dpg::gop_entry found{};
    for (const auto& entry : entries) {
        if (entry.frame > frame) {
            break;
        }
        found = entry;
    }
    return found;
}

std::int64_t player_streams::last_frame() const
{
    const auto pictures = frames_total > 0 ? frames_total : scan ? scan->pictures() : 0;
    return std::max<std::int64_t>(pictures - 1, 0);
}

std::optional<play_position> parse_play_position(std::string_view text)
{
    const auto number = [](std::string_view digits, bool fraction) -> std::optional<double> {
        if (digits.empty() || digits.size() > 12) {
            return std::nullopt;
        }
        bool point = false;
        for (const char c : digits) {
            if (c == '.' && fraction && !point) {
                point = true;
            } else if (c < '0' || c > '9') {
                return std::nullopt;
            }
        }
        if (digits.front() == '.' || digits.back() == '.') {
            return std::nullopt;
        }
        return std::stod(std::string(digits));
    };
    if (!text.empty() && text.front() == '#') {
        const auto frame = number(text.substr(1), false);
        if (!frame) {
            return std::nullopt;
        }
        return play_position{0, static_cast<std::int64_t>(*frame)};
    }
    double seconds = 0;
    const auto colon = text.rfind(':');
    if (colon != std::string_view::npos) {
        const auto minutes = number(text.substr(0, colon), false);
        const auto rest = number(text.substr(colon + 1), true);
        if (!minutes || !rest || *rest >= 60 || text.substr(colon + 1).find('.') == 1 ||
            (text.size() - colon - 1 < 2)) {
            return std::nullopt;
        }
        seconds = *minutes * 60 + *rest;
    } else {
        const auto plain = number(text, true);
        if (!plain) {
            return std::nullopt;
        }
        seconds = *plain;
    }
    return play_position{seconds, std::nullopt};
}

bool usable_gop_list(const std::vector<dpg::gop_entry>& entries, std::int64_t video_size)
{
    if (entries.empty()) {
        return false;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        if (entry.frame < 0 || entry.offset < 0 || entry.offset >= video_size) {
            return false;
        }
        if (i > 0 && (entry.frame <= entries[i - 1].frame || entry.offset <= entries[i - 1].offset)) {
            return false;
        }
    }
    return true;
}

player_open_result open_player_streams(const std::string& path, io::copy_observer scan_observer)
{
    const auto opened = dpg::open_dpg(path);
    if (!opened.file) {
        return {std::nullopt, opened.failure};
    }
    const auto& file = *opened.file;
    player_streams streams;
    streams.path = path;
    streams.audio = dpg::stream_range(file.header, dpg::stream_kind::audio);
    streams.video = dpg::stream_range(file.header, dpg::stream_kind::video);
    streams.fps_field = file.header.Fps;
    streams.frames_total = file.header.FramesTotal;
    streams.sample_rate = file.header.AudioSampleRate;
    for (const auto& [part, range] : {std::pair{outcomes::part::video_stream, streams.video},
                                      std::pair{outcomes::part::audio_stream, streams.audio}}) {
        if (!io::range_fits(range.offset, range.size, file.file_size)) {
            return {std::nullopt,
                    outcomes::outside_file(path, part, range.offset, range.size, file.file_size, outcomes::work::play)};
        }
    }
    if (streams.fps_field <= 0) {
        return {std::nullopt, outcomes::refusal(path, outcomes::work::play, text::fps_not_positive(streams.fps_field))};
    }
    io::input_file input;
    if (auto failure = input.open(path)) {
        return {std::nullopt, failure};
    }
    const auto list = dpg::gop_list_range(file);
    if (list && list->size > 0 && io::range_fits(list->offset, list->size, file.file_size)) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(list->size));
        std::size_t got = 0;
        if (auto failure = input.read_at(list->offset, bytes, got)) {
            return {std::nullopt, failure};
        }
        bytes.resize(got);
        streams.entries = dpg::decode_gop_list(bytes);
    }
    streams.console_can_seek = usable_gop_list(streams.entries, streams.video.size);
    if (!streams.console_can_seek) {
        streams.seek_note = !list ? "the file has no GOP list (version " + std::string(1, file.header.Version) +
                                        "): the console cannot seek in it"
                                  : "its GOP list is empty or does not fit its video stream: the console cannot "
                                    "seek in it";
        streams.entries.clear();
        streams.scan = std::make_shared<seek_scan>(path, streams.video, std::move(scan_observer));
    }
    if (streams.entries.empty() || streams.entries.front().frame != 0) {
        // Decoding can always start at the stream's first byte.
        streams.entries.insert(streams.entries.begin(), dpg::gop_entry{0, 0});
    }
    return {std::move(streams), {}};
}

} // namespace streams
