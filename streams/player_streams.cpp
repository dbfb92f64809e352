/*
 * Opens a DPG file for playing: finds its streams, decides where seeks may start and words the
 * notes on what is cut or what the console cannot do. Opening checks the header's ranges, shortens
 * streams that run past the file's end and reads the GOP list. Where the list is unusable or the
 * number of pictures is unknown, it starts a background scan. The position and entry lookups then
 * choose between the list and that scan, so their answers can change while it runs. Typed play
 * positions are parsed here too.
 */
#include "player_streams.h"

#include "check_steps.h"
#include "streams/messages.h"

#include "dpg/picture_walk.h"
#include "dpg/text_forms.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace streams {

// fps_field counts frames a second in 256ths: 6144 is 24 FPS, so 2.5 seconds gives frame 60.
std::int64_t player_streams::frame_at(double seconds) const
{
    // A hair over the exact product, so that the time a picture is shown at names that picture.
    const auto frame = static_cast<std::int64_t>(std::floor(seconds * fps_field / 256.0 + 1e-9));
    // While a scan is still counting, the upper bound is the last picture found so far, or 0
    // before the first.
    return std::clamp<std::int64_t>(frame, 0, last_frame());
}

std::optional<dpg::gop_entry> player_streams::entry_for(std::int64_t frame) const
{
    // A scan may also run just to count the pictures of a file whose list is usable; the list then
    // still answers.
    if (scan && !console_can_seek) {
        return scan->entry_for(frame);
    }
    const auto after =
        std::upper_bound(entries.begin(), entries.end(), frame,
                         [](std::int64_t target, const dpg::gop_entry& entry) { return target < entry.frame; });
    // open_player_streams puts an entry for frame 0 first, so for the streams it returns only a
    // negative frame gets the default entry.
    return after == entries.begin() ? dpg::gop_entry{} : *std::prev(after);
}

std::int64_t player_streams::pictures() const
{
    // The header's count wins when there is one. Otherwise this is the scan's count, which grows
    // until the scan has finished.
    return frames_total > 0 ? frames_total : scan ? scan->pictures() : 0;
}

std::int64_t player_streams::last_frame() const
{
    return std::max<std::int64_t>(pictures() - 1, 0);
}

