/*
 * Builds the English sentences for findings about a DPG file's header, video, audio, GOP list and
 * thumbnail, and for notes on remuxing and on cut copies. The functions keep no state and can be
 * called in any order; they take numbers and flags already worked out elsewhere and return one
 * string. They mostly do not test whether a finding is true, so the caller has to pick the right
 * sentence and pass values that fit it. Numbers pass through the small helpers of the unnamed
 * namespace, which keeps counts, seconds and hexadecimal bytes alike in the messages.
 */
#include "messages.h"

#include "check.h"
#include "collection_scan.h"
#include "player_streams.h"
#include "salvage.h"

#include "dpg/mpeg1_video.h"
#include "dpg/text_forms.h"

#include <cmath>

namespace streams::text {
namespace {

std::string n(std::int64_t value)
{
    return dpg::integer_text(value);
}

// Rounds to thousandths before the text is made: 12.34567 becomes 12346 thousandths and so 12.346.
std::string seconds(double value)
{
    return dpg::real_text(std::round(value * 1000.0) / 1000.0, '.');
}

std::string counted(std::int64_t count, const char* one, const char* many)
{
    return dpg::count_text(count, one, many);
}

// The closing words of a finding about the first of several entries.
std::string in_all(std::int64_t count)
{
    // The leading space lets callers append this straight to their last word, before the full
    // stop.
    return " (" + counted(count, "entry", "entries") + " in all)";
}

// "version \"9\"", or the byte's value when it is no printable character.
std::string version_shown(char version)
{
    // A plain char can be signed, so without the cast a byte of 0xFF could be printed as -1
    // instead of 255. The printable range ends before 0x7F, which is the control character DEL.
    const auto byte = static_cast<unsigned char>(version);
    return byte >= 0x20 && byte < 0x7F ? "version \"" + std::string(1, version) + "\"" : "version byte " + n(byte);
}

// Gives two digits, high half first, so 0x3A becomes "3A" and 0x05 keeps its zero. The masks hold
// both indexes within 0 to 15, and bits above the lowest eight are dropped.
std::string hex_byte(unsigned value)
{
    constexpr char digits[] = "0123456789ABCDEF";
    return {digits[(value >> 4) & 0xFU], digits[value & 0xFU]};
}

// Splits the word into its high and low byte: 0x7C1F becomes "7C1Fh".
std::string hex_word(std::uint16_t value)
{
    return hex_byte(value >> 8U) + hex_byte(value & 0xFFU) + "h";
}

} // namespace

// Rounds to three decimals, so that a rate such as 30000/1001 is shown from 29.97 and not with its
// endless digits.
std::string rate_text(double fps)
{
    return dpg::real_text(std::round(fps * 1000.0) / 1000.0, '.');
}

// A rate of 0 or less stands for a code that names no rate; the code itself is still shown, so the
// reader can see what the stream holds.
std::string code_rate(double fps, int code)
{
    return fps > 0 ? rate_text(fps) + " FPS (frame rate code " + std::to_string(code) + ")"
                   : "no frame rate (frame rate code " + std::to_string(code) + ")";
}

// The two names follow "The" and "the", so they are passed without an article. The overlap itself
// is not tested here.
std::string ranges_overlap(std::string_view first, std::int64_t first_offset, std::int64_t first_size,
                           std::string_view second, std::int64_t second_offset, std::int64_t second_size)
{
    return "The " + std::string(first) + " (offset " + n(first_offset) + ", " + n(first_size) + " bytes) and the " +
           std::string(second) + " (offset " + n(second_offset) + ", " + n(second_size) + " bytes) overlap.";
}

std::string range_in_header(std::string_view range, std::int64_t offset, std::int64_t header_size)
{
    return "The " + std::string(range) + " at offset " + n(offset) + " begins inside the DPG header of " +
           n(header_size) + " bytes.";
}

std::string video_sequence_header_short(std::int64_t offset, std::int64_t bytes, std::int64_t needed)
{
    return "The video stream's sequence header at stream offset " + n(offset) + " is cut short: " + n(bytes) +
           " bytes follow its start code, it needs " + n(needed) + ".";
}

// At least one of the two sizes must be 0: the last case takes the height to be 0 without looking.
// A picture of 0x240 names only the width, one of 0x0 names both fields.
std::string video_picture_size_zero(int width, int height)
{
    const std::string fields = width == 0 && height == 0
                                   ? "its width (horizontal_size) and its height (vertical_size) are"
                               : width == 0 ? "its width (horizontal_size) is"
                                            : "its height (vertical_size) is";
    return "The video stream's sequence header gives a picture of " + n(width) + "x" + n(height) +
           " pixels: " + fields + " 0.";
}

// Gives the same place twice, counted from the start of the video stream and from the start of the
// file.
std::string video_picture_too_large(std::int64_t stream_offset, std::int64_t file_offset, std::int64_t limit)
{
    return "The video stream's picture at stream offset " + n(stream_offset) + " (file offset " + n(file_offset) +
           ") runs on for more than " + n(limit) +
           " bytes without a start code ending it, more than any MPEG-1 "
           "picture can hold.";
}

std::string header_cut_short(std::int64_t file_size, std::int64_t header_size)
{
    return "The file ends after " + n(file_size) + " bytes, inside its DPG header of " + n(header_size) +
           " bytes: the fields past its end were not read.";
}

std::string fps_not_positive(std::int64_t fps)
{
    return "The header's frame rate (Fps " + n(fps) + ") is not positive, so no frame has a time.";
}

std::string video_riff_block(std::int64_t sequence_offset)
{
    return "The video stream begins with an AVI header block; its MPEG-1 sequence header follows at stream offset " +
           n(sequence_offset) + ".";
}

std::string video_no_sequence_header(std::int64_t size)
{
    return "The video stream (" + n(size) + " bytes) holds no MPEG-1 sequence header.";
}

// MPEG-2 opens with the same sequence header start code as MPEG-1, so it is the extension after it
// that tells the two apart.
std::string video_not_mpeg1()
{
    return "The video stream is MPEG-2 video (a sequence extension follows its sequence header); the console "
           "plays MPEG-1 video only.";
}

// Takes the raw character from the header, not a parsed number, because the byte need not be a
// digit at all.
std::string version_unknown(char version)
{
    return "The header's " + version_shown(version) +
           " is none of the DPG versions 0 to 4; it is read as version 0 is, without an extra header.";
}

// The count starts at the first sequence header, so bytes lying before it are not part of it.
std::string video_no_pictures(std::int64_t bytes_from_sequence_header)
{
    return "The video stream holds no picture in the " + n(bytes_from_sequence_header) +
           " bytes from its first sequence header on, so the console plays nothing.";
}

std::string video_data_before_sequence_header(std::int64_t bytes)
{
    return "The video stream has " + n(bytes) + " bytes before its first MPEG-1 sequence header.";
}

std::string video_stream(std::int64_t size, int width, int height, std::int64_t pictures, bool mpeg2)
{
    return std::string(mpeg2 ? "MPEG-2" : "MPEG-1") + " video of " + n(width) + "x" + n(height) + " pixels, " +
           n(pictures) + " pictures in " + n(size) + " bytes.";
}

std::string video_rate_unknown_code(int code, double header_fps)
{
    return "The video stream's frame rate code " + n(code) + " names no frame rate; the header plays it at " +
           rate_text(header_fps) + " FPS.";
}

std::string video_rate_mismatch(double coded_fps, int code, double header_fps)
{
    return "The video stream says " + code_rate(coded_fps, code) + ", but the header plays it at " +
           rate_text(header_fps) + " FPS.";
}

// Agreement means nearest, not equal: MPEG-1 has no rate of 20 FPS, so a header of 20 goes with a
// coded 23.976 (code 1), and the sentence shows both.
std::string video_rate_agrees(double coded_fps, int code, double header_fps)
{
    return "The video stream says " + code_rate(coded_fps, code) + ", the nearest rate MPEG-1 has to the header's " +
           rate_text(header_fps) + " FPS.";
}

// Serves both outcomes, the plain statement and the mismatch; comparing the two counts chooses the
// wording.
std::string video_frames(std::int64_t pictures, std::int64_t frames_total)
{
    return pictures == frames_total
               ? "The video stream holds " + n(pictures) + " pictures, as the header's FramesTotal says."
               : "The video stream holds " + n(pictures) + " pictures, but the header's FramesTotal says " +
                     n(frames_total) + ".";
}

// The flag only adds the closing words. The limits are printed either way, so `within` has to come
// from a test against the same two constants.
std::string console_size(int width, int height, bool within)
{
    const auto limit = " the console plays pictures " + n(console_width) + " pixels wide and up to " +
                       n(console_max_height) + " high.";
    return "The picture is " + n(width) + "x" + n(height) + " pixels;" + (within ? limit : limit + " It is not.");
}

std::string console_rate(double fps, bool within)
{
    return "The header plays the video at " + rate_text(fps) + " FPS; the console plays up to " +
           rate_text(console_max_fps) + " FPS." + (within ? "" : " It is faster.");
}

// A B picture is stored after the later picture it refers to, so with B pictures the order in the
// stream is no longer the order on the screen.
std::string console_b_pictures(std::int64_t b_pictures)
{
    return "The video has " + counted(b_pictures, "B picture", "B pictures") +
           "; the console plays video without them (its decoder and the GOP list take stream order for display "
           "order).";
}

std::string version_not_played(const dpg::player_profile& player, int version)
{
    std::string played;
    // Asks the profile about each single digit, so the list comes out in rising order whatever way
    // the profile stores its versions.
    for (int v = 0; v <= 9; ++v) {
        if (player.plays_version(v)) {
            played += (played.empty() ? "" : ", ") + n(v);
        }
    }
    // Turns the last comma into "and": "0, 1, 2" becomes "0, 1 and 2". A single version has no
    // comma and stays as it is.
    if (const auto last = played.rfind(", "); last != std::string::npos) {
        played.replace(last, 2, " and ");
    }
    return "The file is version " + n(version) + ", not one of the versions for " + std::string(player.name) + ": " +
           played + ".";
}

std::string video_bitrate_above_player(const dpg::player_profile& player, std::int64_t bytes, double from_seconds)
{
    // The bytes are those of one second, so times 8 they are bits per second. Dividing by 100,
    // rounding and dividing by 10 leaves kbit/s with one decimal: 96,040 bytes are 768,320 bits,
    // then 7683 tenths, then 768.3.
    return "The second of video from " + seconds(from_seconds) + " s takes " +
           seconds(std::round(static_cast<double>(bytes) * 8 / 100) / 10) + " kbit/s; " + std::string(player.name) +
           " keeps up with " + n(player.max_video_kbps) + " kbit/s in any second.";
}

std::string console_sample_rate(int sample_rate)
{
    // The constant needs its `streams::` here, because the bare name would mean this function,
    // which hides it.
    return "The audio is at " + n(sample_rate) + " Hz; the console plays Layer II audio at " +
           n(streams::console_sample_rate) + " Hz.";
}

std::string audio_empty()
{
    return "The audio stream is empty.";
}

std::string audio_no_frames(std::int64_t size)
{
    return "The audio stream (" + n(size) +
           " bytes) holds no MPEG audio Layer II frame, though the header's AudioChannels of 0 marks one.";
}

std::string audio_not_mpeg(std::int64_t channels)
{
    return "The header's AudioChannels of " + n(channels) +
           " marks a Moonshell wave audio stream, and it holds no MPEG audio frame; Velmux reads only MPEG audio.";
}

// Any channel count other than 1 is called stereo.
std::string audio_stream(std::int64_t frames, int sample_rate, int channels, int kbps)
{
    return "MPEG audio Layer II: " + n(frames) + " frames at " + n(sample_rate) + " Hz, " +
           (channels == 1 ? "mono" : "stereo") + ", " + n(kbps) + " kbit/s.";
}

std::string audio_bytes_outside_frames(std::int64_t bytes)
{
    return n(bytes) + " bytes of the audio stream belong to no complete MPEG audio frame.";
}

std::string audio_sample_rate(int stream_rate, std::int64_t header_rate)
{
    return stream_rate == header_rate
               ? "The audio frames' sample rate of " + n(stream_rate) + " Hz is the header's AudioSampleRate."
               : "The audio frames' sample rate is " + n(stream_rate) + " Hz, but the header's AudioSampleRate says " +
                     n(header_rate) + " Hz.";
}

// Frames are counted against the first frame's rate, not against the frame before them.
std::string audio_sample_rate_changes(std::int64_t frames, int first_rate)
{
    return n(frames) + " audio frames have a sample rate other than the first frame's " + n(first_rate) + " Hz.";
}

// The header's AudioChannels chooses the wording: 0 is the mark of MPEG audio and not a channel
// count, so the real number is taken from the frames.
std::string audio_channels(int stream_channels, std::int64_t header_channels)
{
    return header_channels == 0
               ? "The audio frames have " + n(stream_channels) + (stream_channels == 1 ? " channel" : " channels") +
                     "; the header's AudioChannels of 0 marks MPEG audio, which carries its own."
               : "The header's AudioChannels of " + n(header_channels) +
                     " marks a Moonshell wave audio stream, but the stream is MPEG audio with " + n(stream_channels) +
                     " channels.";
}

// The sign of `drift_ms` gives the direction and its size the number: -120.4 reads "120 ms
// shorter", and 0 counts as longer. It is not worked out from the two lengths, so the caller must
// pass a drift that matches them.
std::string drift(double audio_seconds, double video_seconds, double drift_ms)
{
    return "The audio lasts " + seconds(audio_seconds) + " s and the video " + seconds(video_seconds) +
           " s: by the end the sound is " + n(std::llround(std::abs(drift_ms))) + " ms " +
           (drift_ms >= 0 ? "longer" : "shorter") + " than the picture.";
}

std::string gop_list(std::int64_t entries, std::int64_t offset, std::int64_t size)
{
    return "The GOP list holds " + counted(entries, "entry", "entries") + " at offset " + n(offset) + " (" + n(size) +
           " bytes).";
}

std::string gop_list_size(std::int64_t size)
{
    return "The GOP list's " + n(size) + " bytes are not a whole number of 8-byte entries.";
}

std::string gop_list_empty(std::int64_t size)
{
    return "The header's GopListSize is " + n(size) +
           ": this version's GOP list names no picture, so the console cannot seek in the file (rebuild makes one).";
}

// Shows frame and offset of both entries, since either number can be the one out of order.
std::string gop_list_not_sorted(std::int64_t entry, std::int64_t frame, std::int64_t offset,
                                std::int64_t previous_frame, std::int64_t previous_offset, std::int64_t count)
{
    return "GOP list entry " + n(entry) + " (frame " + n(frame) + ", offset " + n(offset) +
           ") does not come after the previous entry's frame " + n(previous_frame) + " and offset " +
           n(previous_offset) + ": a player looks up the list in order" + in_all(count) + ".";
}

std::string gop_offset_outside_video(std::int64_t entry, std::int64_t offset, std::int64_t video_size,
                                     std::int64_t count)
{
    return "GOP list entry " + n(entry) + " points to offset " + n(offset) + ", outside the video stream of " +
           n(video_size) + " bytes" + in_all(count) + ".";
}

std::string gop_entry_offset(std::int64_t entry, std::int64_t offset, std::int64_t count)
{
    return "GOP list entry " + n(entry) + " points to video stream offset " + n(offset) +
           ", where no I picture begins (neither its sequence header, its GOP header nor its picture start code): "
           "seeking there starts decoding inside other data" +
           in_all(count) + ".";
}

std::string gop_entry_frame(std::int64_t entry, std::int64_t frame, std::int64_t offset, std::int64_t intra_frame,
                            std::int64_t count)
{
    if (intra_frame >= 0) {
        return "GOP list entry " + n(entry) + " names frame " + n(frame) + ", but the I picture at offset " +
               n(offset) + " is frame " + n(intra_frame) + " in display order: after seeking, the sound is " +
               counted(std::abs(frame - intra_frame), "frame", "frames") + " off the picture" + in_all(count) + ".";
    }
    return "GOP list entry " + n(entry) + " names frame " + n(frame) +
           ", which is no I picture's number in display order" + in_all(count) + ".";
}

std::string gop_list_ends_early(std::int64_t last_frame, std::int64_t frames_total, double fps)
{
    // Divides by `fps` without a test, so this sentence is only for a header with a positive rate.
    // With a last entry at frame 1200 of 1800 and 24 FPS, the times come from 50 s and 75 s, and
    // the distance from 25 s.
    const auto at = [&](std::int64_t frame) { return length_text(static_cast<double>(frame) / fps); };
    return "The GOP list's last entry is frame " + n(last_frame) + " (" + at(last_frame) + ") of " + n(frames_total) +
           " (" + at(frames_total) + "): seeking past it can land up to " + at(frames_total - last_frame) +
           " before the point asked for.";
}

std::string gop_missing_intra(std::int64_t pictures, std::int64_t first_frame, std::int64_t gap_frames, double fps)
{
    // Without a positive rate the gap cannot be a time and is given in frames. At 24 FPS a gap of
    // 48 frames is 2 seconds.
    const auto gap =
        fps > 0 ? seconds(static_cast<double>(gap_frames) / fps) + " s" : counted(gap_frames, "frame", "frames");
    return counted(pictures, "I picture has", "I pictures have") + " no GOP list entry, the first at frame " +
           n(first_frame) + ": seeking can land up to " + gap + " before the point asked for.";
}

std::string thumbnail_tag(std::string_view tag)
{
    // Bytes outside printable ASCII are written as escapes, such as \x01, so that a damaged tag
    // stays readable and puts no control characters into the message.
    std::string shown;
    for (const char c : tag) {
        const auto byte = static_cast<unsigned char>(c);
        shown += byte >= 0x20 && byte < 0x7F ? std::string(1, c) : "\\x" + hex_byte(byte);
    }
    return "The thumbnail's tag is \"" + shown + "\", not \"THM0\".";
}

std::string thumbnail_does_not_fit(std::int64_t offset, std::int64_t size, std::int64_t audio_offset,
                                   std::int64_t file_size, bool into_audio)
{
    // The shared opening ends in a space, as both endings go on in the same sentence. Only one of
    // `audio_offset` and `file_size` is shown, depending on `into_audio`.
    const auto where = "The thumbnail (offset " + n(offset) + ", " + n(size) + " bytes) ";
    return into_audio ? where + "runs into the audio stream at offset " + n(audio_offset) + "."
                      : where + "does not lie within the file of " + n(file_size) + " bytes.";
}

std::string thumbnail_one_colour(std::uint16_t colour, bool black)
{
    return black ? std::string("The thumbnail is all black.")
                 : "The thumbnail is all one colour (" + hex_word(colour) + ").";
}

// Sets the header's rate (`dpg_rate`) against the stream's own (`coded_rate`). Matroska stores
// timestamps of its own, so the header's rate survives there.
std::string mpeg_timing(const remux_result& result)
{
    return "An MPEG file (.mpg) cannot keep this video's timing: the DPG header plays it at " +
           rate_text(result.dpg_rate) + " FPS, but the video stream's own frame rate code says " +
           code_rate(result.coded_rate, result.frame_rate_code) +
           ", and players time an MPEG stream by that code; remux to Matroska (.mkv) instead, which keeps the "
           "header's " +
           rate_text(result.dpg_rate) + " FPS.";
}

// Returns an empty string when there is nothing to note, so the caller has to test for that before
// showing it. The rate is looked up from the code, not taken from `coded_rate`.
std::string remux_rate_note(const remux_result& result)
{
    if (!result.unofficial_rate) {
        return {};
    }
    return "The video's frame rate code " + std::to_string(result.frame_rate_code) + " (" +
           rate_text(dpg::frame_rate_of_code(result.frame_rate_code)) +
           " FPS) is one of the low rates beyond MPEG-1's own; FFmpeg, mpv and mplayer play it at that rate, "
           "players that keep strictly to MPEG-1 may not know it.";
}

// Chooses between three openings: video whole and sound cut, video cut with the full length known,
// and video cut with it unknown. The result has neither a path in front nor a full stop behind, so
// the caller can set it into a longer line.
std::string cut_copy(const salvage_facts& facts)
{
    // In minutes and seconds, a short copy would read "0:00 of 0:06": a time under a minute is given in
    // tenths of a second, never more than is there.
    const auto length_text = [](double seconds) {
        if (seconds >= 60) {
            // The qualifier is needed: inside its own initializer the bare name would mean this
            // lambda, whose type is not yet known.
            return streams::length_text(seconds);
        }
        // Rounds down, so 9.96 s reads as 9.9 and never as 10. The tiny addition makes up for
        // floating-point error: a product of 68.99999999999999 still counts as 69 tenths, not 68.
        return dpg::real_text(std::floor(seconds * 10 + 1e-9) / 10, '.') + " s";
    };
    const auto pictures = [](std::int64_t count) { return dpg::grouped_integer_text(count); };
    // Without a positive rate pictures have no times, so the video lengths are left out below; the
    // sound's length does not depend on this and is still given.
    const bool timed = facts.fps > 0;
    std::string there;
    // With the video whole, the sound is taken to be the cut part without a look at `audio_cut`,
    // so the facts must be those of a copy that is cut somewhere.
    if (!facts.video_cut) {
        there = "all " + pictures(facts.pictures) + " pictures" + (timed ? ", " + length_text(facts.seconds()) : "") +
                ", are in the file, but the sound only up to " + length_text(facts.audio_seconds);
    } else if (facts.pictures_whole) {
        // With `pictures_whole` set and a positive rate, `seconds_whole()` must hold a value too,
        // as it is dereferenced without a test.
        there = pictures(facts.pictures) + " of " + pictures(*facts.pictures_whole) + " pictures" +
                (timed ? ", " + length_text(facts.seconds()) + " of " + length_text(*facts.seconds_whole()) : "") +
                ", are in the file";
    } else {
        // The full length is unknown here, so the header's FramesTotal is quoted only as a number
        // not to be relied on. Noun and verb both follow the count: "1 picture, is" against "2
        // pictures, are".
        const bool one = facts.pictures == 1;
        there = pictures(facts.pictures) + (one ? " picture" : " pictures") +
                (timed ? ", " + length_text(facts.seconds()) : "") + (one ? ", is" : ", are") +
                " in the file (the header's FramesTotal of " + n(facts.frames_total) +
                " does not tell how many the whole copy had)";
    }
    // Only for a cut video, since the first opening already tells how far the sound goes.
    if (facts.video_cut && facts.audio_cut && facts.playable()) {
        there += ", and the sound only up to " + length_text(facts.audio_seconds);
    }
    return there + "; the rest of the copy is missing";
}

} // namespace streams::text
