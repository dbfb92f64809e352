/*
 * Turns header fields into display texts, without reading a file or checking the values.
 * header_texts fills one struct from the header common to all versions, using the small text
 * functions above it, while additional_header_rows lists the fields of the extra header that the
 * version has.
 */
#include "header_texts.h"

#include "text_forms.h"

namespace dpg {

std::string version_text(char version)
{
    std::string text(1, version);
    // Version "0" stands alone as "0"; other versions get the fraction text after their character.
    if (version_value(version) != 0) {
        text += text::version_fraction;
    }
    return text;
}

std::string fps_text(std::int16_t fps, char decimal_separator)
{
    return real_text(dpg_frames_per_second(fps), decimal_separator) + std::string(text::fps_suffix);
}

std::string audio_format_text(std::int32_t audio_channels)
{
    // The channel count doubles as the mark of the audio format: 0 means MPEG layer 2, and any
    // other value, such as 2, the wave format.
    return std::string(audio_channels == 0 ? text::mpeg_layer2_audio : text::moonshell_wave_audio);
}

std::string video_format_text(video_format format)
{
    switch (format) {
    case video_format::riff_avi: return std::string(text::riff_avi_video);
    case video_format::mpeg1: return std::string(text::mpeg1_video);
    // Leaves the switch for the common return, which also serves a value outside the enumeration.
    case video_format::unknown: break;
    }
    return std::string(text::unknown_video);
}

dpg_header_texts header_texts(const DPG_HEADER& header, char decimal_separator)
{
    // AudioChannels is used twice, as the format's name and as a plain number, so the two texts
    // have to come from the same field.
    return {
        .version = version_text(header.Version),
        .frames_total = integer_text(header.FramesTotal),
        .fps = fps_text(header.Fps, decimal_separator),
        .audio_format = audio_format_text(header.AudioChannels),
        .audio_sample_rate = integer_text(header.AudioSampleRate),
        .audio_channels = integer_text(header.AudioChannels),
        .audio_stream_offset = offset_text(header.AudioStreamOffset),
        .audio_stream_size = size_text(header.AudioStreamSize, size_text_end::blank),
        .video_stream_offset = offset_text(header.VideoStreamOffset),
        .video_stream_size = size_text(header.VideoStreamSize, size_text_end::blank),
    };
}

std::vector<additional_header_row> additional_header_rows(char version, const DPG1_HEADER& dpg1,
                                                          const DPG2_HEADER& dpg2)
{
    // The version alone picks the record, and the other one is not looked at, so callers may pass
    // a default one for it. A version without an extra header gives no rows. For version "4" three
    // rows appear even if the file ended before that record, showing whatever dpg2 the caller
    // passed.
    switch (extra_header_of(version)) {
    case extra_header::dpg1: return {{std::string(text::dpg1_pixel_format_caption), integer_text(dpg1.PixelFormat)}};
    case extra_header::dpg2:
        return {
            {std::string(text::gop_list_offset_caption), integer_text(dpg2.GopListOffset)},
            {std::string(text::gop_list_size_caption), integer_text(dpg2.GopListSize)},
            {std::string(text::dpg2_pixel_format_caption), integer_text(dpg2.PixelFormat)},
        };
    case extra_header::none: break;
    }
    return {};
}

} // namespace dpg
