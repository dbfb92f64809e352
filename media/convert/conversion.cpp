#include "decode_thread.h"
#include "dpg_output.h"
#include "encode_thread.h"
#include "failures.h"
#include "frame_queue.h"
#include "input.h"
#include "loudness.h"
#include "picture_graph.h"
#include "picture_reducer.h"
#include "run_channel.h"
#include "settings.h"
#include "temporary_stream.h"

#include "media/convert.h"
#include "streams/messages.h"
#include "streams/picture_decoding.h"

#include "dpg/conversion_plan.h"
#include "dpg/gop_list.h"
#include "dpg/records.h"

#include "io/cores.h"
#include "io/file_io.h"
#include "outcomes/words.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <filesystem>
#include <optional>
#include <thread>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace media {
namespace {

using namespace convert_stages;

// What a try at the file takes besides the settings, after one that missed: the video's average in
// bit/s in place of what the settings ask, the encoder's buffer sized to the player's limit, and
// whether a file under its size is kept however far under.
struct video_try {
    std::optional<std::int64_t> bit_rate;
    bool buffer_to_limit = false;
    bool last = false;
};

// One conversion: the input's packets decoded, pictures through the graph into the MPEG-1 encoder, audio
// into the MP2 encoder, both into temporary files; then the DPG file assembled from them. The pictures
// are filtered and encoded on a thread of their own, beside the one that reads and decodes: decoding
// and scaling are the two costliest steps, and on one thread they would take turns. This class alone
// knows the whole: it opens the input, starts both threads, reports and answers a cancel on the caller's
// thread, and puts the file together once they have ended.
class conversion {
public:
    conversion(const std::string& input, const std::string& output, const convert_settings& settings,
               const convert_observer& observer, const video_try& attempt)
        : input_path_(input), output_(output), settings_(settings), observer_(observer), bit_rate_(attempt.bit_rate),
          buffer_to_limit_(attempt.buffer_to_limit), last_try_(attempt.last)
    {
    }
    convert_result run();
    // The file would have missed its size (over it, or more than 3 % under), or a second of its video
    // went above the player's limit: nothing was written.
    bool missed() const { return missed_size_ || over_limit_; }
    // What the next try takes, from what this one made.
    video_try next_try() const;
    std::int64_t bit_rate() const { return bit_rate_.value_or(0); }
    std::int64_t planned_bytes() const { return planned_bytes_; }

private:
    convert_result prepare();
    // The output's part of the source, its length and the video's bitrate.
    convert_result plan_output(decode_input& in, const AVStream& video);
    convert_result decode_all();
    // Reports progress every few pictures, and at least every tenth of a second, until both threads end.
    void supervise(frame_queue& pictures);
    bool report();
    // Between the first pass's packets: reports at most every tenth of a second; false on a cancel.
    bool keep_going();
    int cores() const;
    // The size the console shows the video's pictures at, as they are turned.
    fitted_size shown_size(const AVStream& video) const;
    // The filters' and the encoder's slice threads: the cores are split between the two threads' sides.
    int picture_threads() const { return std::max(1, cores() / 2); }
    convert_result assemble();
    // The first temporary stream that could not be written, with the system's reason.
    std::optional<convert_result> write_failure() const;

    const std::string& input_path_;
    const std::string& output_;
    const convert_settings& settings_;
    const convert_observer& observer_;
    std::optional<std::int64_t> bit_rate_;
    bool buffer_to_limit_ = false;
    bool last_try_ = false;
    bool over_limit_ = false;
    bool at_player_limit_ = false;
    bool missed_size_ = false;
    std::int64_t planned_bytes_ = 0; // the file's size, once its streams are made
    std::int64_t video_bytes_ = 0;

