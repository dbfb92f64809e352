#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// The on-disk records of a DPG file and of the AVI header block at the start of its video stream.
// All integers are little endian and signed unless typed otherwise. Tags are raw bytes, one character
// each, compared case-sensitively and written back unchanged. Each record's `fields` lists every field
// with its offset and name once; decoding, encoding and the JSON of velmux-cli all walk that list, so a
// record written back gives the bytes it was read from.
namespace dpg {

using tag3 = std::array<char, 3>;
using tag4 = std::array<char, 4>;

// 36 bytes at file offset 0.
struct DPG_HEADER {
    static constexpr std::size_t size = 36;

    tag3 Magic{};
    char Version{};
    std::int32_t FramesTotal{};
    std::int16_t Fps{}; // frames per second times 256
    std::uint16_t Reserved{};
    std::int32_t AudioSampleRate{};
    std::int32_t AudioChannels{}; // 0 marks an MPEG Layer-2 audio stream
    std::int32_t AudioStreamOffset{};
    std::int32_t AudioStreamSize{};
    std::int32_t VideoStreamOffset{};
    std::int32_t VideoStreamSize{};

    template <class Self, class F> static void fields(Self& r, F&& f)
    {
        f(0, "Magic", r.Magic);
        f(3, "Version", r.Version);
        f(4, "FramesTotal", r.FramesTotal);
        f(8, "Fps", r.Fps);
        f(10, "Reserved", r.Reserved);
        f(12, "AudioSampleRate", r.AudioSampleRate);
        f(16, "AudioChannels", r.AudioChannels);
        f(20, "AudioStreamOffset", r.AudioStreamOffset);
        f(24, "AudioStreamSize", r.AudioStreamSize);
        f(28, "VideoStreamOffset", r.VideoStreamOffset);
        f(32, "VideoStreamSize", r.VideoStreamSize);
    }
};

// Version "1": 4 bytes at file offset 36.
struct DPG1_HEADER {
    static constexpr std::size_t size = 4;

    std::int32_t PixelFormat{};

    template <class Self, class F> static void fields(Self& r, F&& f) { f(0, "PixelFormat", r.PixelFormat); }
};

// Version "2": 12 bytes at file offset 36.
struct DPG2_HEADER {
    static constexpr std::size_t size = 12;

    std::int32_t GopListOffset{};
    std::int32_t GopListSize{};
    std::int32_t PixelFormat{};

    template <class Self, class F> static void fields(Self& r, F&& f)
    {
        f(0, "GopListOffset", r.GopListOffset);
        f(4, "GopListSize", r.GopListSize);
        f(8, "PixelFormat", r.PixelFormat);
    }
};

// The PixelFormat the converters write.
inline constexpr std::int32_t written_pixel_format = 3;

// Video stream offsets 0 to 91. The fifth reserved word is already the tag of the following stream
// list: the record boundary is not the chunk boundary.
struct AVI_MAIN_HEADER {
    static constexpr std::size_t size = 92;

    tag4 RiffTag{};
    std::int32_t RiffSize{};
    tag4 FormType{};
    tag4 ListTag{};
    std::int32_t ListSize{};
    tag4 ListType{};
    tag4 ChunkTag{};
    std::int32_t ChunkSize{};
    std::int32_t MicroSecPerFrame{};
    std::int32_t MaxBytesPerSec{};
    std::int32_t PaddingGranularity{};
    std::int32_t Flags{};
    std::int32_t TotalFrames{};
    std::int32_t InitialFrames{};
    std::int32_t Streams{};
    std::int32_t SuggestedBufferSize{};
    std::int32_t Width{};
    std::int32_t Height{};
    std::array<std::int32_t, 5> ReservedWords{};

    template <class Self, class F> static void fields(Self& r, F&& f)
    {
        f(0, "RiffTag", r.RiffTag);
        f(4, "RiffSize", r.RiffSize);
        f(8, "FormType", r.FormType);
        f(12, "ListTag", r.ListTag);
        f(16, "ListSize", r.ListSize);
        f(20, "ListType", r.ListType);
        f(24, "ChunkTag", r.ChunkTag);
        f(28, "ChunkSize", r.ChunkSize);
        f(32, "MicroSecPerFrame", r.MicroSecPerFrame);
        f(36, "MaxBytesPerSec", r.MaxBytesPerSec);
        f(40, "PaddingGranularity", r.PaddingGranularity);
        f(44, "Flags", r.Flags);
        f(48, "TotalFrames", r.TotalFrames);
        f(52, "InitialFrames", r.InitialFrames);
        f(56, "Streams", r.Streams);
        f(60, "SuggestedBufferSize", r.SuggestedBufferSize);
        f(64, "Width", r.Width);
        f(68, "Height", r.Height);
        f(72, "ReservedWords", r.ReservedWords);
    }
};

// Video stream offsets 92 to 159. It starts inside the stream list's header (its size held as four
// characters, its type as a number); from ChunkTag on every field lies where the AVI format puts it,
// so Rate's low byte is video stream offset 132.
struct AVI_STREAM_HEADER {
    static constexpr std::size_t size = 68;
    static constexpr std::size_t stream_offset = AVI_MAIN_HEADER::size;

    tag4 StreamListSize{};
    std::int32_t StreamListType{};
    tag4 ChunkTag{};
    std::int32_t ChunkSize{};
    tag4 StreamType{};
    tag4 Handler{};
    std::int32_t Flags{};
    std::int16_t Priority{};
    std::int16_t Language{};
    std::int16_t InitialFrames{};
    std::array<std::uint8_t, 2> InitialFramesHigh{};
    std::int32_t Scale{};
    std::int32_t Rate{};
    std::int32_t Start{};
    std::int32_t Length{};
    std::int32_t SuggestedBufferSize{};
    std::int32_t Quality{};
    std::int32_t SampleSize{};
    std::uint8_t RectByte0{};
    std::uint8_t RectByte1{};
    std::uint8_t RectByte2{};
    std::uint8_t RectByte3{};

