/*
 * Gathers what is wrong with a DPG file into one vector of faults, each with two flags from which
 * remux and rebuild separately pick their first refusal. Faults the header shows come first; the
 * streams are then read, but only where their ranges fit in the file. In the video, the sequence
 * header has to be found before pictures are counted, as the scan starts at its offset. Reading
 * errors travel apart from faults: a set io_status means that reading failed, while a faulty
 * stream is appended to the vector and the function still returns nullopt.
 */
#include "stream_rules.h"

#include "messages.h"
#include "packetizers.h"
#include "remux_sources.h"

#include "dpg/mpeg1_video.h"
#include "dpg/stream_ranges.h"
#include "outcomes/words.h"

#include <algorithm>
#include <array>

namespace streams {
namespace {

finding_number num(std::string name, std::int64_t value)
{
    return {std::move(name), value};
}

// The views point at string literals, so copies stay valid without owning anything. Code and key
// differ for the GOP list: finding codes join words with a hyphen ("gop-list"), number names with
// an underscore ("gop_list").
struct range_words {
    std::string_view name; // in messages
    std::string_view code; // in finding codes
    std::string_view key;  // in number names
};

range_words words_of(dpg::named_range name)
{
    switch (name) {
    case dpg::named_range::audio: return {"audio stream", "audio", "audio"};
    case dpg::named_range::video: return {"video stream", "video", "video"};
    // Leaves the switch for the return below it, which also gives the compiler a value on every
    // path.
    case dpg::named_range::gop_list: break;
    }
    return {"GOP list", "gop-list", "gop_list"};
}

// One fault per range for every way it lies outside the file; the remux reads only the streams.
void add_range_faults(const dpg::dpg_file& file, std::vector<file_fault>& faults)
{
    // Names already reported as outside the file. One range can be listed for more than one
    // reason, such as a negative offset and a negative size, and still adds a single fault.
    std::vector<dpg::named_range> outside;
    for (const auto& problem : dpg::range_problems(file)) {
        const auto words = words_of(problem.name);
        const auto& range = problem.range;
        switch (problem.fault) {
        case dpg::range_fault::negative_offset:
        case dpg::range_fault::negative_size:
        case dpg::range_fault::past_end:
            if (std::find(outside.begin(), outside.end(), problem.name) == outside.end()) {
                outside.push_back(problem.name);
                // The fault is built from the range itself and not from the kind of problem, so it
                // reads the same whichever reason was listed first.
                faults.push_back(range_outside_fault(problem.name, range, file.file_size));
            }
            break;
        // The header's size depends on its Version, so the same offset may lie inside one header
        // and behind another. The remux goes on in spite of this fault; rebuild goes on only when
        // the range is the GOP list's, which it does not take over.
        case dpg::range_fault::in_header: {
            const auto header = static_cast<std::int64_t>(dpg::dpg_header_size(file.header.Version));
            faults.push_back({std::string(words.code) + "-range-in-header",
                              text::range_in_header(words.name, range.offset, header),
                              {num("offset", range.offset), num("size", range.size), num("header_size", header)},
                              false,
                              problem.name == dpg::named_range::gop_list});
            break;
        }
        // Rebuild mends an overlap as soon as either side is the GOP list, since the list is
        // written anew elsewhere. Audio overlapping video stays unmended, with a code such as
        // "audio-video-overlap" and numbers such as "audio_offset" and "video_offset".
        case dpg::range_fault::overlap: {
            const auto other = words_of(problem.other);
            const std::string key(words.key);
            const std::string other_key(other.key);
            faults.push_back(
                {std::string(words.code) + "-" + std::string(other.code) + "-overlap",
                 text::ranges_overlap(words.name, range.offset, range.size, other.name, problem.other_range.offset,
                                      problem.other_range.size),
                 {num(key + "_offset", range.offset), num(key + "_size", range.size),
                  num(other_key + "_offset", problem.other_range.offset),
                  num(other_key + "_size", problem.other_range.size)},
                 false,
                 problem.name == dpg::named_range::gop_list || problem.other == dpg::named_range::gop_list});
            break;
        }
        }
    }
}

} // namespace

file_fault range_outside_fault(dpg::named_range name, dpg::byte_range range, std::int64_t file_size)
{
    const auto words = words_of(name);
    // A stream outside the file stops the remux; the GOP list does not, as the remux never reads
    // it.
    const bool stream = name != dpg::named_range::gop_list;
    // Rebuild writes the GOP list anew; a stream whose range runs on past the file's end is taken for a
    // copy cut short, of which rebuild keeps what is there, or says that nothing is.
    const bool cut = range.offset >= 0 && range.size > 0;
    // Whether the range really lies outside is the caller's to settle; here only the flags are
    // chosen. In a file of 4000 bytes, video at 1000 with size 5000 is a cut copy: it stops the
    // remux and rebuild mends it. With offset -1 it stops both. A GOP list with either range stops
    // neither.
    return {std::string(words.code) + "-range-outside-file",
            outcomes::outside_file_sentence(name == dpg::named_range::audio   ? outcomes::part::audio_stream
                                            : name == dpg::named_range::video ? outcomes::part::video_stream
                                                                              : outcomes::part::gop_list,
                                            range.offset, range.size, file_size),
            {num("offset", range.offset), num("size", range.size), num("file_size", file_size)},
            stream,
            !stream || cut};
}

file_fault mpeg2_video_fault(std::int64_t sequence_offset)
{
    // The false is stops_remux, and mended_by_rebuild keeps its default of false, so
    // first_remux_refusal passes over this fault while first_rebuild_refusal returns it.
    return {"video-not-mpeg1", text::video_not_mpeg1(), {num("sequence_header_offset", sequence_offset)}, false};
}

// Appends to the faults and never clears them. An empty `found` without a failure means either
// that a fault was added or that the search ended before the stream did, so a caller with a short
// search has to handle a missing header itself.
io::io_status find_sequence_header_faults(io::input_file& input, dpg::byte_range range, std::int64_t search,
                                          std::vector<file_fault>& faults, std::optional<found_sequence_header>& found)
{
    found.reset();
    const auto searched = std::min(search, range.size);
    std::optional<std::int64_t> start;
    if (auto failure = locate_sequence_header(input, range.offset, searched, start)) {
        return failure;
    }
    if (!start) {
        // Only a search of the whole stream proves that there is no header. After 1000 of 5000
        // bytes without one, nothing is reported and `found` stays empty.
        if (searched == range.size) {
            faults.push_back({"video-no-sequence-header",
                              text::video_no_sequence_header(range.size),
                              {num("video_size", range.size)}});
        }
        return std::nullopt;
    }
    // With room for the start code and the first byte of an extension right after the header.
    std::array<std::uint8_t, 4 + 8 + 2 * 64 + 5> bytes{};
    // Stops at the end of the stream, so that bytes of the file behind it are not taken for header
    // fields. With a stream of 100 bytes and the start code at 40, 60 are read instead of the full
    // 145.
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(range.size - *start, std::ssize(bytes)));
    std::size_t got = 0;
    if (auto failure = input.read_at(range.offset + *start, std::span(bytes).first(want), got)) {
        return failure;
    }
    // Skips the four bytes of the start code. The min matters when fewer were read: subspan(4) on
    // three bytes would be out of range, while this gives an empty span.
    const auto fields = std::span<const std::uint8_t>(bytes).first(got).subspan(std::min<std::size_t>(got, 4));
    // The length varies because an MPEG-1 sequence header has 8 bytes after its start code and
    // then up to two optional matrices of 64 bytes. Where no length can be told, 8 is reported as
    // the number needed.
    const auto length = dpg::sequence_header_length(fields);
    if (!length || *length > fields.size()) {
        const auto needed = static_cast<std::int64_t>(length.value_or(8));
        faults.push_back(
            {"video-sequence-header-short",
             text::video_sequence_header_short(*start, std::ssize(fields), needed),
             {num("sequence_header_offset", *start), num("bytes", std::ssize(fields)), num("bytes_needed", needed)}});
        return std::nullopt;
    }
    // Reached only with a whole header in `fields`, which the dereferences below rely on.
    const auto sequence = dpg::parse_sequence_header(fields);
    if (sequence->width == 0 || sequence->height == 0) {
        faults.push_back({"video-picture-size-zero",
                          text::video_picture_size_zero(sequence->width, sequence->height),
                          {num("width", sequence->width), num("height", sequence->height)}});
    }
    // The subspan is in range because the length was checked against fields.size(); it is empty
    // when the stream ends with the header.
    if (dpg::begins_sequence_extension(fields.subspan(*length))) {
        faults.push_back(mpeg2_video_fault(*start));
    }
    // Set even after a zero picture size or an MPEG-2 extension was reported, so the caller can go
    // on to scan the pictures and report their faults too.
    found = found_sequence_header{*start, *sequence};
    return std::nullopt;
}