    run_channel channel_;
    decoding decoding_{channel_};
    picture_encoding pictures_{channel_};
    temporary_stream video_file_;
    temporary_stream audio_file_;
    AVRational rate_{24, 1};
    std::int64_t expected_ = 0;
    bool cancelled_ = false;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_report_ = started_;
};

convert_result conversion::prepare()
{
    if (auto error = settings_error(settings_); !error.empty()) {
        return failed(outcomes::kind::settings_refused, error);
    }
    // Told before "the output exists", which --force would answer: nothing makes the input an output.
    if (io::same_file(input_path_, output_)) {
        return failed(outcomes::failure(outcomes::kind::output_is_source, output_));
    }
    std::error_code error;
    if (!settings_.overwrite &&
        std::filesystem::exists(std::filesystem::symlink_status(io::to_fs_path(output_), error))) {
        return failed(outcomes::failure(outcomes::kind::existing_kept, output_));
    }
    auto opened = open_input(input_path_);
    if (!opened.context) {
        convert_result result;
        result.failure = outcomes::input_refused(std::move(*opened.failure));
        return result;
    }
    decode_input in;
    in.input = std::move(opened.context);
    auto& input = *in.input;
    input.interrupt_callback = {run_channel::interrupt, &channel_};
    in.video_index = best_video(input);
    if (in.video_index < 0) {
        return failed(outcomes::kind::no_video_stream);
    }
    if (settings_.audio_track) {
        in.audio_index = nth_stream(input, AVMEDIA_TYPE_AUDIO, *settings_.audio_track);
        if (in.audio_index < 0) {
            return failed(outcomes::kind::track_missing,
                          "has no audio track " + std::to_string(*settings_.audio_track));
        }
    } else {
        in.audio_index = std::max(-1, av_find_best_stream(&input, AVMEDIA_TYPE_AUDIO, -1, in.video_index, nullptr, 0));
    }
    picture_plan plan;
    plan.subtitles = subtitles_for(input_path_, input, settings_.subtitles);
    plan.subtitles.letter_px = settings_.subtitle_letter_px;
    if (plan.subtitles.failure) {
        return failed(std::move(*plan.subtitles.failure));
    }
    for (unsigned i = 0; i < input.nb_streams; ++i) {
        const int index = static_cast<int>(i);
        input.streams[i]->discard =
            index == in.video_index || index == in.audio_index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }

    const auto& video = *input.streams[in.video_index];
    std::string why;
    const auto shown = shown_size(video);
    const auto shortcuts = shortcuts_for(video, shown.width, shown.height);
    in.video_decoder = open_decoder(video, decoder_threads(*video.codecpar, cores()), why, shortcuts);
    // Deinterlacing needs the picture's own lines: an interlaced one is averaged down after it.
    if (!facts_of(video).interlaced) {
        const bool turned = rotation_of(video) == 90 || rotation_of(video) == 270;
        const int width = video.codecpar->width >> shortcuts.lowres;
        const int height = video.codecpar->height >> shortcuts.lowres;
        in.reduce =
            picture_reducer::factor_for(turned ? height : width, turned ? width : height, shown.width, shown.height);
    }
    if (!in.video_decoder) {
        return failed(outcomes::kind::ffmpeg_refused, why);
    }
    if (in.audio_index >= 0) {
        in.audio_decoder = open_decoder(*input.streams[in.audio_index], 1, why);
        if (!in.audio_decoder) {
            return failed(outcomes::kind::ffmpeg_refused, why);
        }
    } else {
        channel_.note("no audio stream: silent track");
    }

    const double fps = output_fps(settings_, stream_fps(video));
    rate_ = rate_fraction(fps);
    if (!has_code(rate_)) {
        channel_.note("the frame rate " + number_text(av_q2d(rate_)) +
                      " has no MPEG-1 code: the video stream names the nearest, the DPG header the exact rate");
    }
    if (auto planned = plan_output(in, video); !planned.ok()) {
        return planned;
    }
    in.rate = rate_;
    // A constant rate: each packet's time and length say where its picture falls.
    in.skips_unshown = video.avg_frame_rate.num > 0 && av_cmp_q(video.avg_frame_rate, video.r_frame_rate) == 0;
    plan.video = facts_of(video);
    plan.rate = rate_;
    plan.video_bit_rate = *bit_rate_;
    plan.buffer_to_limit = buffer_to_limit_;
    plan.start = in.origin * av_q2d(video.time_base);
    plan.threads = picture_threads();
    plan.thumbnail =
        streams::picture_number_at(settings_.thumbnail_at, std::max<std::int64_t>(expected_, 1), av_q2d(rate_));
    const AVCodecContext* audio_decoder = in.audio_decoder.get();
    const int audio_index = in.audio_index;
    const int video_index = in.video_index;
    const std::int64_t origin = in.origin;
    const std::int64_t end = in.end;
    decoding_.take(std::move(in));

    for (auto* file : {&video_file_, &audio_file_}) {
        const auto reason = file->create(output_, file == &video_file_ ? ".m1v" : ".mp2");
        // The temporaries are the output's first bytes to be written: their failure is the output's.
        if (reason == std::errc::no_such_file_or_directory) {
            return failed(outcomes::failure(outcomes::kind::folder_missing, output_));
        }
        if (reason) {
            return failed(outcomes::failure(outcomes::kind::cannot_create, output_, reason));
        }
    }
    if (auto problem = pictures_.open(settings_, std::move(plan), video_file_); !problem.empty()) {
        return failed(outcomes::kind::ffmpeg_refused, problem);
    }
    std::optional<loudness_measure> loudness;
    if (settings_.loudness_lufs && audio_decoder != nullptr) {
        auto measured = measure_loudness({input_path_, audio_index, video_index, origin, end, &settings_},
                                         [this] { return keep_going(); });
        if (measured.stopped) {
            return failed(outcomes::failure(outcomes::kind::cancelled, output_));
        }
        if (!measured.error.empty()) {
            return failed(outcomes::kind::ffmpeg_refused, measured.error);
        }
        if (!measured.measure) {
            channel_.note("its sound is silence: it was not made louder");
        }
        loudness = measured.measure;
#ifdef __GLIBC__
        // The first pass's buffers are freed before the pictures start, but glibc keeps what a thread
        // frees for that thread: given back, the conversion's peak is the larger pass's, not both.
        malloc_trim(0);
#endif
    }
    if (auto problem = decoding_.audio().open(settings_, audio_decoder, loudness, &audio_file_); !problem.empty()) {
        return failed(outcomes::kind::ffmpeg_refused, problem);
    }
    return {};
}

convert_result conversion::plan_output(decode_input& in, const AVStream& video)
{
    const auto in_video_time = [&](double seconds) {
        return av_rescale_q(std::llround(seconds * AV_TIME_BASE), AV_TIME_BASE_Q, video.time_base);
    };
    const std::int64_t video_start = video.start_time != AV_NOPTS_VALUE ? video.start_time : 0;
    const double duration = duration_of(*in.input, video);
    const double start = settings_.start_seconds.value_or(0);
    if (duration > 0 && start >= duration) {
        return failed(outcomes::kind::settings_refused, "the start, " + number_text(start) +
                                                            " s, is not before the video's end, " +
                                                            number_text(std::floor(duration * 1000) / 1000) + " s");
    }
    in.origin = video_start + in_video_time(start);
    if (settings_.end_seconds) {
        in.end = video_start + in_video_time(*settings_.end_seconds);
    }
    if (start > 0) {
        // To the key picture at or before the start; what comes before the start is decoded and left
        // out. A file that cannot seek is read from its beginning, with the same result.
        av_seek_frame(in.input.get(), in.video_index, in.origin, AVSEEK_FLAG_BACKWARD);
    }
    const double length = output_seconds(settings_, duration);
    expected_ = static_cast<std::int64_t>(std::lround(length * av_q2d(rate_)));

    if (bit_rate_) {
        return {};
    }
    bit_rate_ = std::int64_t{settings_.video_kbps} * 1000;
    if (!settings_.target_bytes) {
        return {};
    }
    if (length <= 0) {
        return failed(outcomes::kind::settings_refused,
                      "the input does not tell its length, so no bitrate fits a size");
    }
    const dpg::planned_output planned{length, av_q2d(rate_), settings_.dpg_version, settings_.audio_kbps,
                                      settings_.gop};
    const auto size = dpg::plan_size({&planned, 1}, *settings_.target_bytes, dpg::player(settings_.player));
    if (!size.fits) {
        return failed(outcomes::kind::settings_refused,
                      dpg::size_too_small(*settings_.target_bytes, size.minutes_that_fit, length / 60));
    }
    bit_rate_ = size.video_bit_rate;
    at_player_limit_ = size.at_player_limit;
    if (at_player_limit_) {
        const auto& player = dpg::player(settings_.player);
        channel_.note("the size allows more than " + std::string(player.name) +
                      " keeps up with: made at its highest, " + std::to_string(player.highest_average_kbps()) +
                      " kbit/s, smaller than the size");
    }
    return {};
}

bool conversion::report()
{
    if (!observer_) {
        return true;
    }
    convert_progress progress;
    progress.frames_done = channel_.take_pictures();
    progress.frames_expected = expected_;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    progress.fps = seconds > 0 ? progress.frames_done / seconds : 0;
    if (progress.fps > 0 && expected_ > 0) {
        progress.seconds_left = std::max<double>(0, expected_ - progress.frames_done) / progress.fps;
    }
    progress.notes = channel_.notes();
    if (!observer_(progress)) {
        cancelled_ = true;
    }
    return !cancelled_;
}

bool conversion::keep_going()
{
    const auto now = std::chrono::steady_clock::now();
    if (now - last_report_ >= std::chrono::milliseconds(100)) {
        last_report_ = now;
        report();
    }
    return !cancelled_;
}

fitted_size conversion::shown_size(const AVStream& video) const
{
    const bool turned = rotation_of(video) == 90 || rotation_of(video) == 270;
    const auto& p = *video.codecpar;
    return console_size(turned ? p.height : p.width, turned ? p.width : p.height,
                        turned ? av_inv_q(p.sample_aspect_ratio) : p.sample_aspect_ratio);
}

int conversion::cores() const
{
    return settings_.threads > 0 ? settings_.threads : io::usable_cores();
}

void conversion::supervise(frame_queue& pictures)
{
    while (channel_.wait_for_report(!cancelled_)) {
        if (cancelled_) {
            continue;
        }
        if (!report()) {
            channel_.stop();
            pictures.stop();
        }
    }
}
convert_result conversion::decode_all()
{
    // Decoding and the pictures each have a thread; this one only reports and answers a cancel, so
    // that neither a long gap the frame-rate filter fills nor a slow read keeps the user waiting.
    frame_queue pictures;
    int picture_code = 0;
    int code = 0;
    // What any side throws (out of memory, at worst) stops the others and reaches the caller, as it
    // would from one thread, rather than ending the program.
    std::exception_ptr picture_exception;
    std::exception_ptr decode_exception;
    const auto start = [&](auto& side, int& result, std::exception_ptr& thrown) {
        return std::thread([&side, &result, &thrown, &pictures, this] {
            try {
                result = side.run(pictures);
            } catch (...) {
                thrown = std::current_exception();
                pictures.stop();
            }
            channel_.worker_ended();
        });
    };
    channel_.workers_started(2);
    std::thread picture_thread = start(pictures_, picture_code, picture_exception);
    std::thread decode_thread = start(decoding_, code, decode_exception);
    std::exception_ptr observer_exception;
    try {
        supervise(pictures);
    } catch (...) {
        observer_exception = std::current_exception();
        channel_.stop();
        pictures.stop();
    }
    decode_thread.join();
    picture_thread.join();
    for (const auto& thrown : {observer_exception, decode_exception, picture_exception}) {
        if (thrown) {
            std::rethrow_exception(thrown);
        }
    }

    if (cancelled_) {
        return failed(outcomes::failure(outcomes::kind::cancelled, output_));
    }
    if (auto failure = write_failure()) {
        return *failure;
    }
    if (pictures_.over_player_limit()) {
        over_limit_ = true;
        const auto& player = dpg::player(settings_.player);
        return failed(outcomes::kind::ffmpeg_refused,
                      "a second of its video takes more than the " + std::to_string(player.max_video_kbps) +
                          " kbit/s that " + std::string(player.name) + " keeps up with" +
                          (last_try_ ? " however low its bitrate; allow an unsafe bit rate to make it anyway" : ""));
    }
    if (pictures_.failure()) {
        return failed(*pictures_.failure());
    }
    if (decoding_.failure()) {
        return failed(*decoding_.failure());
    }
    if (picture_code < 0) {
        code = picture_code;
    }
    if (code < 0 && code != AVERROR_EOF) {
        return failed(outcomes::kind::ffmpeg_refused, "the conversion failed: " + error_text(code));
    }
    if (pictures_.video().pictures() == 0) {
        return failed(outcomes::kind::ffmpeg_refused, "no picture of the video could be decoded");
    }
    if (pictures_.video().missing_sequence_header()) {
        return failed(outcomes::kind::ffmpeg_refused,
                      "the MPEG-1 encoder wrote an I picture without a sequence header");
    }
    return {};
}

std::optional<convert_result> conversion::write_failure() const
{
    for (const auto* file : {&video_file_, &audio_file_}) {
        if (const auto reason = file->failure()) {
            return failed(outcomes::failure(outcomes::kind::cannot_write, output_, reason));
        }
    }
    return std::nullopt;
}

convert_result conversion::assemble()
{
    const auto& video = pictures_.video();
    auto& audio = decoding_.audio();
    const auto samples = av_rescale_q(video.pictures(), av_inv_q(rate_), {1, audio_encoder::sample_rate});
    if (const int code = audio.finish(samples); code < 0) {
        return failed(outcomes::kind::ffmpeg_refused, "the audio could not be encoded: " + error_text(code));
    }
    audio_file_.close();
    video_file_.close();
    if (auto failure = write_failure()) {
        return *failure;
    }
    const finished_streams streams{&video_file_, &audio_file_,      audio.size(),          video.pictures(),
                                   rate_,        &video.gop_list(), &pictures_.thumbnail()};
    const auto layout = dpg::layout_of(settings_.dpg_version);
    video_bytes_ = video_file_.size();
    planned_bytes_ = static_cast<std::int64_t>(layout.data_start) + audio.size() + video_bytes_ +
                     (layout.gop_list ? static_cast<std::int64_t>(video.gop_list().size() * dpg::gop_entry_size) : 0);
    if (settings_.target_bytes) {
        const auto target = *settings_.target_bytes;
        const bool over = planned_bytes_ > target;
        const bool far_under =
            !at_player_limit_ && !last_try_ && static_cast<double>(planned_bytes_) < dpg::size_lowest_share * target;
        if (over || far_under) {
            missed_size_ = true;
            return failed(outcomes::kind::settings_refused,
                          "the file came out at " + std::to_string(planned_bytes_) +
                              (over ? " bytes, over the size of " : " bytes, more than 3 % under the size of ") +
                              std::to_string(target));
        }
    }
    std::function<bool()> reports;
    if (observer_) {
        reports = [this] { return report(); };
    }
    if (auto failure = write_output(streams, output_, settings_, reports); !failure.ok()) {
        return failure;
    }
    convert_result result;
    result.frames = video.pictures();
    result.fps = av_q2d(rate_);
    result.skipped_frames = decoding_.skipped();
    result.notes = channel_.notes();
    if (result.skipped_frames > 0) {
        result.notes.push_back(std::to_string(result.skipped_frames) + " corrupt frames skipped");
    }
    std::error_code size_error;
    const auto size = std::filesystem::file_size(io::to_fs_path(output_), size_error);
    result.bytes = size_error ? 0 : static_cast<std::int64_t>(size);
    return result;
}

convert_result conversion::run()
{
    if (auto result = prepare(); !result.ok()) {
        return result;
    }
    if (auto result = decode_all(); !result.ok()) {
        return result;
    }
    return assemble();
}

video_try conversion::next_try() const
{
    video_try next{bit_rate_, true, false};
    if (over_limit_) {
        // At the same rate with a buffer that holds the limit first; then lower by as much as the
        // largest second went above it, and a tenth more.
        if (buffer_to_limit_) {
            const auto limit = static_cast<double>(dpg::player(settings_.player).max_video_bytes_per_second());
            const auto largest = static_cast<double>(std::max<std::int64_t>(pictures_.video().largest_second(), 1));
            next.bit_rate = static_cast<std::int64_t>(static_cast<double>(*bit_rate_) * 0.9 * limit / largest);
        }
        return next;
    }
    next.buffer_to_limit = buffer_to_limit_;
    // The video's bytes follow its bitrate closely: scaled so that the whole lands at the aim.
    const double wanted = static_cast<double>(*settings_.target_bytes) * dpg::size_aim -
                          static_cast<double>(planned_bytes_ - video_bytes_);
    next.bit_rate = static_cast<std::int64_t>(static_cast<double>(*bit_rate_) * std::max(wanted, 0.0) /
                                              static_cast<double>(std::max<std::int64_t>(video_bytes_, 1)));
    return next;
}

} // namespace

