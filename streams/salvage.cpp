#include "salvage.h"

#include "messages.h"
#include "mpeg_audio.h"
#include "packetizers.h"
#include "range_reader.h"
#include "stream_rules.h"

#include "dpg/mpeg1_video.h"
#include "dpg/picture_walk.h"

#include <algorithm>
#include <cmath>

namespace streams {
namespace {

bool runs_past_end(dpg::byte_range range, std::int64_t file_size)
{
    return range.offset >= 0 && range.size > 0 && range.size > file_size - range.offset;
}

// What of the range lies in the file.
dpg::byte_range part_there(dpg::byte_range range, std::int64_t file_size)
{
    if (range.offset < 0 || range.size <= 0 || range.offset >= file_size) {
        return {std::max<std::int64_t>(range.offset, 0), 0};
    }
    return {range.offset, std::min(range.size, file_size - range.offset)};
}

// The longest run of whole pictures from the first on that a decoder shows without a gap: with B
// pictures a reference picture comes before the pictures shown ahead of it, and a cut between them
// would show it after a hole.
class whole_pictures {
public:
    void picture(const dpg::walked_picture& p)
    {
        if (last_) {
            keep(*last_, last_->start + last_->size);
        }
        last_ = p;
    }
    // After the walk: the last picture counts only where its end is certain.
    void finish(std::optional<std::int64_t> last_end)
    {
        if (last_ && last_end) {
            keep(*last_, *last_end);
        }
        last_.reset();
    }
    std::int64_t count() const { return count_; }
    std::int64_t all() const { return all_; }
    std::int64_t end() const { return end_; }

private:
    void keep(const dpg::walked_picture& p, std::int64_t end)
    {
        ++all_;
        highest_shown_ = std::max(highest_shown_, p.display_number);
        if (highest_shown_ == p.number) {
            count_ = p.number + 1;
            end_ = end;
        }
    }

