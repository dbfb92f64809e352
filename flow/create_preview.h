#pragma once

#include "convert_engine.h"
#include "create_model.h"
#include "job.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// The create window's Preview: a few seconds around the thumbnail's picture converted with the
// settings the whole file would get, into a DPG of the preview's own that the window plays. The
// conversion is a job of the program's job layer; its end is told on the owner's thread.
namespace flow {

inline constexpr double preview_seconds = 10;

struct time_range {
    double start = 0;
    double end = 0;
};
// `preview_seconds` centred on `at`, moved to lie within `first` to `last`; all of that when it is
// shorter. `last` not after `first`: the end is unknown.
time_range preview_range(double at, double first, double last);

// What the preview of a row converts: the row's settings for the range around its thumbnail's
// picture, a size turned into the video bitrate the whole file gets (a size for ten seconds would
// give another picture), written to `output`. Without settings, `problem` says why.
struct preview_request {
    std::optional<convert_settings> settings;
    std::string problem;
};
preview_request preview_settings(const create_model& model, std::size_t index, const std::string& output);

// The preview's DPG file: a name of its own in the system's temporary folder, removed when this
// ends, and when a signal ends the program (io::remove_temporaries_on_signals).
class preview_file {
public:
    preview_file();
    ~preview_file();
    preview_file(const preview_file&) = delete;
    preview_file& operator=(const preview_file&) = delete;

    // Empty when the system has no temporary folder.
    const std::string& path() const { return path_; }

private:
    std::string path_;
    int slot_ = -1;
};

class create_preview {
public:
    create_preview(flow::convert_engine& engine, flow::start_job start_job);
    // Cancels the conversion. The runner of its job waits for the work and drops its end, and the file
    // with it; an end it still delivers finds the preview gone and only lets the file go.
    ~create_preview();
    create_preview(const create_preview&) = delete;
    create_preview& operator=(const create_preview&) = delete;

    // Heard on the owner's thread when the conversion has ended: on success with its file, which
    // stays while the owner holds it; else without, the outcome saying why.
    std::function<void(const flow::convert_outcome&, std::shared_ptr<preview_file>)> ended;

    // Converts with `settings` (a preview_settings result) into `file`; false while one is made.
    bool start(flow::convert_settings settings, std::shared_ptr<preview_file> file);
    void cancel();
    bool running() const { return job_ != nullptr; }
    // 0 to 1.
    double progress() const;

private:
    flow::convert_engine& engine_;
    flow::start_job start_job_;
    std::shared_ptr<running_conversion> job_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace flow
