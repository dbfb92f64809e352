/*
 * Turns an outcome into a phrase or a whole line of English. The line is put together in layers:
 * the path, the words for the kind, the system's reason if there is one, and last what was kept.
 * The fixed phrases carry no closing full stop, because a reason or a kept clause may be joined on
 * behind them. Which fields are read depends on the kind, so whoever fills an outcome must set the
 * ones its kind names. Nothing is stored between calls.
 */
#include "words.h"

#include "number_texts.h"

namespace outcomes {
namespace {

std::string n(std::int64_t value)
{
    return integer_text(value);
}

// "version \"9\"", or the byte's value when it is no printable character.
std::string version_shown(std::int64_t byte)
{
    // The comparison is made on the full integer before the cast, so only 0x20 to 0x7E is shown as
    // a character. 57 gives version "9", while 10 gives "version byte 10".
    return byte >= 0x20 && byte < 0x7F ? "version \"" + std::string(1, static_cast<char>(byte)) + "\""
                                       : "version byte " + n(byte);
}

// A tag's bytes, each that is no printable character as \xNN.
std::string tag_shown(std::string_view tag)
{
    constexpr char digits[] = "0123456789ABCDEF";
    std::string shown;
    for (const char c : tag) {
        // Where char is signed, a byte from 0x80 up is negative; without this cast it would fail
        // the range test and then index `digits` below its start.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            shown += c;
        } else {
            // The high four bits give the first hex digit and the low four the second, so byte
            // 0xA9 is shown as \xA9.
            shown += {'\\', 'x', digits[byte >> 4], digits[byte & 0xF]};
        }
    }
    return shown;
}

// "another name (a hard link)", "2 other names (hard links)".
std::string other_names(std::int64_t others)
{
    return others == 1 ? "another name (a hard link)" : n(others) + " other names (hard links)";
}

// "owner", "owner and ACL", "owner, group and ACL".
std::string listed(const std::vector<std::string>& items)
{
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The test for the first item has to come before the test for the last: a single item is
        // both, and must get no " and " in front. With three items the separators are none, ", "
        // and " and ". An empty list gives an empty text.
        text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    }
    return text;
}

std::string_view done_as(work what)
{
    // An unsaid work leaves the switch and shares the general word "used" with values outside the
    // enum, so a refusal still reads as a full phrase.
    switch (what) {
    case work::unsaid: break;
    case work::extract: return "extracted";
    case work::remux: return "remuxed";
    case work::rebuild: return "rebuilt";
    case work::mux: return "muxed";
    case work::play: return "played";
    }
    return "used";
}

std::string without_full_stop(std::string sentence)
{
    // Takes off one full stop at most, and leaves a sentence without one as it is. This lets a
    // complete sentence stand in the middle of a line, where "; " and the kept words may follow.
    if (sentence.ends_with('.')) {
        sentence.pop_back();
    }
    return sentence;
}

} // namespace

std::string_view part_name(part which)
{
    // There is no default, so a compiler that checks enum switches can point out a part without a
    // name. The return after the switch serves only values outside the enum.
    switch (which) {
    case part::audio_stream: return "audio stream";
    case part::video_stream: return "video stream";
    case part::video_header: return "video header block";
    case part::gop_list: return "GOP list";
    }
    return "stream";
}

std::string outside_file_sentence(part which, std::int64_t offset, std::int64_t size, std::int64_t file_size)
{
    // A complete sentence, with capital and full stop, so it can also stand alone; happened()
    // removes the full stop before joining it to a refusal.
    return "The " + std::string(part_name(which)) + " at offset " + n(offset) + " with a size of " + n(size) +
           " bytes does not lie within the file of " + n(file_size) + " bytes.";
}