// Takes "#120" as a frame number, "1:05.5" as minutes and seconds, here 65.5, and "65.5" as plain
// seconds.
std::optional<play_position> parse_play_position(std::string_view text)
{
    const auto number = [](std::string_view digits, bool fraction) -> std::optional<double> {
        // The limit of 12 characters keeps the value far within the range of stod and, for a frame
        // number, of int64_t.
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
        // Refuses "5." and ".5", and also a lone ".", for which stod would throw.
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
    // Splits at the last colon; "1:02:03" fails because the part before it, "1:02", is no plain
    // number.
    const auto colon = text.rfind(':');
    if (colon != std::string_view::npos) {
        const auto minutes = number(text.substr(0, colon), false);
        const auto rest = number(text.substr(colon + 1), true);
        // Seconds need at least two digits before any point and must stay below 60, so "1:5",
        // "1:5.5" and "1:60" are refused. Minutes have no such bound: "90:00" is 5400 seconds.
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

bool usable_gop_entry(const dpg::gop_entry* previous, const dpg::gop_entry& entry, std::int64_t video_size)
{
    if (entry.frame < 0 || entry.offset < 0 || entry.offset >= video_size) {
        return false;
    }
    // Both values must grow strictly, since the lookups search by frame and a later frame has to
    // lie further on in the stream. The first entry has nothing to follow.
    return previous == nullptr || (entry.frame > previous->frame && entry.offset > previous->offset);
}

bool usable_gop_list(const std::vector<dpg::gop_entry>& entries, std::int64_t video_size)
{
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!usable_gop_entry(i > 0 ? &entries[i - 1] : nullptr, entries[i], video_size)) {
            return false;
        }
    }
    // An empty list breaks no rule but offers nowhere to seek, so it does not count as usable.
    return !entries.empty();
}

namespace {

// "1,234 of the video stream's 5,678 bytes"
std::string part_in_file(std::string_view stream, dpg::byte_range present, std::int64_t size)
{
    return dpg::integer_text(present.size) + " of the " + std::string(stream) + "'s " + dpg::integer_text(size) +
           " bytes";
}

// The usable entries of the file's GOP list, read in pieces: none when an entry breaks the order or lies
// outside the video stream. Entries for pictures that are not there (past the header's count, or past
// where a cut stream ends) are never sought, and the list is read no further than they begin.
io::io_status read_usable_entries(io::input_file& input, dpg::byte_range list, const player_streams& streams,
                                  bool video_cut, std::vector<dpg::gop_entry>& entries)
{
    // Reading stops early in two cases that only this flag tells apart: entries past the pictures
    // that are there, which keep the list found so far, and a bad entry, which discards it all.
    bool usable = true;
    auto failure = dpg::read_gop_list(input, list, [&](std::span<const dpg::gop_entry> piece) {
        for (const auto& entry : piece) {
            const auto* previous = entries.empty() ? nullptr : &entries.back();
            // With 4320 pictures, an entry for frame 4320 ends the reading. In a cut stream an
            // entry past the end does so only if its order is right: INT64_MAX lifts the bound on
            // its offset, and one out of order falls through to the check below.
            if ((streams.frames_total > 0 && entry.frame >= streams.frames_total) ||
                (video_cut && entry.offset >= streams.video.size && usable_gop_entry(previous, entry, INT64_MAX))) {
                return false;
            }
            if (!usable_gop_entry(previous, entry, streams.video.size)) {
                usable = false;
                return false;
            }
            entries.push_back(entry);
        }
        return true;
    });
    // Part of a list is not kept after a failure or a bad entry, as an empty one is what tells the
    // caller that the list cannot be used.
    if (failure || !usable) {
        entries.clear();
    }
    return failure;
}

// The console plays MPEG-1 only; FFmpeg's decoder shows MPEG-2 too. The picture walk tells it by the
// sequence extension that follows an MPEG-2 sequence header, from the stream's first bytes.
io::io_status find_video_note(io::input_file& input, dpg::byte_range video, std::string& note)
{
    // At most 64 KB, or the whole stream when it is smaller, so that opening a large file stays
    // quick.
    std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min<std::int64_t>(video.size, 64 << 10)));
    std::size_t got = 0;
    if (auto failure = input.read_at(video.offset, head, got)) {
        return failure;
    }
    dpg::picture_walk walk([](const dpg::walked_picture&) {});
    // finish() is not needed, since only the sequence extension matters here and no picture has to
    // be completed.
    walk.feed(std::span(head).first(got));
    if (walk.sequence_extension()) {
        note = "its video stream is MPEG-2 (a sequence extension follows its sequence header), which the "
               "console cannot play: it plays MPEG-1 only";
    }
    return std::nullopt;
}

} // namespace