// The sequence header: present, whole, with a picture size; then every picture within the bound.
io::io_status video_stream_faults(io::input_file& input, dpg::byte_range range, bool read_pictures,
                                  std::vector<file_fault>& faults, const video_bytes_viewer& view)
{
    std::optional<found_sequence_header> sequence;
    // Searching the full range makes a missing header a fault in every case, so the return on an
    // empty `sequence` below loses nothing.
    if (auto failure = find_sequence_header_faults(input, range, range.size, faults, sequence)) {
        return failure;
    }
    if (!sequence) {
        return std::nullopt;
    }
    const auto start = std::optional<std::int64_t>(sequence->offset);

    if (!read_pictures) {
        return std::nullopt;
    }
    // The remux's own packet source, so that what it would refuse is exactly what is reported.
    range_reader reader(input, range.offset + *start, range.size - *start);
    if (view) {
        // The reader counts from the sequence header, the viewer from the start of the stream.
        // With the header at 12, the reader's first chunk at 0 is shown as 12. This is set before
        // the first packet is asked for, so that no chunk goes by unseen.
        reader.show_chunks_to(
            [&](std::int64_t position, std::span<const std::uint8_t> chunk) { view(*start + position, chunk); });
    }
    video_source pictures(reader);
    timed_packet packet;
    // The packets themselves are dropped and one is reused throughout; what counts is the picture
    // count and the oversized position that the source holds afterwards.
    for (bool got_packet = true; got_packet;) {
        if (auto failure = pictures.next(packet, got_packet)) {
            return failure;
        }
    }
    // A source that stopped at a picture larger than any leaves the rest for the viewer.
    for (std::span<const std::uint8_t> chunk; view;) {
        // Reading is enough here, as the reader passes each chunk to the viewer itself. An empty
        // chunk marks the end.
        if (auto failure = reader.next(chunk)) {
            return failure;
        }
        if (chunk.empty()) {
            break;
        }
    }
    // An oversized first picture may leave the count at zero, yet there is a picture, so only the
    // size fault is reported then.
    if (!pictures.oversized_at() && pictures.pictures() == 0) {
        faults.push_back({"video-no-pictures",
                          text::video_no_pictures(range.size - *start),
                          {num("sequence_header_offset", *start), num("video_size", range.size)}});
    }
    if (const auto oversized = pictures.oversized_at()) {
        // Two bases are added in turn. With the sequence header at 12, the large picture 500 after
        // it and the stream at 2000 of the file, the stream offset is 512 and the file offset
        // 2512.
        faults.push_back(picture_too_large_fault(*start + *oversized, range.offset));
    }
    return std::nullopt;
}

