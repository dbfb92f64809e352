#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// The on-disk records of a DPG file and of the AVI header block at the start of its video stream.
// All integers are little endian and signed unless typed otherwise. Tags are raw bytes, one character
// each, compared case-sensitively and written back unchanged. Each record's `fields` lists every field
// with its offset once; decoding and encoding both walk that list, so a record written back gives the
// bytes it was read from.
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
        f(0, r.Magic);
        f(3, r.Version);
        f(4, r.FramesTotal);
        f(8, r.Fps);
        f(10, r.Reserved);
        f(12, r.AudioSampleRate);
        f(16, r.AudioChannels);
        f(20, r.AudioStreamOffset);
        f(24, r.AudioStreamSize);
        f(28, r.VideoStreamOffset);
        f(32, r.VideoStreamSize);
    }
};

// Version "1": 4 bytes at file offset 36.
struct DPG1_HEADER {
    static constexpr std::size_t size = 4;

    std::int32_t PixelFormat{};

    template <class Self, class F> static void fields(Self& r, F&& f) { f(0, r.PixelFormat); }
};

// Version "2": 12 bytes at file offset 36.
struct DPG2_HEADER {
    static constexpr std::size_t size = 12;

    std::int32_t GopListOffset{};
    std::int32_t GopListSize{};
    std::int32_t PixelFormat{};

    template <class Self, class F> static void fields(Self& r, F&& f)
    {
        f(0, r.GopListOffset);
        f(4, r.GopListSize);
        f(8, r.PixelFormat);
    }
};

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
        f(0, r.RiffTag);
        f(4, r.RiffSize);
        f(8, r.FormType);
        f(12, r.ListTag);
        f(16, r.ListSize);
        f(20, r.ListType);
        f(24, r.ChunkTag);
        f(28, r.ChunkSize);
        f(32, r.MicroSecPerFrame);
        f(36, r.MaxBytesPerSec);
        f(40, r.PaddingGranularity);
        f(44, r.Flags);
        f(48, r.TotalFrames);
        f(52, r.InitialFrames);
        f(56, r.Streams);
        f(60, r.SuggestedBufferSize);
        f(64, r.Width);
        f(68, r.Height);
        f(72, r.ReservedWords);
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
        f(0, r.StreamListSize);
        f(4, r.StreamListType);
        f(8, r.ChunkTag);
        f(12, r.ChunkSize);
        f(16, r.StreamType);
        f(20, r.Handler);
        f(24, r.Flags);
        f(28, r.Priority);
        f(30, r.Language);
        f(32, r.InitialFrames);
        f(34, r.InitialFramesHigh);
        f(36, r.Scale);
        f(40, r.Rate);
        f(44, r.Start);
        f(48, r.Length);
        f(52, r.SuggestedBufferSize);
        f(56, r.Quality);
        f(60, r.SampleSize);
        f(64, r.RectByte0);
        f(65, r.RectByte1);
        f(66, r.RectByte2);
        f(67, r.RectByte3);
    }
};

// Which extra header follows DPG_HEADER: versions "1" and "2" have one of their own, every other
// version none.
enum class extra_header { none, dpg1, dpg2 };
constexpr extra_header extra_header_of(char version)
{
    return version == '1' ? extra_header::dpg1 : version == '2' ? extra_header::dpg2 : extra_header::none;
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
// The largest header a DPG file can have.
constexpr std::size_t largest_dpg_header_size = DPG_HEADER::size + DPG2_HEADER::size;

// Numeric value of a version character; only decimal digits are versions.
constexpr int version_value(char version)
{
    return version >= '0' && version <= '9' ? version - '0' : -1;
}

// The first 160 bytes of the video stream: AVI_MAIN_HEADER followed by AVI_STREAM_HEADER.
constexpr std::size_t video_header_block_size = AVI_MAIN_HEADER::size + AVI_STREAM_HEADER::size;
// Video stream offsets of the stream header's Scale and Rate, which the frame-rate correction sets.
constexpr std::size_t scale_offset = AVI_STREAM_HEADER::stream_offset + 36;
constexpr std::size_t rate_offset = AVI_STREAM_HEADER::stream_offset + 40;

template <class Record> Record decode(std::span<const std::uint8_t, Record::size> bytes);
template <class Record> std::array<std::uint8_t, Record::size> encode(const Record& record);

} // namespace dpg