convert_result convert(const std::string& input, const std::string& output, const convert_settings& settings,
                       const convert_observer& observer)
{
    // A size is aimed at by the bitrate, and the player's limit held by the encoder's buffer; a file
    // that misses either is made again with what its bytes say, which lands: the encoder's bytes
    // follow its rate within a few per cent.
    constexpr int tries = 4;
    video_try attempt;
    std::vector<std::string> retried;
    for (int number = 1;; ++number) {
        attempt.last = number == tries;
        conversion made(input, output, settings, observer, attempt);
        auto result = made.run();
        // What a stage tells without naming a file is about the input.
        if (result.failure && result.failure->path.empty()) {
            result.failure->path = input;
        }
        if (!made.missed() || attempt.last) {
            result.notes.insert(result.notes.begin(), retried.begin(), retried.end());
            return result;
        }
        const auto kbps = [](std::int64_t bit_rate) {
            return number_text(std::round(static_cast<double>(bit_rate) / 100) / 10) + " kbit/s";
        };
        const auto next = made.next_try();
        if (*next.bit_rate < std::int64_t{dpg::lowest_video_kbps} * 1000) {
            auto refused = failed(outcomes::kind::settings_refused,
                                  outcomes::what_happened(*result.failure) + " even near the lowest video bitrate, " +
                                      std::to_string(dpg::lowest_video_kbps) + " kbit/s");
            refused.failure->path = input;
            return refused;
        }
        retried.push_back(
            "made again at " + kbps(*next.bit_rate) +
            (next.buffer_to_limit && !attempt.buffer_to_limit ? " with a buffer for the player's limit" : "") +
            ": at " + kbps(made.bit_rate()) + " " + outcomes::what_happened(*result.failure));
        attempt = next;
    }
}

} // namespace media