std::string happened(const outcome& o)
{
    // Built ahead of the switch because two kinds begin with it; work::play gives "cannot be
    // played: ".
    const auto refused = "cannot be " + std::string(done_as(o.work)) + ": ";
    // Every kind has its case and there is no default, so a compiler that checks enum switches can
    // report a new kind that lacks words. The last return then covers only values outside the
    // enum.
    switch (o.kind) {
    case kind::cannot_open: return "could not be opened";
    case kind::not_regular_input: return "is not a regular file";
    case kind::cannot_read: return "could not be read";
    case kind::ended_early: return "ended before the stream did";
    case kind::changed_on_disk: return "has changed on disk since it was opened";
    case kind::cannot_create: return "could not be created";
    case kind::folder_missing: return "could not be written: its folder does not exist";
    case kind::cannot_write: return "could not be written";
    case kind::cannot_replace: return "could not be replaced";
    case kind::cannot_lock: return "could not be locked";
    case kind::not_a_folder: return "is not a folder";
    case kind::cannot_measure: return "could not be measured";
    case kind::cannot_flush: return "could not be flushed to the card";
    case kind::not_regular_output: return "is not a regular file, so it cannot be replaced";
    case kind::write_protected: return "is write-protected or belongs to another user, so it was not replaced";
    case kind::existing_kept: return "already exists and was kept as it is";
    case kind::output_is_source: return "is the source, which is never overwritten";
    case kind::cancelled: return "was not written: the work was cancelled";
    case kind::in_use: return "is in use by another command, which has not finished yet";
    // The one patch is the frame-rate correction of an extracted AVI stream.
    case kind::too_short_for_patch: return "is too short to hold the frame rate of a video stream header";
    // The window's words for it (flow::text::not_dpg_prompt), without the blank before them and the full
    // stop after them.
    case kind::not_dpg: return "is not a DPG file: Fileformat not DPG (NDS-MPEG) or invalid File Header";
    case kind::short_header: return "ends inside its DPG header of " + n(o.total) + " bytes";
    case kind::stream_outside_file:
        // `total` is the file's size for this kind. The sentence keeps its capital after the
        // colon, as in "cannot be remuxed: The GOP list at offset ...".
        return refused + without_full_stop(outside_file_sentence(o.part, o.offset, o.size, o.total));
    case kind::refused: return refused + without_full_stop(o.detail);
    case kind::already_dpg:
        return "is a DPG file already, whose sound FFmpeg cannot read; rebuild makes a DPG file anew";
    case kind::no_video_stream: return "has no video stream";
    case kind::media_unreadable:
    case kind::track_missing:
    case kind::ffmpeg_refused:
    // For these kinds `detail` is the whole phrase and is passed on unchanged. It must therefore
    // read well directly after the path and already contain its reason, since reason_words() adds
    // none for them.
    case kind::settings_refused: return o.detail;
    case kind::unknown_container: return "ends in neither .mkv nor .mpg, the two kinds of file the remux writes";
    case kind::ffmpeg_failed: return "could not be written by FFmpeg: " + o.detail;
    case kind::no_thumbnail: return "has no thumbnail (only version 4 files have one)";
    case kind::thumbnail_tag_missing:
        return "ends after " + n(o.total) + " bytes, before the tag of its thumbnail at offset " + n(o.offset);
    case kind::thumbnail_tag_unknown:
        // The tag comes from the file and may hold control bytes, so it goes through tag_shown()
        // before it reaches a terminal or a window.
        return "has the tag \"" + tag_shown(o.detail) +
               "\" before its thumbnail, not \"THM0\", so no thumbnail is known to follow it";
    case kind::thumbnail_cut_short:
        return "ends after " + n(o.total) + " bytes, inside its thumbnail of " + n(o.size) + " bytes at offset " +
               n(o.offset);
    case kind::thumbnail_not_png: return "a thumbnail is written as PNG, so its name ends in .png";
    case kind::not_mpeg1_video: return "is not an MPEG-1 video stream: it does not begin with a sequence header";
    case kind::no_pictures: return "holds no picture in its video stream";
    case kind::not_layer2_audio: return "is not MPEG-1 Layer II audio: it does not begin with a Layer II frame header";
    case kind::not_mpeg1_audio: return "is MPEG-2 Layer II audio at " + n(o.total) + " Hz, not MPEG-1";
    case kind::no_frame_rate:
        return "has no frame rate: the frame_rate_code " + n(o.total) +
               " of its sequence header names none; give --fps";
    case kind::picture_failed: return o.detail;
    case kind::thumbnail_past_end:
        // The two times have different forms: a length of 2.04 seconds reads "0:02.040", while a
        // requested time of 3.5 reads "3.5 s".
        return "lasts " + play_time_text(o.seconds) + ", so the thumbnail's time, " + real_text(o.at, '.') +
               " s, lies past its end";
    case kind::linked_elsewhere: return "has " + other_names(o.total) + ", which would keep the old bytes";
    // Terms of velmux-cli alone, which no window shows.
    case kind::no_video_header:
        return "its video stream does not begin with an AVI header block (\"RIFF\" and 160 bytes), so there is no "
               "header to extract";
    case kind::output_taken: return "its output " + o.other + " is also that of " + o.detail + " in this run";
    case kind::output_is_run_input:
        return "its output " + o.other + " is also an input of this run, and an input is never written";
    case kind::version_not_written:
        return "cannot be written in version " + n(o.total) + ": DPG files are written in version 0, 1, 2 or 4 only";
    case kind::too_large_for_dpg:
        return "cannot be written: the DPG file would be larger than its 32-bit offsets reach (2 GiB)";
    case kind::thumbnail_size_wrong:
        return "cannot be written: a version 4 file needs a thumbnail of " + n(o.size) + " x " + n(o.total) + " pixels";
    case kind::version_unknown:
        // `total` is the byte as read, not a digit's value, whereas `size` is a plain number: 57
        // and 4 give version "9" and "written as version 4".
        return version_shown(o.total) + " is none of the DPG versions 0 to 4; written as version " + n(o.size);
    case kind::warning: return without_full_stop(o.detail);
    case kind::black_thumbnail: return "no picture for the thumbnail (" + o.detail + "); the thumbnail is black";
    case kind::links_keep_old_bytes:
        // The verb has to agree with the count that other_names() words: one name "keeps", two
        // names "keep".
        return "has " + other_names(o.total) + (o.total == 1 ? ", which keeps" : ", which keep") + " the old bytes";
    case kind::attributes_lost:
        return "was rebuilt without its " + listed(o.items) + ", which this file system or user does not allow to keep";
    case kind::salvaged:
        // An empty `other` means the file was rebuilt in place; otherwise it names the file that
        // now holds the part.
        return o.detail + "; " +
               (o.other.empty() ? std::string("it was rebuilt from the part that is there")
                                : o.other + " holds the part that is there");
    case kind::framerate_corrected:
        // The old rate may be fractional and the new one is whole, hence two number forms: "from
        // 23.976 to 24 FPS".
        return "had its frame rate corrected from " + real_text(o.seconds, '.') + " to " + n(o.total) + " FPS";
    }
    return "could not be used";
}