    template <class Self, class F> static void fields(Self& r, F&& f)
    {
        f(0, "StreamListSize", r.StreamListSize);
        f(4, "StreamListType", r.StreamListType);
        f(8, "ChunkTag", r.ChunkTag);
        f(12, "ChunkSize", r.ChunkSize);
        f(16, "StreamType", r.StreamType);
        f(20, "Handler", r.Handler);
        f(24, "Flags", r.Flags);
        f(28, "Priority", r.Priority);
        f(30, "Language", r.Language);
        f(32, "InitialFrames", r.InitialFrames);
        f(34, "InitialFramesHigh", r.InitialFramesHigh);
        f(36, "Scale", r.Scale);
        f(40, "Rate", r.Rate);
        f(44, "Start", r.Start);
        f(48, "Length", r.Length);
        f(52, "SuggestedBufferSize", r.SuggestedBufferSize);
        f(56, "Quality", r.Quality);
        f(60, "SampleSize", r.SampleSize);
        f(64, "RectByte0", r.RectByte0);
        f(65, "RectByte1", r.RectByte1);
        f(66, "RectByte2", r.RectByte2);
        f(67, "RectByte3", r.RectByte3);
    }
};

// Version "4": at file offset 48, after the version 2 extra header, the tag of the thumbnail that
// follows it ("THM0"). The thumbnail is 256x192 pixels, each a 16-bit little-endian word: bit 15 set,
// blue in bits 10 to 14, green in 5 to 9, red in 0 to 4.
struct DPG4_THUMBNAIL_HEADER {
    static constexpr std::size_t size = 4;

    tag4 ThumbnailTag{};

    template <class Self, class F> static void fields(Self& r, F&& f) { f(0, "ThumbnailTag", r.ThumbnailTag); }
};
inline constexpr tag4 thumbnail_tag{'T', 'H', 'M', '0'};
inline constexpr int thumbnail_width = 256;
inline constexpr int thumbnail_height = 192;
inline constexpr std::size_t thumbnail_size = std::size_t{thumbnail_width} * thumbnail_height * 2;

// Which extra header follows DPG_HEADER: versions "1" and "2" have one of their own, "3" and "4" that of
// version "2", every other version none.
enum class extra_header { none, dpg1, dpg2 };
constexpr extra_header extra_header_of(char version)
{
    switch (version) {
    case '1': return extra_header::dpg1;
    case '2':
    case '3':
    case '4': return extra_header::dpg2;
    default: return extra_header::none;
    }
}
constexpr std::size_t extra_header_size(char version)
{
    switch (extra_header_of(version)) {
    case extra_header::dpg1: return DPG1_HEADER::size;
    case extra_header::dpg2: return DPG2_HEADER::size;
    case extra_header::none: break;
    }
    return 0;
}
// Version "4" alone carries a thumbnail, right after its tag.
constexpr bool has_thumbnail(char version)
{
    return version == '4';
}
// Every header byte before the first byte a stream may use: 36, 40, 48 or, with the thumbnail's tag, 52.
constexpr std::size_t dpg_header_size(char version)
{
    return DPG_HEADER::size + extra_header_size(version) + (has_thumbnail(version) ? DPG4_THUMBNAIL_HEADER::size : 0);
}
// What each version puts between DPG_HEADER and the audio stream, as the converters write it.
// Version 3 has version 2's layout: nothing is known that tells the two apart, so it is read, never written.
struct version_layout {
    bool writable = false;                     // a version Velmux writes: 0, 1, 2 and 4
    bool gop_list = false;                     // GopListOffset and GopListSize, and the list after the video stream
    bool thumbnail = false;                    // the tag "THM0" and thumbnail_size bytes after the extra header
    std::size_t data_start = DPG_HEADER::size; // where the audio stream starts
};
constexpr version_layout layout_of(int version)
{
    if (version < 0 || version > 9) {
        return {};
    }
    const char c = static_cast<char>('0' + version);
    if (extra_header_of(c) == extra_header::none && version != 0) {
        return {};
    }
    return {version != 3, extra_header_of(c) == extra_header::dpg2, has_thumbnail(c),
            dpg_header_size(c) + (has_thumbnail(c) ? thumbnail_size : 0)};
}
// The largest header a DPG file can have.
constexpr std::size_t largest_dpg_header_size = dpg_header_size('4');

// Numeric value of a version character; only decimal digits are versions.
constexpr int version_value(char version)
{
    return version >= '0' && version <= '9' ? version - '0' : -1;
}
// "0" to "4": the versions whose layout is known. Any other is read as version "0" is, without an extra
// header.
constexpr bool is_known_version(char version)
{
    return version == '0' || extra_header_of(version) != extra_header::none;
}

// The first 160 bytes of the video stream: AVI_MAIN_HEADER followed by AVI_STREAM_HEADER.
constexpr std::size_t video_header_block_size = AVI_MAIN_HEADER::size + AVI_STREAM_HEADER::size;
// Video stream offsets of the stream header's Scale and Rate, which the frame-rate correction sets.
constexpr std::size_t scale_offset = AVI_STREAM_HEADER::stream_offset + 36;
constexpr std::size_t rate_offset = AVI_STREAM_HEADER::stream_offset + 40;

template <class Record> Record decode(std::span<const std::uint8_t, Record::size> bytes);
template <class Record> std::array<std::uint8_t, Record::size> encode(const Record& record);

} // namespace dpg
