#include "decode_thread.h"
#include "dpg_output.h"
#include "encode_thread.h"
#include "failures.h"
#include "frame_queue.h"
#include "input.h"
#include "run_channel.h"
#include "settings.h"
#include "temporary_stream.h"

#include "media/convert.h"
#include "streams/messages.h"
#include "streams/picture_decoding.h"

#include "io/file_io.h"
#include "outcomes/words.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <filesystem>
#include <optional>
#include <thread>

namespace media {
namespace {

using namespace convert_stages;

// One conversion: the input's packets decoded, pictures through the graph into the MPEG-1 encoder, audio
// into the MP2 encoder, both into temporary files; then the DPG file assembled from them. The pictures
// are filtered and encoded on a thread of their own, beside the one that reads and decodes: decoding
// and scaling are the two costliest steps, and on one thread they would take turns. This class alone
// knows the whole: it opens the input, starts both threads, reports and answers a cancel on the caller's
// thread, and puts the file together once they have ended.
class conversion {
public:
    conversion(const std::string& input, const std::string& output, const convert_settings& settings,
               const convert_observer& observer)
        : input_path_(input), output_(output), settings_(settings), observer_(observer)
    {
    }
    convert_result run();

private:
    convert_result prepare();
    convert_result decode_all();
    // Reports progress every few pictures, and at least every tenth of a second, until both threads end.
    void supervise(frame_queue& pictures);
    bool report();
    int cores() const;
    // The filters' and the encoder's slice threads: the cores are split between the two threads' sides.
    int picture_threads() const { return std::max(1, cores() / 2); }
    convert_result assemble();
    // The first temporary stream that could not be written, with the system's reason.
    std::optional<convert_result> write_failure() const;

    const std::string& input_path_;
    const std::string& output_;
    const convert_settings& settings_;
    const convert_observer& observer_;

