/*
 * Builds the outcomes whose fields need more than a kind, path and reason, and decides what is
 * said about the output after a failure. Outcomes are taken by value and handed back changed, so
 * calls can be chained around one another. The sorting of kinds into input faults and other
 * failures is also done here.
 */
#include "outcome.h"

namespace outcomes {

outcome not_written(outcome o)
{
    // A `kept` set earlier wins, so wrapping an outcome twice does no harm. The two excepted kinds
    // already say in their own words that the file was kept or not written.
    if (o.kept == kept::unsaid && o.kind != kind::existing_kept && o.kind != kind::cancelled) {
        o.kept = kept::nothing_written;
    }
    return o;
}

outcome input_refused(outcome o)
{
    // These four come back untouched, including whatever `kept` they carry.
    switch (o.kind) {
    case kind::cannot_open:
    case kind::not_regular_input:
    case kind::not_dpg:
    case kind::short_header: return o;
    default: return not_written(std::move(o));
    }
}

outcome outside_file(std::string path, part which, std::int64_t offset, std::int64_t size, std::int64_t file_size,
                     work refused)
{
    auto o = failure(kind::stream_outside_file, std::move(path));
    o.part = which;
    o.offset = offset;
    o.size = size;
    // `total` carries the file's size here, which the sentence sets against the part's offset and
    // size.
    o.total = file_size;
    o.work = refused;
    return o;
}

outcome refusal(std::string path, work refused, std::string sentence)
{
    auto o = failure(kind::refused, std::move(path));
    o.work = refused;
    o.detail = std::move(sentence);
    return o;
}

outcome output_taken(std::string source, std::string output, std::string first)
{
    auto o = failure(kind::output_taken, std::move(source));
    o.kept = kept::nothing_for_this;
    o.other = std::move(output);
    // `detail` holds the earlier input's path here, not a sentence; the words place it inside
    // their own phrase.
    o.detail = std::move(first);
    return o;
}

bool is_input_fault(kind what)
{
    // A kind that is not listed counts as no input fault, so a new kind describing bad input has
    // to be added here as well as to the enum.
    switch (what) {
    case kind::not_dpg:
    case kind::short_header:
    case kind::stream_outside_file:
    case kind::refused:
    case kind::version_not_written:
    case kind::too_large_for_dpg:
    case kind::thumbnail_size_wrong:
    case kind::no_thumbnail:
    case kind::thumbnail_tag_missing:
    case kind::thumbnail_tag_unknown:
    case kind::thumbnail_cut_short:
    case kind::not_mpeg1_video:
    case kind::no_pictures:
    case kind::not_layer2_audio:
    case kind::not_mpeg1_audio:
    case kind::no_frame_rate:
    case kind::picture_failed:
    case kind::thumbnail_past_end:
    case kind::no_video_header:
    case kind::already_dpg:
    case kind::media_unreadable:
    case kind::no_video_stream:
    case kind::track_missing:
    case kind::ffmpeg_refused: return true;
    default: return false;
    }
}

} // namespace outcomes
