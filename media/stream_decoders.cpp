/*
 * Decodes a file's MPEG-1 video and MPEG audio on demand, into planar pictures and interleaved
 * 16-bit samples. Both stream decoders work through a packet_decoder, which holds the codec, its
 * packet and frame, and a reader over one byte range. start() must come first and may be called
 * again to jump elsewhere; next() then feeds the codec until something is queued in `ready_` or
 * the stream ends. Damaged or refused data is noted as a problem text while decoding goes on.
 * Starting the audio at a given sample relies on the frame offsets that index_audio_frames()
 * collects.
 */
#include "stream_decoders.h"

#include "av_error.h"
#include "outcomes/words.h"

#include "streams/mpeg_audio.h"
#include "streams/stream_rules.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/samplefmt.h>
}

namespace media {

void parser_closer::operator()(AVCodecParserContext* parser) const
{
    av_parser_close(parser);
}

namespace {

// Null when FFmpeg lacks the decoder, cannot allocate its context or cannot open it; start()
// reports the three alike.
codec_handle open_codec(AVCodecID id)
{
    const AVCodec* codec = avcodec_find_decoder(id);
    codec_handle context(codec != nullptr ? avcodec_alloc_context3(codec) : nullptr);
    if (!context) {
        return nullptr;
    }
    // One thread: frame threads would hold pictures back, and a picture of the console's size needs no more.
    context->thread_count = 1;
    if (avcodec_open2(context.get(), codec, nullptr) < 0) {
        return nullptr;
    }
    return context;
}

// Packs the rows together, dropping the padding FFmpeg leaves after each: with a width of 256 and
// a stride of 320, row 2 is read from byte 640 and stored at byte 512.
void copy_plane(std::vector<std::uint8_t>& plane, const std::uint8_t* data, int stride, int width, int height)
{
    plane.resize(static_cast<std::size_t>(width) * height);
    for (int row = 0; row < height; ++row) {
        std::memcpy(plane.data() + static_cast<std::size_t>(row) * width,
                    data + static_cast<std::ptrdiff_t>(row) * stride, static_cast<std::size_t>(width));
    }
}

std::string read_problem(const outcomes::outcome& failure)
{
    return "the file " + outcomes::what_happened(failure);
}

} // namespace

// Either allocation may come back null; start() checks both before anything uses them.
packet_decoder::packet_decoder(io::input_file& file, dpg::byte_range range)
    : file_(file), range_(range), packet_(av_packet_alloc()), frame_(av_frame_alloc())
{
}

packet_decoder::~packet_decoder() = default;

// Keeps the first problem since start() beside the latest one, as later errors may only follow
// from the first.
void packet_decoder::set_problem(std::string problem)
{
    if (first_problem_.empty()) {
        first_problem_ = problem;
    }
    problem_ = std::move(problem);
}

// Opens a new decoder each time, so no reference picture or half-decoded frame survives a jump.
bool packet_decoder::start(int codec_id, const char* name, std::int64_t offset)
{
    decoder_ = open_codec(static_cast<AVCodecID>(codec_id));
    problem_.clear();
    first_problem_.clear();
    // Dropped before the checks, so that read() fails after a start that failed instead of going
    // on from the old place.
    reader_.reset();
    if (!decoder_ || !packet_ || !frame_) {
        set_problem(std::string("the ") + name + " decoder could not be started");
        return false;
    }
    // The offset counts from the start of the range. In a range of 500 bytes at 1000, an offset of
    // 600 becomes 500 and leaves an empty reader at 1500.
    offset = std::clamp<std::int64_t>(offset, 0, range_.size);
    reader_ = std::make_unique<streams::range_reader>(file_, range_.offset + offset, range_.size - offset,
                                                      std::size_t{64} << 10);
    return true;
}

// False is a failure or a missing reader; true with an empty piece is the end of the range.
bool packet_decoder::read(std::span<const std::uint8_t>& piece)
{
    piece = {};
    if (!reader_) {
        return false;
    }
    if (auto failure = reader_->next(piece)) {
        set_problem(read_problem(*failure));
        return false;
    }
    return true;
}

// Empty bytes mean the end of the stream and make the decoder give up the frames it still holds.
// Repeating that is harmless: FFmpeg's end-of-file answer is returned as 0.
int packet_decoder::send(std::span<const std::uint8_t> bytes, std::int64_t pts)
{
    if (!decoder_) {
        return AVERROR(EINVAL);
    }
    if (bytes.empty()) {
        const int flushed = avcodec_send_packet(decoder_.get(), nullptr);
        return flushed == AVERROR_EOF ? 0 : flushed; // flushed before
    }
    packet_->data = const_cast<std::uint8_t*>(bytes.data()); // read only by the decoder
    packet_->size = static_cast<int>(bytes.size());
    packet_->pts = pts;
    return avcodec_send_packet(decoder_.get(), packet_.get());
}

// False covers a decoder that wants more input, one that is drained and one that failed; the three
// are not told apart here.
bool packet_decoder::receive()
{
    return decoder_ && avcodec_receive_frame(decoder_.get(), frame_.get()) == 0;
}

void packet_decoder::unref()
{
    av_frame_unref(frame_.get());
}

video_stream_decoder::video_stream_decoder(io::input_file& file, dpg::byte_range range)
    : core_(file, range), range_(range)
{
}

video_stream_decoder::~video_stream_decoder() = default;

void video_stream_decoder::start(const dpg::gop_entry& entry)
{
    ready_.clear();
    packets_.reset(); // before the reader it reads from goes
    // Decoding may have to begin with pictures shown before this one; decode() drops those with a
    // lower number.
    first_shown_ = entry.frame;
    start_offset_ = std::clamp<std::int64_t>(entry.offset, 0, range_.size);
    numbers_from_.reset();
    packets_ended_ = false;
    flushed_ = false;
    ended_ = !core_.start(AV_CODEC_ID_MPEG1VIDEO, "MPEG-1 video", start_offset_);
    if (!ended_) {
        packets_.emplace(core_.reader());
    }
}

// Nothing comes back either at the end of the stream or when `give_up` says so. Giving up does not
// end the stream: it is asked between steps, so a later call goes on where this one stopped. One
// step may queue no picture, because the decoder holds pictures back for reordering.
std::optional<player_picture> video_stream_decoder::next(const std::function<bool()>& give_up)
{
    while (ready_.empty() && !ended_) {
        if (give_up && give_up()) {
            return std::nullopt;
        }
        ended_ = !feed();
    }
    if (ready_.empty()) {
        return std::nullopt;
    }
    auto picture = std::move(ready_.front());
    ready_.pop_front();
    return picture;
}

// One more step: a whole picture to the decoder, or the end of the stream; false once the stream is spent.
bool video_stream_decoder::feed()
{
    if (!packets_ended_) {
        bool got = false;
        if (auto failure = packets_->next(packet_, got)) {
            core_.set_problem(read_problem(*failure));
            return false;
        }
        if (got) {
            const auto& picture = packets_->picture();
            // Fixed once, by the first packet. If the entry names picture 120 and that packet has
            // display number 2, counting starts from 118; pictures 0 and 1 of the walk become 118
            // and 119 and are dropped as too early.
            if (!numbers_from_) {
                // The walk counts display numbers from where it started; the entry says which picture that is.
                numbers_from_ = first_shown_ - picture.display_number;
            }
            decode(packet_, *numbers_from_ + picture.display_number);
            return true;
        }
        packets_ended_ = true;
        // An oversized picture ends the packets but not the output: the flush below still brings
        // out pictures decoded before it.
        if (const auto oversized = packets_->oversized_at()) {
            // The check's and the remux's own rule and sentence, as a line.
            auto line = streams::picture_too_large_fault(start_offset_ + *oversized, range_.offset).message;
            if (line.ends_with('.')) {
                line.pop_back();
            }
            core_.set_problem(std::move(line));
        }
    }
    // The flush happens once and returns true, so next() can hand out what it queued; the call
    // after that ends the stream.
    if (flushed_) {
        return false;
    }
    flushed_ = true;
    decode({}, AV_NOPTS_VALUE);
    return true;
}

void video_stream_decoder::decode(std::span<const std::uint8_t> packet, std::int64_t number)
{
    // The display number rides through the decoder's reordering as the packet's time stamp.
    std::int64_t last = ready_.empty() ? first_shown_ - 1 : ready_.back().number;
    const int refused = core_.decode(packet, number, [&](const AVFrame& frame) {
        const std::int64_t shown = frame.pts != AV_NOPTS_VALUE ? frame.pts : last + 1;
        last = shown;
        // `last` is already updated, so a dropped picture still counts. Other pixel formats are
        // dropped because the copies below assume 8-bit planes with chroma halved both ways.
        if (shown < first_shown_ || frame.format != AV_PIX_FMT_YUV420P) {
            return;
        }
        player_picture picture;
        picture.number = shown;
        picture.width = frame.width;
        picture.height = frame.height;
        // Rounded up, so an odd last column or row keeps its chroma: a width of 175 needs 88.
        const int chroma_width = (frame.width + 1) / 2;
        const int chroma_height = (frame.height + 1) / 2;
        copy_plane(picture.y, frame.data[0], frame.linesize[0], frame.width, frame.height);
        copy_plane(picture.u, frame.data[1], frame.linesize[1], chroma_width, chroma_height);
        copy_plane(picture.v, frame.data[2], frame.linesize[2], chroma_width, chroma_height);
        // A damaged picture is still queued, with its flag set, so the sequence of pictures has no
        // gap there.
        picture.damaged = frame.decode_error_flags != 0 || (frame.flags & AV_FRAME_FLAG_CORRUPT) != 0;
        if (picture.damaged) {
            core_.set_problem("picture " + std::to_string(shown) + " is damaged: the video decoder found errors in it");
        }
        ready_.push_back(std::move(picture));
    });
    // A refused flush is not reported: it has no picture number to name.
    if (refused < 0 && !packet.empty()) {
        core_.set_problem("picture " + std::to_string(number) + " was refused by the MPEG-1 video decoder (" +
                          error_text(refused) + ")");
    }
}

// Walks the range from header to header and records where each frame starts, counted from the
// start of the range. Sample rate and channels are the first frame's. A failed read returns at
// once and leaves the frames found so far in the index.
io::io_status index_audio_frames(io::input_file& file, dpg::byte_range range, audio_frame_index& index)
{
    index = {};
    // A window of the stream in memory; a header is read through it wherever it lies.
    std::vector<std::uint8_t> window(std::size_t{256} << 10);
    std::int64_t window_start = 0;
    std::size_t window_size = 0;
    std::int64_t position = 0;
    while (position + 4 <= range.size) {
        // Refills when the four header bytes are not wholly inside the window. With 262144 bytes
        // read from 0, a header at 262142 would end at 262146, so the window is read again
        // starting at 262142.
        if (position < window_start || position + 4 > window_start + static_cast<std::int64_t>(window_size)) {
            std::size_t got = 0;
            const auto want = static_cast<std::size_t>(
                std::min<std::int64_t>(static_cast<std::int64_t>(window.size()), range.size - position));
            if (auto failure = file.read_at(range.offset + position, std::span(window).first(want), got)) {
                return failure;
            }
            window_start = position;
            window_size = got;
            // Too few bytes for a header: the scan ends as it does at the end of the range,
            // without an error.
            if (got < 4) {
                break;
            }
        }
        const auto at = static_cast<std::size_t>(position - window_start);
        const auto header = streams::parse_layer2_header(std::span(window).subspan(at, window_size - at));
        // A size of zero has to count as no frame, or the position would never advance.
        if (!header || header->frame_size <= 0) {
            ++position; // not a frame: look for the next sync
            continue;
        }
        if (index.offsets.empty()) {
            index.sample_rate = header->sample_rate;
            index.channels = header->channels();
        }
        index.offsets.push_back(position);
        // Skips the frame's body, so bytes in it that look like a header are not taken for one. A
        // last frame cut short by the end of the range is still indexed.
        position += header->frame_size;
    }
    return std::nullopt;
}

audio_stream_decoder::audio_stream_decoder(io::input_file& file, dpg::byte_range range) : core_(file, range)
{
}

audio_stream_decoder::~audio_stream_decoder() = default;

// Starts at the frame holding the sample and leaves the remainder to be dropped. With 1152 samples
// a frame, sample 3000 lies in frame 2: next_sample_ is 2304 and drop_ is 696. A negative sample
// counts as 0; one beyond the last frame ends the stream at once.
void audio_stream_decoder::start(const audio_frame_index& index, std::int64_t sample)
{
    ready_.clear();
    // Bytes left from the previous run would otherwise be parsed ahead of those at the new place.
    pending_ = {};
    sample = std::max<std::int64_t>(sample, 0);
    const auto frame = sample / streams::layer2_samples_per_frame;
    const bool inside = frame < static_cast<std::int64_t>(index.offsets.size());
    ended_ = !core_.start(AV_CODEC_ID_MP2, "MPEG audio", inside ? index.offsets[static_cast<std::size_t>(frame)] : 0);
    parser_.reset(av_parser_init(AV_CODEC_ID_MP2));
    ended_ = ended_ || !parser_ || !inside;
    next_sample_ = frame * streams::layer2_samples_per_frame;
    drop_ = sample - next_sample_;
}

std::optional<player_audio> audio_stream_decoder::next()
{
    while (ready_.empty() && !ended_) {
        if (pending_.empty() && !core_.read(pending_)) {
            ended_ = true;
            break;
        }
        // An empty piece is the end of the range. Parsing it makes the parser release a last frame
        // it was still holding; if one comes out, the loop comes round again before the decoder is
        // flushed.
        const bool flushing = pending_.empty();
        std::uint8_t* data = nullptr;
        int size = 0;
        // Pieces do not end on frame boundaries, so the parser joins a frame split between two of
        // them. It may use up bytes without yielding a frame, hence the separate check of `size`.
        const int used = av_parser_parse2(parser_.get(), core_.codec(), &data, &size, pending_.data(),
                                          static_cast<int>(pending_.size()), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        pending_ = pending_.subspan(static_cast<std::size_t>(std::max(used, 0)));
        if (size > 0) {
            if (const int refused = core_.decode({data, static_cast<std::size_t>(size)}, AV_NOPTS_VALUE,
                                                 [this](const AVFrame& frame) { take(frame); });
                refused < 0) {
                core_.set_problem("the MPEG audio decoder refused a frame (" + error_text(refused) +
                                  "); the sound skips it");
                // Its samples are missing, not the time they take: the sound after it stays in time.
                const auto lost = std::min<std::int64_t>(drop_, streams::layer2_samples_per_frame);
                // With 696 samples to drop, a refused first frame at 2304 uses up all 696, and the
                // next frame starts at 3456 with nothing left to drop.
                drop_ -= lost;
                next_sample_ += streams::layer2_samples_per_frame;
            }
        } else if (flushing) {
            core_.decode({}, AV_NOPTS_VALUE, [this](const AVFrame& frame) { take(frame); });
            ended_ = true;
        }
    }
    if (ready_.empty()) {
        return std::nullopt;
    }
    auto audio = std::move(ready_.front());
    ready_.pop_front();
    return audio;
}

// Turns a decoded frame into interleaved 16-bit samples and advances the running sample position
// by its full length, including what is dropped.
void audio_stream_decoder::take(const AVFrame& frame)
{
    const int channels = frame.ch_layout.nb_channels;
    const auto format = static_cast<AVSampleFormat>(frame.format);
    player_audio audio{next_sample_, channels, frame.sample_rate, {}};
    next_sample_ += frame.nb_samples;
    // With drop_ at 696 and a frame of 1152 samples at 2304, the block starts at 3000 and keeps
    // 456 samples per channel.
    const int skip = static_cast<int>(std::min<std::int64_t>(drop_, frame.nb_samples));
    drop_ -= skip;
    audio.first_sample += skip;
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    for (int i = skip; i < frame.nb_samples; ++i) {
        for (int c = 0; c < channels; ++c) {
            // Planar audio has a plane for each channel, indexed by sample; packed audio has one
            // plane with the channels side by side. Sample 5 of the second stereo channel is entry
            // 5 of plane 1, or entry 11 of plane 0.
            const int plane = planar ? c : 0;
            const int at = planar ? i : i * channels + c;
            // Stays 0 for a sample format not handled below, which gives silence of the right
            // length.
            std::int16_t value = 0;
            if (format == AV_SAMPLE_FMT_S16 || format == AV_SAMPLE_FMT_S16P) {
                value = reinterpret_cast<const std::int16_t*>(frame.extended_data[plane])[at];
            } else if (format == AV_SAMPLE_FMT_FLT || format == AV_SAMPLE_FMT_FLTP) {
                const float f = reinterpret_cast<const float*>(frame.extended_data[plane])[at];
                // Clamped before scaling, because a decoder's floats can pass full scale and would
                // not fit in 16 bits: 1.5 becomes 32767.
                value = static_cast<std::int16_t>(std::clamp(f, -1.0f, 1.0f) * 32767.0f);
            }
            audio.samples.push_back(value);
        }
    }
    // A frame that was dropped whole queues nothing, and next() goes on to the following one.
    if (!audio.samples.empty()) {
        ready_.push_back(std::move(audio));
    }
}

} // namespace media