file_fault picture_too_large_fault(std::int64_t stream_offset, std::int64_t stream_start)
{
    const auto limit = static_cast<std::int64_t>(dpg::max_picture_bytes);
    const auto file_offset = stream_start + stream_offset;
    return {"video-picture-too-large",
            text::video_picture_too_large(stream_offset, file_offset, limit),
            {num("stream_offset", stream_offset), num("file_offset", file_offset), num("max_picture_bytes", limit)}};
}

io::io_status first_audio_frame(io::input_file& input, dpg::byte_range range, std::optional<audio_frame_header>& first)
{
    range_reader reader(input, range.offset, range.size, std::size_t{1} << 16);
    audio_packetizer frames(reader);
    std::vector<std::uint8_t> frame;
    audio_frame_header header;
    bool got = false;
    if (auto failure = frames.next(frame, header, got)) {
        return failure;
    }
    // Assigned in both cases, so a value the caller left in `first` does not survive a stream
    // without frames.
    first = got ? std::optional(header) : std::nullopt;
    return std::nullopt;
}

namespace {

io::io_status add_audio_faults(io::input_file& input, const dpg::DPG_HEADER& header, dpg::byte_range range,
                               std::vector<file_fault>& faults)
{
    std::optional<audio_frame_header> first;
    if (auto failure = first_audio_frame(input, range, first)) {
        return failure;
    }
    if (!first) {
        const std::vector<finding_number> numbers{num("audio_size", range.size),
                                                  num("header_channels", header.AudioChannels)};
        // The header's channel field only chooses the code and the sentence. Both faults carry the
        // same numbers and the default flags, so either one stops remux and rebuild alike.
        if (header.AudioChannels == 0) {
            faults.push_back({"audio-no-mpeg-frames", text::audio_no_frames(range.size), numbers});
        } else {
            faults.push_back({"audio-not-mpeg", text::audio_not_mpeg(header.AudioChannels), numbers});
        }
    }
    return std::nullopt;
}

} // namespace