// The steps build on each other: the ranges are shortened first, then the picture count is
// settled, and only then is the GOP list read, because its entries are judged against both.
// Failures come back without streams; a cut file or an unusable list only adds a note.
player_open_result open_player_streams(const std::string& path, io::copy_observer scan_observer,
                                       const std::optional<io::file_identity>& opened_as)
{
    // One open for the header and the list; the decoder and the scan open the file again, and refuse it
    // when it is no longer this one.
    io::input_file input;
    if (auto failure = input.open(path)) {
        return {std::nullopt, failure};
    }
    const auto opened = dpg::open_dpg(input);
    if (!opened.file) {
        return {std::nullopt, opened.failure};
    }
    const auto& file = *opened.file;
    if (!io::is_opened_file(file.identity, opened_as)) {
        return {std::nullopt, outcomes::failure(outcomes::kind::changed_on_disk, path)};
    }
    player_streams streams;
    streams.path = path;
    streams.identity = file.identity;
    const auto audio = dpg::stream_range(file.header, dpg::stream_kind::audio);
    const auto video = dpg::stream_range(file.header, dpg::stream_kind::video);
    // A stream that only runs on past the file's end is a cut copy, which plays what is there.
    for (const auto& [part, range] :
         {std::pair{outcomes::part::video_stream, video}, std::pair{outcomes::part::audio_stream, audio}}) {
        // Video that begins at or past the file's end leaves nothing to show and is refused. Audio
        // in that place is not refused here, and neither is an empty video stream.
        const bool nothing_there =
            part == outcomes::part::video_stream && range.size > 0 && range.offset >= file.file_size;
        if (range.offset < 0 || range.size < 0 || nothing_there) {
            return {std::nullopt,
                    outcomes::outside_file(path, part, range.offset, range.size, file.file_size, outcomes::work::play)};
        }
    }
    // A cut copy plays up to where it ends.
    streams.audio = check_steps::readable_part(audio, file.file_size);
    streams.video = check_steps::readable_part(video, file.file_size);
    // The header's range is kept beside the shortened one, as the difference between their sizes
    // is what shows the cut.
    const bool video_cut = streams.video.size < video.size;
    std::vector<std::string> missing;
    if (video_cut) {
        missing.push_back(part_in_file("video stream", streams.video, video.size));
    }
    if (streams.audio.size < audio.size) {
        missing.push_back(part_in_file("audio stream", streams.audio, audio.size));
    }
    if (!missing.empty()) {
        streams.cut_note = "the file is cut: " + missing.front() +
                           (missing.size() > 1 ? " and " + missing.back() : "") + " are in it; it plays up to where " +
                           (missing.size() > 1 ? "they end" : "that ends");
    }
    streams.fps_field = file.header.Fps;
    // The header's count includes pictures a cut copy has lost, so it is dropped; 0 makes
    // pictures() ask the scan, which is started below for that reason. A negative count is treated
    // the same way.
    streams.frames_total = video_cut ? 0 : std::max<std::int64_t>(file.header.FramesTotal, 0);
    streams.sample_rate = file.header.AudioSampleRate;
    if (streams.fps_field <= 0) {
        return {std::nullopt, outcomes::refusal(path, outcomes::work::play, text::fps_not_positive(streams.fps_field))};
    }
    if (auto failure = find_video_note(input, streams.video, streams.video_note)) {
        return {std::nullopt, failure};
    }
    const auto list = dpg::gop_list_range(file);
    // A missing list and one outside the file both leave the entries empty, but they are kept
    // apart for the wording of the note below.
    const bool list_in_file = list && io::range_fits(list->offset, list->size, file.file_size);
    if (list_in_file && list->size > 0) {
        if (auto failure = read_usable_entries(input, *list, streams, video_cut, streams.entries)) {
            return {std::nullopt, failure};
        }
    }
    // Must be settled before the entry for frame 0 is added below, which would make every list
    // look usable.
    streams.console_can_seek = !streams.entries.empty();
    if (!streams.console_can_seek && !list) {
        streams.seek_note = "the file has no GOP list (version " + std::string(1, file.header.Version) +
                            "): the console cannot seek in it";
    } else if (!streams.console_can_seek && !list_in_file) {
        streams.seek_note = "its GOP list does not lie within the file: the console cannot seek in it";
    } else if (!streams.console_can_seek) {
        streams.seek_note =
            "its GOP list is empty, out of order or names places outside its video stream: the console cannot "
            "seek in it";
    }
    // The scan either stands in for the list or supplies the missing number of pictures. It is
    // held by pointer because its mutex and thread cannot move with the streams returned.
    if (!streams.console_can_seek || streams.frames_total == 0) {
        streams.scan =
            std::make_shared<seek_scan>(path, file.identity, streams.video, video_cut, std::move(scan_observer));
    }
    // A list that begins at frame 12 would otherwise leave frames 0 to 11 without an entry at or
    // before them.
    if (streams.entries.empty() || streams.entries.front().frame != 0) {
        // Decoding can always start at the stream's first byte.
        streams.entries.insert(streams.entries.begin(), dpg::gop_entry{0, 0});
    }
    return {std::move(streams), {}};
}

} // namespace streams