    run_channel channel_;
    decoding decoding_{channel_};
    picture_encoding pictures_{channel_};
    temporary_stream video_file_;
    temporary_stream audio_file_;
    AVRational rate_{24, 1};
    std::int64_t expected_ = 0;
    bool cancelled_ = false;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

convert_result conversion::prepare()
{
    if (auto error = settings_error(settings_); !error.empty()) {
        return failed(convert_failure::bad_settings, error);
    }
    // Told before "the output exists", which --force would answer: nothing makes the input an output.
    if (io::same_file(input_path_, output_)) {
        return failed(convert_failure::cannot_write, "the output is the input, which is never written");
    }
    std::error_code error;
    if (!settings_.overwrite &&
        std::filesystem::exists(std::filesystem::symlink_status(io::to_fs_path(output_), error))) {
        return failed(convert_failure::output_exists, "the output exists");
    }
    auto opened = open_input(input_path_);
    if (!opened.context) {
        return failed(convert_failure::cannot_open, opened.error);
    }
    decode_input in;
    in.input = std::move(opened.context);
    auto& input = *in.input;
    input.interrupt_callback = {run_channel::interrupt, &channel_};
    in.video_index = best_video(input);
    if (in.video_index < 0) {
        return failed(convert_failure::no_video, std::string(streams::text::no_video_stream));
    }
    if (settings_.audio_track) {
        in.audio_index = nth_stream(input, AVMEDIA_TYPE_AUDIO, *settings_.audio_track);
        if (in.audio_index < 0) {
            return failed(convert_failure::no_such_track,
                          "the input has no audio track " + std::to_string(*settings_.audio_track));
        }
    } else {
        in.audio_index = std::max(-1, av_find_best_stream(&input, AVMEDIA_TYPE_AUDIO, -1, in.video_index, nullptr, 0));
    }
    picture_plan plan;
    plan.subtitles = subtitles_for(input_path_, input, settings_.subtitles);
    if (plan.subtitles.failure != convert_failure::none) {
        auto result = failed(plan.subtitles.failure, plan.subtitles.error);
        result.about = plan.subtitles.about;
        return result;
    }
    for (unsigned i = 0; i < input.nb_streams; ++i) {
        const int index = static_cast<int>(i);
        input.streams[i]->discard =
            index == in.video_index || index == in.audio_index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }

    const auto& video = *input.streams[in.video_index];
    std::string why;
    in.video_decoder = open_decoder(video, decoder_threads(*video.codecpar, cores()), why);
    if (!in.video_decoder) {
        return failed(convert_failure::unsupported, why);
    }
    if (in.audio_index >= 0) {
        in.audio_decoder = open_decoder(*input.streams[in.audio_index], 1, why);
        if (!in.audio_decoder) {
            return failed(convert_failure::unsupported, why);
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
    in.origin = video.start_time != AV_NOPTS_VALUE ? video.start_time : 0;
    expected_ = static_cast<std::int64_t>(std::lround(duration_of(input, video) * av_q2d(rate_)));
    plan.video = facts_of(video);
    plan.rate = rate_;
    plan.start = in.origin * av_q2d(video.time_base);
    plan.threads = picture_threads();
    plan.thumbnail =
        streams::picture_number_at(settings_.thumbnail_at, std::max<std::int64_t>(expected_, 1), av_q2d(rate_));
    const AVCodecContext* audio_decoder = in.audio_decoder.get();
    decoding_.take(std::move(in));

    for (auto* file : {&video_file_, &audio_file_}) {
        const auto reason = file->create(output_, file == &video_file_ ? ".m1v" : ".mp2");
        if (reason == std::errc::no_such_file_or_directory) {
            return failed(convert_failure::cannot_write,
                          outcomes::what_happened(outcomes::failure(outcomes::kind::folder_missing, output_)));
        }
        if (reason) {
            return failed(convert_failure::cannot_write,
                          "a temporary file beside the output could not be created: " + reason.message());
        }
    }
    if (auto problem = pictures_.open(settings_, std::move(plan), video_file_); !problem.empty()) {
        return failed(convert_failure::unsupported, problem);
    }
    if (auto problem = decoding_.audio().open(settings_, audio_decoder, audio_file_); !problem.empty()) {
        return failed(convert_failure::unsupported, problem);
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

int conversion::cores() const
{
    return settings_.threads > 0 ? settings_.threads
                                 : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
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
        return failed(convert_failure::cancelled, {});
    }
    if (auto failure = write_failure()) {
        return *failure;
    }
    if (pictures_.failure() != convert_failure::none) {
        auto result = failed(pictures_.failure(), pictures_.failure_text());
        result.about = pictures_.failure_about();
        return result;
    }
    if (decoding_.failure() != convert_failure::none) {
        return failed(decoding_.failure(), decoding_.failure_text());
    }
    if (picture_code < 0) {
        code = picture_code;
    }
    if (code < 0 && code != AVERROR_EOF) {
        return failed(convert_failure::unsupported, "the conversion failed: " + error_text(code));
    }
    if (pictures_.video().pictures() == 0) {
        return failed(convert_failure::no_pictures, "no picture of the video could be decoded");
    }
    if (pictures_.video().missing_sequence_header()) {
        return failed(convert_failure::unsupported, "the MPEG-1 encoder wrote an I picture without a sequence header");
    }
    return {};
}

std::optional<convert_result> conversion::write_failure() const
{
    for (const auto* file : {&video_file_, &audio_file_}) {
        if (const auto reason = file->failure()) {
            return failed(convert_failure::cannot_write,
                          outcomes::what_happened(outcomes::failure(outcomes::kind::cannot_write, {}, reason)));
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
        return failed(convert_failure::unsupported, "the audio could not be encoded: " + error_text(code));
    }
    audio_file_.close();
    video_file_.close();
    if (auto failure = write_failure()) {
        return *failure;
    }
    const finished_streams streams{&video_file_, &audio_file_,      audio.size(),          video.pictures(),
                                   rate_,        &video.gop_list(), &pictures_.thumbnail()};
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

} // namespace

convert_result convert(const std::string& input, const std::string& output, const convert_settings& settings,
                       const convert_observer& observer)
{
    return conversion(input, output, settings, observer).run();
}

} // namespace media
