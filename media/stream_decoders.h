#pragma once

#include "av_handles.h"
#include "streams/packetizers.h"
#include "streams/range_reader.h"

#include "dpg/gop_list.h"
#include "dpg/picture_walk.h"
#include "io/file_io.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVCodecParserContext;
struct AVFrame;

// libavcodec's MPEG-1 video and Layer II decoders fed straight from a DPG file's byte ranges through
// their parsers: no demuxer, no remux, no temporary file. Each decodes on the thread that calls it.
namespace media {

struct parser_closer {
    void operator()(AVCodecParserContext* parser) const;
};
using parser_handle = std::unique_ptr<AVCodecParserContext, parser_closer>;

// A decoded picture in its own planes, 4:2:0, each row exactly as wide as the plane.
struct player_picture {
    std::int64_t number = 0; // display order, from 0
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> y; // width x height
    std::vector<std::uint8_t> u; // (width + 1) / 2 x (height + 1) / 2
    std::vector<std::uint8_t> v;
    bool damaged = false; // the decoder concealed errors in it
};

// Samples of the audio stream, interleaved signed 16-bit.
struct player_audio {
    std::int64_t first_sample = 0; // the number of the first sample from the stream's start
    int channels = 0;
    int sample_rate = 0;
    std::vector<std::int16_t> samples;
};

// What the two decoders share: a libavcodec decoder started afresh at an offset of its stream's range,
// the range read from there in pieces, and packets sent with their time stamps.
class packet_decoder {
public:
    packet_decoder(io::input_file& file, dpg::byte_range range);
    ~packet_decoder();

    // False, with problem() saying "the `name` decoder could not be started", when it cannot be opened.
    bool start(int codec_id, const char* name, std::int64_t offset);
    // The next piece of the range, empty at its end; false once reading failed (problem() says why).
    bool read(std::span<const std::uint8_t>& piece);
    // The range from the start's offset on; valid until the next start().
    streams::range_reader& reader() { return *reader_; }
    // Sends one packet, or the end of the stream when it is empty, and hands each frame that comes
    // out to `take` (which need not unref it). Returns 0, or libavcodec's code when it refused the
    // packet, whose frames are then lost.
    template <typename Take> int decode(std::span<const std::uint8_t> packet, std::int64_t pts, Take&& take)
    {
        const int sent = send(packet, pts);
        while (receive()) {
            take(*frame_);
            unref();
        }
        return sent;
    }
    AVCodecContext* codec() const { return decoder_.get(); }
    // The last problem since start(), and the first, which caused what followed it.
    const std::string& problem() const { return problem_; }
    const std::string& first_problem() const { return first_problem_; }
    void set_problem(std::string problem);

private:
    int send(std::span<const std::uint8_t> packet, std::int64_t pts);
    bool receive();
    void unref();

    io::input_file& file_;
    dpg::byte_range range_;
    codec_handle decoder_;
    packet_handle packet_;
    frame_handle frame_;
    std::unique_ptr<streams::range_reader> reader_;
    std::string problem_;
    std::string first_problem_;
};

// Pictures of the video stream in display order from a starting point of the GOP list on. Its packets
// are the remux's, cut where the picture walk bounds the pictures, and a picture's display number is
// the walk's; a picture larger than any MPEG-1 picture can be ends the pictures, as the check and the
// remux refuse it.
class video_stream_decoder {
public:
    video_stream_decoder(io::input_file& file, dpg::byte_range range);
    ~video_stream_decoder();

    // Decoding starts afresh at the entry's offset; pictures shown before the entry's own are skipped
    // (an open GOP's leading B pictures, which need the GOP before).
    void start(const dpg::gop_entry& entry);
    // The next picture; nothing at the end of the stream, once reading failed or a picture was too
    // large (`problem` then says why), or when `give_up` says so between two packets.
    std::optional<player_picture> next(const std::function<bool()>& give_up = {});
    // The last thing that went wrong, as a line without the path: a picture the decoder refused or
    // found errors in, a read that failed, a picture too large.
    const std::string& problem() const { return core_.problem(); }
    const std::string& first_problem() const { return core_.first_problem(); }

private:
    bool feed();
    void decode(std::span<const std::uint8_t> packet, std::int64_t number);

    packet_decoder core_;
    dpg::byte_range range_;
    std::optional<streams::video_packetizer> packets_;
    std::vector<std::uint8_t> packet_;
    std::int64_t start_offset_ = 0;
    std::int64_t first_shown_ = 0;
    std::optional<std::int64_t> numbers_from_; // the walk's display number 0, in the file's numbers
    std::deque<player_picture> ready_;
    bool packets_ended_ = false;
    bool flushed_ = false;
    bool ended_ = false;
};

// Where each Layer II frame of the audio stream starts, so that a time finds its frame.
struct audio_frame_index {
    std::vector<std::int64_t> offsets; // stream offsets; frame k holds samples 1152 k on
    int sample_rate = 0;
    int channels = 0;
};
io::io_status index_audio_frames(io::input_file& file, dpg::byte_range range, audio_frame_index& index);

// Samples of the audio stream from any sample on.
class audio_stream_decoder {
public:
    audio_stream_decoder(io::input_file& file, dpg::byte_range range);
    ~audio_stream_decoder();

    // Decoding starts at the frame that holds `sample`; the samples before it are dropped.
    void start(const audio_frame_index& index, std::int64_t sample);
    std::optional<player_audio> next();
    const std::string& problem() const { return core_.problem(); }

private:
    void take(const AVFrame& frame);

    packet_decoder core_;
    parser_handle parser_;
    std::span<const std::uint8_t> pending_;
    std::deque<player_audio> ready_;
    std::int64_t next_sample_ = 0;
    std::int64_t drop_ = 0;
    bool ended_ = false;
};

} // namespace media