// The order of the checks counts, because the refusal functions return the first match: a cut
// header is told before bad ranges, and those before the frame rate.
std::vector<file_fault> header_faults(const dpg::dpg_file& file)
{
    std::vector<file_fault> faults;
    if (file.header_cut_short) {
        const auto header = static_cast<std::int64_t>(dpg::dpg_header_size(file.header.Version));
        faults.push_back({"header-cut-short",
                          text::header_cut_short(file.file_size, header),
                          {num("file_size", file.file_size), num("header_size", header)},
                          false});
    }
    add_range_faults(file, faults);
    // Zero and negative rates both count. The remux refuses such a file, while rebuild goes on.
    if (file.header.Fps <= 0) {
        // Rebuild takes the video stream's own rate instead.
        faults.push_back({"header-fps-not-positive",
                          text::fps_not_positive(file.header.Fps),
                          {num("fps_field", file.header.Fps)},
                          true,
                          true});
    }
    return faults;
}

io::io_status find_faults(const dpg::dpg_file& file, io::input_file& input, std::vector<file_fault>& faults,
                          bool pictures, const video_bytes_viewer& view)
{
    // Replaces whatever the caller's vector held; the stream checks below then append. After a
    // failed read it keeps the faults found so far.
    faults = header_faults(file);
    const auto fits = [&](dpg::byte_range range) { return io::range_fits(range.offset, range.size, input.size()); };
    const auto video = dpg::stream_range(file.header, dpg::stream_kind::video);
    // A range that does not fit is skipped without a word here, since header_faults has dealt with
    // the ranges. An empty video range that fits is still looked at, and ends as a missing
    // sequence header.
    if (fits(video)) {
        if (auto failure = video_stream_faults(input, video, pictures, faults, view)) {
            return failure;
        }
    }
    const auto audio = dpg::stream_range(file.header, dpg::stream_kind::audio);
    // An empty audio range is a file without sound, not a fault.
    if (fits(audio) && audio.size > 0) {
        if (auto failure = add_audio_faults(input, file.header, audio, faults)) {
            return failure;
        }
    }
    return std::nullopt;
}

// The pointer refers to an element of the caller's vector, so it is valid only until that vector
// is changed or destroyed.
const file_fault* first_remux_refusal(const std::vector<file_fault>& faults)
{
    const auto found = std::find_if(faults.begin(), faults.end(), [](const auto& f) { return f.stops_remux; });
    return found == faults.end() ? nullptr : &*found;
}

// Not the reverse of the remux's test. Given a bad frame rate followed by MPEG-2 video, the remux
// is refused for the rate and rebuild for the MPEG-2 video. A fault that leaves the flag at its
// default stops rebuild.
const file_fault* first_rebuild_refusal(const std::vector<file_fault>& faults)
{
    const auto found = std::find_if(faults.begin(), faults.end(), [](const auto& f) { return !f.mended_by_rebuild; });
    return found == faults.end() ? nullptr : &*found;
}

void add_fault_findings(std::vector<finding>& findings, const std::vector<file_fault>& faults)
{
    for (const auto& fault : faults) {
        // The severity is error even for a fault that stops neither remux nor rebuild.
        findings.push_back(finding{severity::error, fault.code, fault.message, fault.numbers, fault.mended_by_rebuild});
    }
}

bool rebuild_writes_anew(std::string_view code)
{
    // FramesTotal from the pictures, AudioSampleRate and AudioChannels from the audio frames, the GOP
    // list from the walk, a known version, and a thumbnail under its tag (taken from the video when the
    // file's own cannot be read).
    static constexpr std::array<std::string_view, 13> codes{"video-frames-vs-header",   "audio-sample-rate-vs-header",
                                                            "audio-channels-vs-header", "header-version-unknown",
                                                            "gop-list-empty",           "gop-list-size",
                                                            "gop-list-not-sorted",      "gop-list-offset-outside-video",
                                                            "gop-list-entry-offset",    "gop-list-entry-frame",
                                                            "gop-list-missing-intra",   "thumbnail-tag",
                                                            "thumbnail-does-not-fit"};
    // Codes are compared whole, so renaming one in the check without changing it here turns the
    // answer to false. The array's size has to match its entries: a spare slot would be an empty
    // view and match an empty code.
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

} // namespace streams
