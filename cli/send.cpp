/*
 * Plans a send to a card, then either prints that plan, refuses it whole or carries it out. The
 * command first gives way to another program if an input needs converting and a hand-over exists.
 * Otherwise the plan it gets decides everything after: the helpers above it turn plan items into
 * table cells and error lines, and during the run two callbacks report back, one with progress and
 * one with each file's result. Both callbacks write to the error stream under one mutex, so a
 * result never lands in the middle of a progress line. The results collect in a batch outcome that
 * gives the exit code.
 */
#include "send.h"

#include "columns.h"
#include "dpg_writing.h"
#include "open.h"
#include "texts.h"

#include "card/messages.h"
#include "card/send_plan.h"
#include "dpg/dpg_file.h"
#include "io/cores.h"
#include "io/file_io.h"
#include "io/temporary_files.h"
#include "outcomes/words.h"
#include "streams/collection_scan.h"

#include <algorithm>
#include <array>
#include <mutex>

namespace velmux_cli {
namespace {

using card::refusal;
using card::send_action;
using kind = card::sent_file::kind;

// Used both for a dry run and for a real one, so a refused item gets the same code in each.
exit_code code_of(refusal refused)
{
    switch (refused) {
    case refusal::none: return done;
    case refusal::check_error:
    case refusal::version_not_played:
    case refusal::bitrate_above_player: return check_finding;
    case refusal::cannot_convert: return not_dpg_data;
    case refusal::unreadable:
    case refusal::too_large_for_fat:
    case refusal::kept_existing: break;
    }
    // Reached by the cases that break, and by a value outside the enumerators, so every refusal
    // without a code of its own ends as an I/O failure.
    return io_failure;
}

std::string target_of(const card::send_plan& plan, const card::send_item& item)
{
    return io::to_utf8(io::to_fs_path(plan.folder) / io::to_fs_path(item.name));
}

// A kept file is named by its path on the card, since that is the file in the way; the other
// refusals name the input. An unreadable item without an error record falls through to the last
// line and its plain sentence.
std::string refusal_line(const card::send_plan& plan, const card::send_item& item)
{
    if (item.refused == refusal::unreadable && item.error) {
        return outcomes::line(*item.error);
    }
    if (item.refused == refusal::kept_existing) {
        return target_of(plan, item) + ": " + item.sentence + std::string(text::force_hint);
    }
    if (item.refused == refusal::version_not_played) {
        return item.input + ": " + item.sentence + text::rebuild_hint(item.version);
    }
    return item.input + ": " + item.sentence;
}

// A DPG file the front program sends itself; anything else is a video for the media program.
bool needs_conversion(const std::string& input)
{
    // A file that opens, or one that failed for a reason other than its content, stays with this
    // program, which then reports the failure itself.
    const auto opened = dpg::open_dpg(input);
    if (opened.file || !outcomes::is_input_fault(opened.failure->kind)) {
        return false;
    }
    // Too short a header alone does not tell a cut-off DPG file from some tiny other file, so the
    // name decides: with a DPG name it is not taken for a video.
    return !(opened.failure->kind == outcomes::kind::short_header &&
             streams::has_dpg_name(io::to_utf8(io::to_fs_path(input).filename())));
}

// The refused and already-there cases return early, so the suffixes below apply only to files that
// would be written, as in "copy, replacing the card's file (does not fit)".
std::string what_cell(const card::send_item& item)
{
    if (item.already_there) {
        return "on the card already";
    }
    std::string what;
    switch (item.action) {
    case send_action::copy: what = "copy"; break;
    case send_action::rebuild: what = "rebuild as version " + std::to_string(item.version); break;
    case send_action::convert:
        what = "convert: version " + std::to_string(item.version) + ", " + std::to_string(item.video_kbps) +
               " kbit/s video, " + streams::length_text(item.seconds);
        break;
    case send_action::refuse:
        // The row names the input, so an input that cannot be read says only what happened to it.
        return "refused: " +
               (item.refused == refusal::unreadable && item.error ? outcomes::words_of(*item.error) : item.sentence);
    }
    if (item.replaces) {
        what += ", replacing the card's file";
    }
    if (!item.fits) {
        what += " (does not fit)";
    }
    return what;
}

std::string size_cell(const card::send_item& item)
{
    if (item.action == send_action::refuse) {
        return "-";
    }
    // The tilde marks a size that is an estimate: a copy's size is known, while a rebuilt or
    // converted file does not exist yet.
    return (item.action == send_action::copy ? "" : "~") + streams::size_text(static_cast<std::uint64_t>(item.bytes));
}

std::string card_line(const card::send_plan& plan)
{
    const auto& target = plan.target;
    std::string line = "Card: " + target.label + " at " + target.where.mount_point + " (" + target.where.file_system +
                       "), " + card::text::player_words(dpg::player(target.player), target.player_from) + "; " +
                       streams::size_text(static_cast<std::uint64_t>(plan.bytes_needed)) + " needed, " +
                       (target.where.space_told() ? streams::size_text(static_cast<std::uint64_t>(plan.bytes_free)) + " free"
                                                  : card::text::space_words(target.where));
    if (plan.fit_margin > 0) {
        line += ", " + streams::size_text(static_cast<std::uint64_t>(plan.fit_margin)) + " of it kept free";
    }
    // A refused fit ends the line here, because no bitrate was settled on and the reason already
    // says why the send cannot go ahead.
    if (!plan.fit_refusal.empty()) {
        return line + ": " + plan.fit_refusal;
    }
    if (plan.fit_video_kbps > 0) {
        line += "; the conversions at " + std::to_string(plan.fit_video_kbps) + " kbit/s video" +
                (plan.fit_at_player_limit ? ", the most the player keeps up with" : "");
    }
    return line + (plan.fits() ? "" : ": the files do not fit");
}

void print_plan(const card::send_plan& plan, std::ostream& out)
{
    std::vector<std::vector<std::string>> rows{{"NAME", "SIZE", "WHAT", "FROM"}};
    for (const auto& item : plan.items) {
        rows.push_back({item.name, size_cell(item), what_cell(item), item.input});
    }
    print_columns(rows, out);
    out << card_line(plan) << '\n';
}

// The plan's notes on a file about to be sent: the name it gets instead, and the check's warnings.
void tell_notes(const card::send_item& item, std::ostream& err)
{
    // A number above 1 also means that the name on the card differs from the input's, even when no
    // reason for renaming is given.
    if (!item.renamed.empty() || item.number > 1) {
        err << text::problem(item.input + ": " +
                             card::text::sent_as(item.name, io::to_utf8(io::to_fs_path(item.input).filename()),
                                                 item.renamed, item.number))
            << '\n';
    }
    for (const auto& note : item.notes) {
        err << text::problem(item.input + ": " + note) << '\n';
    }
}

// The progress of the file being made or written, on one line that each step rewrites.
class progress_line {
public:
    // Keeps references to the stream and the plan, so both must outlive this object.
    progress_line(std::ostream& err, const card::send_plan& plan, bool shown) : err_(err), plan_(plan), shown_(shown) {}