    std::optional<dpg::walked_picture> last_;
    std::int64_t highest_shown_ = -1;
    std::int64_t count_ = 0;
    std::int64_t all_ = 0;
    std::int64_t end_ = 0;
};

io::io_status walk_video(io::input_file& input, dpg::byte_range there, salvage_facts& plan,
                         std::vector<file_fault>& faults, std::int64_t& kept_end)
{
    std::vector<file_fault> sequence_faults;
    std::optional<found_sequence_header> sequence;
    if (auto failure = find_sequence_header_faults(input, there, there.size, sequence_faults, sequence)) {
        return failure;
    }
    // Without a whole sequence header there is nothing a decoder shows: the copy stops before it.
    if (!sequence) {
        return std::nullopt;
    }
    faults.insert(faults.end(), sequence_faults.begin(), sequence_faults.end());
    if (plan.fps <= 0) {
        plan.fps = dpg::frame_rate_of_code(sequence->header.frame_rate_code);
    }
    whole_pictures pictures;
    dpg::picture_walk walk([&](const dpg::walked_picture& p) { pictures.picture(p); }, sequence->offset);
    range_reader reader(input, there.offset + sequence->offset, there.size - sequence->offset);
    if (auto failure = reader.read_all([&walk](std::span<const std::uint8_t> chunk) { walk.feed(chunk); })) {
        return failure;
    }
    walk.finish();
    pictures.finish(walk.last_picture_end());
    // A stream that is all there keeps every picture, whatever the cut of the audio.
    plan.pictures = plan.video_cut ? pictures.count() : walk.pictures();
    kept_end = pictures.end();
    return std::nullopt;
}

// The audio's whole frames up to `seconds` (the nearest frame boundary), or all of them.
io::io_status walk_audio(io::input_file& input, dpg::byte_range there, std::optional<double> seconds,
                         salvage_facts& plan, std::int64_t& kept_end)
{
    range_reader reader(input, there.offset, there.size, std::size_t{1} << 16);
    audio_packetizer frames(reader);
    std::vector<std::uint8_t> frame;
    std::optional<std::int64_t> wanted;
    for (bool got = true; got && !(wanted && plan.audio_frames >= *wanted);) {
        audio_frame_header header;
        if (auto failure = frames.next(frame, header, got)) {
            return failure;
        }
        if (got) {
            if (!wanted && seconds) {
                wanted = std::llround(*seconds * header.sample_rate / layer2_samples_per_frame);
            }
            ++plan.audio_frames;
            plan.audio_seconds += static_cast<double>(layer2_samples_per_frame) / header.sample_rate;
            kept_end = frames.position();
        }
    }
    return std::nullopt;
}

} // namespace

bool is_cut_copy(const dpg::dpg_file& file)
{
    return runs_past_end(dpg::stream_range(file.header, dpg::stream_kind::audio), file.file_size) ||
           runs_past_end(dpg::stream_range(file.header, dpg::stream_kind::video), file.file_size);
}

std::int64_t salvage_read_size(const dpg::dpg_file& file)
{
    return part_there(dpg::stream_range(file.header, dpg::stream_kind::audio), file.file_size).size +
           part_there(dpg::stream_range(file.header, dpg::stream_kind::video), file.file_size).size;
}

io::io_status plan_salvage(const dpg::dpg_file& file, io::input_file& input, salvage_facts& plan,
                           std::vector<file_fault>& faults, const io::copy_observer& observer)
{
    const auto& header = file.header;
    const auto video = dpg::stream_range(header, dpg::stream_kind::video);
    const auto audio = dpg::stream_range(header, dpg::stream_kind::audio);
    plan = salvage_facts{};
    plan.video_cut = runs_past_end(video, file.file_size);
    plan.audio_cut = runs_past_end(audio, file.file_size);
    plan.frames_total = header.FramesTotal;
    plan.fps = header.Fps > 0 ? header.Fps / 256.0 : 0.0;
    if (observer) {
        input.observe_reads(observer, salvage_read_size(file));
    }

    const auto video_there = part_there(video, file.file_size);
    std::int64_t video_end = 0;
    if (auto failure = walk_video(input, video_there, plan, faults, video_end)) {
        return failure;
    }
    if (plan.video_cut) {
        plan.video = {video.offset, video_end};
        if (plan.frames_total > plan.pictures) {
            plan.pictures_whole = plan.frames_total;
        }
    } else {
        plan.video = video;
        plan.pictures_whole = plan.pictures;
    }

    // The sound ends with the pictures kept, unless it ends before them.
    const auto audio_there = part_there(audio, file.file_size);
    std::optional<double> seconds;
    if (plan.video_cut && plan.fps > 0) {
        seconds = plan.seconds();
    }
    std::int64_t audio_end = 0;
    if (audio_there.size > 0) {
        if (auto failure = walk_audio(input, audio_there, seconds, plan, audio_end)) {
            return failure;
        }
    }
    if (plan.audio_cut && audio_there.size > 0 && plan.audio_frames == 0) {
        // No frame boundary to cut the sound at: the range stays as wrong as it is.
        faults.push_back(range_outside_fault(dpg::named_range::audio, audio, file.file_size));
    }
    // Sound without frames is the shared rule's to refuse; it is never cut here. Sound that lies wholly
    // past the end is none.
    const bool audio_shortened = plan.audio_frames > 0 && (plan.audio_cut || (seconds && audio_end < audio.size));
    plan.audio = audio_shortened ? dpg::byte_range{audio.offset, audio_end} : audio;
    if (plan.audio_cut && audio_there.size == 0) {
        plan.audio = {0, 0};
    }
    if (observer) {
        input.observe_reads({}, 0);
    }
    return std::nullopt;
}

std::optional<salvage_facts> look_at_cut_copy(const std::string& path, const io::copy_observer& observer)
{
    io::input_file input;
    if (input.open(path)) {
        return std::nullopt;
    }
    const auto opened = dpg::open_dpg(input);
    if (!opened.file || !is_cut_copy(*opened.file)) {
        return std::nullopt;
    }
    salvage_facts facts;
    std::vector<file_fault> faults;
    if (plan_salvage(*opened.file, input, facts, faults, observer)) {
        return std::nullopt;
    }
    return facts;
}

} // namespace streams
