/*
 * Rebuilds DPG files, either into new files one after another or in place by several threads. Both
 * ways fill a streams::rebuild_request, let streams::rebuild_dpg do the work and let tell report
 * its end, which is added to a batch_outcome for end_batch to sum up. The in-place threads share
 * the index of the next file, the outcome and the two output streams. rebuild_usage_problem
 * belongs before run_rebuild, which does not check the options again.
 */
#include "rebuild.h"

#include "dpg_writing.h"
#include "open.h"
#include "output_paths.h"
#include "texts.h"
#include "written_outputs.h"

#include "dpg/file_title.h"
#include "streams/make_dpg.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace velmux_cli {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view rebuilt_suffix = "_rebuilt.dpg";

std::string output_for(const rebuild_options& options, const std::string& input)
{
    return output_for_input(options.output, input, [](const std::string& file_name) {
        return dpg::default_output_name(file_name, std::string(rebuilt_suffix));
    });
}

file_end rebuild_one(const rebuild_options& options, const std::string& path, const std::string& output,
                     std::ostream& out, std::ostream& err)
{
    streams::rebuild_request request;
    request.input = path;
    request.output = output;
    request.version = options.version;
    if (options.thumbnail_at) {
        // rebuild_usage_problem refuses a text that does not parse, so by now it is expected to
        // give a time.
        request.thumbnail_at = streams::parse_picture_time(*options.thumbnail_at);
    }
    request.overwrite = options.force;
    request.pictures = options.pictures;
    const auto outcome = streams::rebuild_dpg(request, progress_for(options.progress, err, request.output));
    return tell(outcome, request.output, options.progress, out, err);
}

file_end rebuild_in_place(const rebuild_options& options, const std::string& path, bool progress, std::ostream& out,
                          std::ostream& err)
{
    streams::rebuild_request request;
    request.input = path;
    request.in_place = true;
    request.break_links = options.break_links;
    // In place a missing version becomes 4 here; rebuild_one passes it on as missing and leaves
    // the choice to the rebuild.
    request.version = options.version.value_or(4);
    if (options.thumbnail_at) {
        request.thumbnail_at = streams::parse_picture_time(*options.thumbnail_at);
    }
    request.pictures = options.pictures;
    const auto outcome = streams::rebuild_dpg(request, progress_for(progress, err, path));
    return tell(outcome, path, progress, out, err);
}

// The files of the command line, each once: a file named twice, also through another path or a
// link, would be rebuilt over itself by two jobs.
std::vector<bool> named_before(const std::vector<std::string>& files)
{
    std::vector<bool> twice(files.size(), false);
    std::set<fs::path> seen;
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::error_code error;
        // canonical needs an existing file. A path it cannot resolve is not marked as a repeat, so
        // its own rebuild gets to tell what is wrong with it.
        auto real = fs::canonical(io::to_fs_path(files[i]), error);
        // insert reports false for a path already in the set: "a.dpg" and "./a.dpg" give false,
        // then true, and the first naming is the one that is rebuilt.
        twice[i] = !error && !seen.insert(std::move(real)).second;
    }
    return twice;
}

exit_code run_in_place(const rebuild_options& options, std::ostream& out, std::ostream& err)
{
    // Filled before any thread starts and only read afterwards, so it needs no lock.
    const auto twice = named_before(options.files);
    batch_outcome outcome;
    std::mutex told;
    std::atomic<std::size_t> next{0};
    const bool alone = options.jobs <= 1;
    // Each job tells its file's lines at once when it is done, so that two files' lines never mix.
    const auto work = [&] {
        // The atomic increment hands each index to one job. A job ends when the index it draws is
        // past the last file.
        for (std::size_t i; (i = next++) < options.files.size();) {
            const auto& path = options.files[i];
            std::ostringstream file_out;
            std::ostringstream file_err;
            file_end end;
            if (twice[i]) {
                file_err << problem_line(path + ": is named twice; it is rebuilt once") << '\n';
            } else {
                end = rebuild_in_place(options, path, alone && options.progress, file_out, file_err);
            }
            // Held to the end of the turn: it guards both streams and the outcome, while the
            // rebuild itself has already run outside it.
            const std::lock_guard lock(told);
            out << file_out.str() << std::flush;
            err << file_err.str();
            // A repeat is told but not counted, so the summary speaks of distinct files.
            if (!twice[i]) {
                outcome.add(end);
            }
        }
    };
    std::vector<std::thread> jobs;
    // No more jobs than files, and at least one asked for: 8 jobs for 3 files make 3. The loop
    // starts at 1 because the calling thread is one of them, so 2 threads are added. With no files
    // none is added and work returns at once.
    const auto count = std::min<std::size_t>(static_cast<std::size_t>(std::max(options.jobs, 1)), options.files.size());
    for (std::size_t j = 1; j < count; ++j) {
        jobs.emplace_back(work);
    }
    work();
    // The jobs use this function's variables by reference, and end_batch reads the outcome without
    // the lock: all must have ended first.
    for (auto& job : jobs) {
        job.join();
    }
    return end_batch(outcome, out, err);
}

} // namespace

// The first rule broken is the one told. The in-place rules come first, so the later check of -o
// for several files does not meet an output combined with --in-place.
std::string rebuild_usage_problem(const rebuild_options& options)
{
    if (options.in_place && options.output) {
        return "--in-place puts each file's rebuilt self in its place: -o does not apply";
    }
    if (options.in_place && options.force) {
        return "--in-place replaces each file as asked: --force does not apply";
    }
    if (options.break_links && !options.in_place) {
        return "--break-links applies to --in-place";
    }
    if (options.jobs > 1 && !options.in_place) {
        return "--jobs applies to --in-place";
    }
    if (auto problem = several_files_problem(options.output, options.files.size()); !problem.empty()) {
        return problem;
    }
    if (options.thumbnail_at && !streams::parse_picture_time(*options.thumbnail_at)) {
        return "--thumbnail-at takes seconds (12.5) or a percentage (10%)";
    }
    // Without a version asked for, the combination passes here, since the file's own version is
    // not known from the options.
    if (options.thumbnail_at && options.version && *options.version != 4) {
        return "--thumbnail-at applies to version 4 only";
    }
    return {};
}

exit_code run_rebuild(const rebuild_options& options, std::ostream& out, std::ostream& err)
{
    if (options.in_place) {
        return run_in_place(options, out, err);
    }
    // All output names are worked out before anything is written, so that output_clashes can
    // compare them with the inputs and with one another.
    std::vector<std::string> outputs;
    for (const auto& path : options.files) {
        outputs.push_back(output_for(options, path));
    }
    const auto clashes = output_clashes(options.files, outputs);
    batch_outcome outcome;
    for (std::size_t i = 0; i < options.files.size(); ++i) {
        if (clashes[i]) {
            err << text::problem(*clashes[i]) << '\n';
            // A clash counts as the end of its file, and the remaining files still get their turn.
            outcome.add(end_of(*clashes[i]));
            continue;
        }
        outcome.add(rebuild_one(options, options.files[i], outputs[i], out, err));
    }
    return end_batch(outcome, out, err);
}

} // namespace velmux_cli