    // Returns true in every case, shown or not, so that the display never stops a send.
    bool update(const card::send_progress& progress)
    {
        if (!shown_) {
            return true;
        }
        // Indexed by the numeric value of the progress phase, so the order here must match that
        // enumeration.
        static constexpr std::array<const char*, 3> phases{"making", "writing", "reading back"};
        // The cast cuts off the fraction, so 0.999 shows as 99% and 100% appears only once the
        // step is complete.
        const int percent = static_cast<int>(progress.fraction * 100);
        std::lock_guard lock(mutex_);
        std::string line = plan_.items[progress.item].name + ": " + phases[static_cast<std::size_t>(progress.phase)] +
                           " " + std::to_string(percent) + "%";
        // Progress can arrive far more often than the percentage changes; an unchanged line is not
        // written again.
        if (line != last_) {
            last_ = line;
            // Pads with spaces to the widest line so far, so no tail of the old one remains: after
            // "a.dpg: writing 100%" (19 characters), "b.dpg: making 0%" (16) gets 3 spaces.
            const auto width = std::max(width_, line.size());
            line.resize(width, ' ');
            width_ = width;
            err_ << '\r' << line << std::flush;
        }
        return true;
    }
    // Lent out so that a caller can hold it across both the clearing and its own output.
    std::mutex& mutex() { return mutex_; }
    // The caller must already hold the mutex; locking it here again would be undefined, as it is
    // not recursive.
    void clear_locked()
    {
        // Zero width means that no progress line is on screen. Forgetting the last text lets the
        // same line be drawn again after a message.
        if (width_ > 0) {
            err_ << '\r' << std::string(width_, ' ') << '\r' << std::flush;
            width_ = 0;
            last_.clear();
        }
    }

private:
    std::ostream& err_;
    const card::send_plan& plan_;
    bool shown_;
    std::mutex mutex_;
    // The text before padding, so that it compares equal to a freshly built line.
    std::string last_;
    std::size_t width_ = 0;
};

} // namespace

// Must run before the command itself, which looks the player up again without reporting an unknown
// name.
std::string send_usage_problem(const send_options& options)
{
    if (options.player && !dpg::find_player(*options.player)) {
        return "--player takes " + dpg::player_names();
    }
    if (options.jobs < 1) {
        return "--jobs takes a count of 1 or more";
    }
    return {};
}

exit_code run_send_command(const send_options& options, const send_media& media, std::ostream& out, std::ostream& err)
{
    // Comes before any planning or output, because the other program starts over with the whole
    // command line. With no hand-over, the inputs are not opened here at all.
    if (media.hand_over && std::any_of(options.inputs.begin(), options.inputs.end(),
                                       [](const auto& input) { return needs_conversion(input); })) {
        return static_cast<exit_code>(media.hand_over());
    }
    card::plan_request request;
    request.inputs = options.inputs;
    request.folder = options.to;
    if (options.player) {
        request.player = dpg::find_player(*options.player);
    }
    request.rebuild_for_player = options.rebuild;
    request.replace = options.force;
    request.fit = options.fit;
    card::send_plan plan;
    if (auto status = card::plan_send(request, media.estimator, plan)) {
        err << text::problem(outcomes::line(*status)) << '\n';
        return io_failure;
    }
    if (options.dry_run) {
        print_plan(plan, out);
        out.flush();
        // The codes are compared by their numeric value, so the highest one among the refusals and
        // the fit is returned.
        exit_code worst = plan.fits() ? done : io_failure;
        for (const auto& item : plan.items) {
            worst = std::max(worst, code_of(item.refused));
        }
        return worst;
    }
    // Nothing has been written yet at this point. The refused items are told first, as they would
    // otherwise go unmentioned.
    if (!plan.fits()) {
        for (const auto& item : plan.items) {
            if (item.action == send_action::refuse) {
                err << text::problem(refusal_line(plan, item)) << '\n';
            }
        }
        err << text::problem(plan.folder + ": " +
                             (plan.fit_refusal.empty() ? card::text::does_not_fit(plan.bytes_needed, plan.bytes_free)
                                                       : card::text::fit_refused(plan.fit_refusal)))
            << '\n';
        return io_failure;
    }

    // Ctrl+C cancels the send, which removes what it was writing and tells it; a second one ends the
    // program at once, and the registry of temporaries removes the file being written.
    const io::signals_ask_to_stop stop_on_signals;
    progress_line progress(err, plan, options.progress);
    batch_outcome outcome;
    card::send_tools tools{media.pictures, media.convert};
    // An empty converter stays empty instead of being wrapped into one that looks usable. With 8
    // usable cores, 3 jobs get 2 threads each; with 2 cores, 4 jobs still get 1 each.
    if (tools.convert && options.jobs > 1) {
        // The conversions at once share the cores.
        const int threads = std::max(1, io::usable_cores() / options.jobs);
        tools.convert = [convert = media.convert, threads](const std::string& input, const std::string& output,
                                                           card::conversion_settings settings,
                                                           const card::conversion_observer& observer) {
            settings.threads = threads;
            return convert(input, output, settings, observer);
        };
    }
    // A false result asks the send to stop; as the update returns true, only a signal brings that
    // about.
    const auto observer = [&](const card::send_progress& p) { return progress.update(p) && !io::stop_asked(); };
    std::size_t sent = 0;
    bool stop_told = false;
    const auto told = [&](const card::sent_file& file) {
        const auto& item = plan.items[file.item];
        // Held until the callback ends, so the cleared line, the notes and the result stay
        // together.
        std::lock_guard lock(progress.mutex());
        progress.clear_locked();
        const auto problem = [&](const std::string& line) { err << text::problem(line) << '\n'; };
        // These defaults stand for the cases below that only print a message, such as a full card.
        exit_code code = io_failure;
        ended how = ended::by_code;
        switch (file.result) {
        case kind::sent:
            tell_notes(item, err);
            for (const auto& note : file.notes) {
                problem(note);
            }
            out << file.path << '\n' << std::flush;
            ++sent;
            code = done;
            break;
        case kind::already_there:
            problem(file.path + ": " + std::string(card::text::already_there));
            code = done;
            break;
        case kind::refused:
            problem(refusal_line(plan, item));
            code = code_of(item.refused);
            // The code alone would make a kept file look like an I/O failure, so the way it ended
            // is recorded too.
            how = item.refused == refusal::kept_existing ? ended::existing_kept : ended::by_code;
            break;
        case kind::kept_existing:
            problem(file.path + ": " + std::string(card::text::kept_existing) + std::string(text::force_hint));
            how = ended::existing_kept;
            break;
        case kind::not_made:
            problem(file.message);
            // Separates an input that cannot be converted from a failure around it, such as in
            // writing.
            code = file.input_fault ? not_dpg_data : io_failure;
            break;
        case kind::cancelled:
            // The file the send stopped at says what stays whole; those after it, only that they were not sent.
            problem(
                item.input + ": " +
                (stop_told ? std::string(card::text::cancelled) : card::text::stopped_at(card::text::cancelled, sent)));
            stop_told = true;
            how = ended::cancelled;
            break;
        case kind::not_begun:
            problem(item.input + ": " + std::string(card::text::stopped_before));
            how = ended::not_sent;
            break;
        case kind::card_full: problem(file.path + ": " + card::text::stopped_at(card::text::card_is_full, sent)); break;
        case kind::read_back_differs:
            problem(file.path + ": " + card::text::stopped_at(card::text::read_back_differs, sent));
            break;
        case kind::write_failed: {
            const auto line =
                outcomes::line(file.error ? *file.error : outcomes::failure(outcomes::kind::cannot_write, file.path));
            // An error about the input is told alone; any other also says what became of the file
            // on the card and how many were sent before it.
            problem(file.error && file.error->path == item.input
                        ? line
                        : card::text::stopped_at(line + "; " + std::string(card::text::not_on_card), sent));
            break;
        }
        }
        outcome.add({code, how});
    };
    // Both callbacks refer to locals of this function, so neither may be called after it returns.
    const auto report = card::run_send(plan, tools, options.jobs, observer, told);
    if (report.ejecting) {
        err << text::problem(plan.target.where.mount_point + ": " + std::string(card::text::send_while_ejecting))
            << '\n';
    }
    return end_batch(outcome, out, err);
}

} // namespace velmux_cli