std::string reason_words(const outcome& o)
{
    // Only these kinds show a system reason; one set on another kind is ignored. A new kind that
    // carries a reason must be added here, or its reason stays unseen. An error code of zero means
    // no reason and gives an empty text, so no message for "success" follows a failure.
    switch (o.kind) {
    case kind::cannot_open:
    case kind::cannot_read:
    case kind::cannot_create:
    case kind::cannot_write:
    case kind::cannot_replace:
    case kind::cannot_lock:
    case kind::cannot_measure:
    case kind::cannot_flush: return o.reason ? o.reason.message() : std::string();
    default: return {};
    }
}

std::string what_happened(const outcome& o)
{
    // An empty reason also drops the colon, so the phrase does not end in ": ".
    const auto reason = reason_words(o);
    return reason.empty() ? happened(o) : happened(o) + ": " + reason;
}

std::string_view kept_words(kept what)
{
    // The views point at string literals and so stay valid after the call. An empty one tells
    // words_of() to leave out the separator too.
    switch (what) {
    case kept::unsaid: return {};
    case kept::nothing_written: return "nothing was written";
    case kept::nothing_for_this: return "nothing was written for this one";
    case kept::left_as_it_was: return "it was left as it is";
    case kept::patch_not_applied: return "the extracted file was kept as written, without the frame-rate correction";
    case kept::player_not_started: return "the player was not started";
    }
    return {};
}

std::string words_of(const outcome& o)
{
    auto text = what_happened(o);
    // Inside this if, `kept` is the local text and hides the enum of the same name.
    if (const auto kept = kept_words(o.kept); !kept.empty()) {
        text += "; " + std::string(kept);
    }
    return text;
}

std::string line(const outcome& o)
{
    // A file a.dpg that could not be written, with nothing_written set, gives "a.dpg: could not be
    // written: ", then the system's message, then "; nothing was written". No line break is added,
    // so the caller supplies its own.
    return o.path + ": " + words_of(o);
}

} // namespace outcomes
