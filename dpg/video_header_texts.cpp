/*
 * Turns the decoded AVI header records into the label texts of the details window.
 * describe_video_header sends numbers through integer_text or size_text, and the stream's type,
 * handler and rate through helpers that know their special cases. Nothing is validated: negative
 * or implausible numbers are shown as they stand.
 */
#include "video_header_texts.h"

#include "header_texts.h"
#include "text_forms.h"

#include <string_view>

namespace dpg {

namespace {

constexpr std::string_view video_stream_type = "vids";
constexpr std::string_view mpeg1_handler = "mpg1";

std::string tag_text(const tag4& tag)
{
    // A tag has no terminator, so the text is built from both ends of the array and has four
    // characters, zero bytes included.
    return std::string(tag.begin(), tag.end());
}

// Byte-wise and ASCII only: tags are raw bytes, so a byte above 127 is no letter of any locale.
std::string unknown_tag_text(const tag4& tag)
{
    std::string upper = tag_text(tag);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return std::string(text::unknown_tag_start) + upper + std::string(text::unknown_tag_end);
}

} // namespace

std::string stream_type_text(const tag4& stream_type)
{
    // The comparison is case-sensitive, so the tag VIDS is not recognised and reads "? (VIDS)".
    return tag_text(stream_type) == video_stream_type ? std::string(text::video_stream_type_text)
                                                      : unknown_tag_text(stream_type);
}

std::string stream_format_text(const tag4& handler)
{
    return tag_text(handler) == mpeg1_handler ? std::string(text::mpeg1_handler_text) : unknown_tag_text(handler);
}

std::string frame_rate_text(std::int32_t rate, std::int32_t scale)
{
    // In 64 bits the one 32-bit overflow, the smallest Rate over a Scale of -1, has its true quotient.
    if (scale == 0) {
        // Integer division by zero is undefined, so this case must leave before the quotient
        // below.
        return std::string(text::no_quotient) + std::string(text::fps_suffix);
    }
    // A Rate of 30000 over a Scale of 1001 gives 29, as the fraction is dropped.
    return integer_text(std::int64_t{rate} / std::int64_t{scale}) + std::string(text::fps_suffix);
}

video_header_texts describe_video_header(const AVI_MAIN_HEADER& main, const AVI_STREAM_HEADER& stream)
{
    video_header_texts t;
    // The form type is shown raw, without the "? (...)" form that unknown stream tags get.
    t.video_format = tag_text(main.FormType);
    t.file_size = size_text(main.RiffSize, size_text_end::none);
    t.microseconds_per_frame = integer_text(main.MicroSecPerFrame);
    t.mbps = integer_text(main.MaxBytesPerSec);
    t.total_frames = integer_text(main.TotalFrames);
    t.ifr = integer_text(main.InitialFrames);
    t.s = integer_text(main.Streams);
    t.sbs = integer_text(main.SuggestedBufferSize);
    t.w = integer_text(main.Width);
    t.h = integer_text(main.Height);
    t.str_st = stream_type_text(stream.StreamType);
    t.str_sf = stream_format_text(stream.Handler);
    t.str_lang = integer_text(stream.Language);
    t.str_ifr = integer_text(stream.InitialFrames);
    t.str_s = integer_text(stream.Scale);
    t.str_r = integer_text(stream.Rate);
    t.str_sd = integer_text(stream.Start);
    t.str_len = integer_text(stream.Length);
    t.str_sbs = integer_text(stream.SuggestedBufferSize);
    t.str_q = integer_text(stream.Quality);
    t.str_ss = integer_text(stream.SampleSize);
    // Comes from the stream header's Rate and Scale, not from the main header's MicroSecPerFrame,
    // so the two labels can disagree.
    t.str_fr = frame_rate_text(stream.Rate, stream.Scale);
    return t;
}

} // namespace dpg
