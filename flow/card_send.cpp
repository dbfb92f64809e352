/*
 * Turns a plan of files for a card into jobs, progress figures and the sentences a window shows.
 * card_plan_job makes the plan on a worker, and the plan_ functions word it as rows, totals and a
 * reason for not sending. card_send_job then runs that plan, and its worker feeds a shared
 * card_send_state through two callbacks, one for progress and one for outcomes. The state guards a
 * send_meter, the outcomes and the final report with one mutex, so a window can read them while
 * the run goes on. Afterwards summarize_send walks the outcomes in the order they were told.
 */
#include "card_send.h"

#include "card/messages.h"
#include "dpg/conversion_plan.h"
#include "io/file_io.h"
#include "outcomes/words.h"
#include "streams/collection_scan.h"

#include <algorithm>
#include <cmath>

namespace flow {
namespace {

using card::send_action;
using kind = card::sent_file::kind;

std::string file_name_of(const std::string& path)
{
    return io::to_utf8(io::to_fs_path(path).filename());
}

std::string size_words(std::int64_t bytes)
{
    // A negative count is raised to 0 before the cast; otherwise -1 would turn into the largest
    // unsigned 64-bit number and be shown as a huge size.
    return streams::size_text(static_cast<std::uint64_t>(std::max<std::int64_t>(bytes, 0)));
}

std::string joined(const std::vector<std::string>& parts, std::string_view joint)
{
    std::string text;
    for (const auto& part : parts) {
        // The joint goes in once there is text before it, so "a" and "b" give "a; b" and a single
        // part stands without one.
        text += (text.empty() ? "" : std::string(joint)) + part;
    }
    return text;
}

std::string action_text(const card::send_item& item)
{
    // Tested before the action, since an item found on the card may still carry copy or convert as
    // its action and would be worded as work to do.
    if (item.already_there) {
        return "On the card already";
    }
    switch (item.action) {
    case send_action::copy: return "Copy";
    case send_action::rebuild: return "Rebuild as version " + std::to_string(item.version);
    case send_action::convert:
        return "Convert: version " + std::to_string(item.version) + ", " + std::to_string(item.video_kbps) +
               " kbit/s video, " + streams::length_text(item.seconds);
    case send_action::refuse: break;
    }
    return "Refused";
}

std::string refusal_text(const card::send_item& item)
{
    // An unreadable file is worded from its I/O error, which says more than a fixed sentence.
    // Without an error, or for another refusal, the item's own sentence is used.
    if (item.refused == card::refusal::unreadable && item.error) {
        return outcomes::line(*item.error);
    }
    return item.sentence;
}

bool has_item_sent(const card::send_plan& plan)
{
    return std::any_of(plan.items.begin(), plan.items.end(), [](const auto& item) { return item.sent(); });
}

std::string card_words(const card::send_plan& plan)
{
    // A card without a label is called by its mount point, so that sentences built around the name
    // do not have a gap.
    return plan.target.label.empty() ? plan.target.where.mount_point : plan.target.label;
}

std::string files_count(std::size_t count)
{
    return std::to_string(count) + (count == 1 ? " file" : " files");
}

} // namespace

card::conversion_estimator card_estimator(convert_engine& engine)
{
    return {[&engine](const std::string& input, const card::conversion_settings& settings) {
        const auto info = engine.probe(input);
        // A video the engine cannot use gives an estimate with just the error filled in, so the
        // reason travels back to the planner and no length is computed from a failed probe.
        if (!info.usable()) {
            card::conversion_estimate refused;
            refused.error = info.error;
            return refused;
        }
        // The probe tells no frame rate: the converter's usual 24, which a slower source only lowers.
        return card::expected_conversion(info.duration, dpg::planned_output{}.fps, settings);
    }};
}

card::send_tools::convert_function card_converter(convert_engine& engine)
{
    return [&engine](const std::string& input, const std::string& output, const card::conversion_settings& asked,
                     const card::conversion_observer& observer) {
        const auto& player = dpg::player(asked.player);
        convert_settings settings;
        settings.input = input;
        settings.output = output;
        settings.player = asked.player;
        // The version is the player's default and not part of what was asked; bitrate and target
        // size are taken over from the request unchanged.
        settings.version = player.default_version;
        settings.video_kbps = asked.video_kbps;
        settings.target_bytes = asked.target_bytes;
        // The create window's first thumbnail: a tenth into the video, past a fade from black.
        settings.thumbnail_seconds = engine.probe(input).duration / 10;
        // Turns the engine's done and total into a fraction for the observer: 50 of 200 gives
        // 0.25. A total of 0 gives 0.0 and avoids the division, and a count past the total is held
        // at 1.0. With no observer the answer is true; otherwise the observer's own answer is
        // handed back to the engine.
        const auto converted = engine.convert(settings, [&observer](std::int64_t done, std::int64_t total) {
            return !observer || observer(total > 0 ? std::min(1.0, double(done) / double(total)) : 0.0);
        });
        card::conversion_outcome outcome;
        outcome.notes = converted.notes;
        // Cancelled is tested before the error, so a conversion that was stopped and also left an
        // error text is told as cancelled and not as failed.
        if (converted.cancelled) {
            outcome.result = card::conversion_outcome::kind::cancelled;
        } else if (!converted.error.empty()) {
            outcome.result = card::conversion_outcome::kind::failed;
            // A converter that tells its failure only in words (the tests' own) is told as FFmpeg's refusal.
            auto failure = converted.failure.value_or(outcomes::failure(outcomes::kind::ffmpeg_refused, input));
            // A failure the engine typed itself keeps its own detail; the plain error text is put
            // in just where the failure was made up here.
            if (!converted.failure) {
                failure.detail = converted.error;
            }
            outcome.failure = std::move(failure);
        }
        return outcome;
    };
}

job card_plan_job(card::plan_request request, const card_send_tools& tools,
                  std::function<void(io::io_status, card::send_plan)> planned)
{
    struct result {
        io::io_status status;
        card::send_plan plan;
    };
    // Shared by the two closures below: the work fills it and the last step moves it out, so it
    // must outlive whichever closure is dropped first.
    auto made = std::make_shared<result>();
    job plan;
    plan.what = std::string(send_progress_name);
    plan.progress_dialog = false;
    // The estimator is built now, while `tools` is still a valid reference; the closure keeps the
    // estimator and not `tools`. Without an engine an empty estimator is passed on to the planner.
    plan.work = [made, request = std::move(request),
                 estimator = tools.engine ? card_estimator(*tools.engine) : card::conversion_estimator{}](
                    job_control&) { made->status = card::plan_send(request, estimator, made->plan); };
    plan.then = [made, planned = std::move(planned)](job_end end) {
        if (!end.cancelled && planned) {
            planned(std::move(made->status), std::move(made->plan));
        }
    };
    return plan;
}

// Keeps a reference to the plan, which must outlive the meter and keep its number of items,
// because the vectors here are sized once and indexed like plan.items. card_send_state meets this
// by declaring its plan before its meter.
send_meter::send_meter(const card::send_plan& plan)
    : plan_(plan), weights_(plan.items.size(), 0.0), parts_(plan.items.size(), 0.0),
      phases_(plan.items.size(), card::send_phase::preparing), begun_(plan.items.size(), false),
      done_(plan.items.size(), false)
{
    double known = 0;
    std::size_t known_count = 0;
    for (const auto& item : plan.items) {
        if (item.sent() && item.seconds > 0) {
            known += item.seconds;
            ++known_count;
        }
    }
    // The average of the known lengths stands in for an unknown one: with 60 s, 120 s and one
    // unknown, the unknown weighs 90 and the total is 270. When no length is known, each sent file
    // weighs 1.
    const double unknown_weight = known_count > 0 ? known / static_cast<double>(known_count) : 1.0;
    for (std::size_t i = 0; i < plan.items.size(); ++i) {
        const auto& item = plan.items[i];
        if (item.sent()) {
            weights_[i] = item.seconds > 0 ? item.seconds : unknown_weight;
            total_ += weights_[i];
        }
    }
}

// A file's own course: a copy is written, then read back; a rebuild takes as long again as the copy
// that follows it; a conversion takes nearly all of its file's time.
double send_meter::part_of(const card::send_progress& progress) const
{
    struct shares {
        double making;
        double writing;
    };
    // Indexes the plan without a check; heard() has already turned away an item that is out of
    // range.
    const auto action = plan_.items[progress.item].action;
    // The two shares are making and writing, and what they leave of 1 is reading back: 0.5 for a
    // copy, a third for a rebuild, 0.05 for a conversion. A conversion half written stands at 0.9
    // + 0.05 * 0.5 = 0.925.
    const shares split = action == send_action::copy      ? shares{0.0, 0.5}
                         : action == send_action::rebuild ? shares{1.0 / 3, 1.0 / 3}
                                                          : shares{0.9, 0.05};
    const double fraction = std::clamp(progress.fraction, 0.0, 1.0);
    switch (progress.phase) {
    case card::send_phase::preparing: return split.making * fraction;
    case card::send_phase::writing: return split.making + split.writing * fraction;
    case card::send_phase::reading_back: break;
    }
    return split.making + split.writing + (1 - split.making - split.writing) * fraction;
}

void send_meter::heard(const card::send_progress& progress)
{
    // Progress that arrives after a file has ended is dropped, as it could otherwise change the
    // phase of a file already counted as whole.
    if (progress.item >= parts_.size() || done_[progress.item]) {
        return;
    }
    begun_[progress.item] = true;
    const auto part = part_of(progress);
    // A file's part does not go back, so the total does not either. Equal parts are let through
    // for the phase: a copy gives 0 while preparing and again at the start of writing, and a
    // strict comparison would keep the old phase there.
    if (part >= parts_[progress.item]) {
        parts_[progress.item] = part;
        phases_[progress.item] = progress.phase;
    }
}

void send_meter::ended(std::size_t item)
{
    if (item < parts_.size()) {
        begun_[item] = true;
        done_[item] = true;
        // A file that failed or was cancelled counts as whole too, so the total can still reach 1.
        // One that is not sent has weight 0 and adds nothing here.
        parts_[item] = 1;
    }
}

send_meter::reading send_meter::now() const
{
    reading now;
    double covered = 0;
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        // Two files weighing 60 and 120, the first done and the second half way, cover 60 + 60 =
        // 120 of 180, so `all` is about 0.67.
        covered += weights_[i] * parts_[i];
        // The first match is kept, even if a later file has begun as well. The weight test leaves
        // out files that are not sent, which have nothing to show.
        if (!now.item && weights_[i] > 0 && begun_[i] && !done_[i]) {
            now.item = i;
            now.phase = phases_[i];
            now.file = parts_[i];
        }
    }
    // A plan with nothing to send has a total of 0; it reads as 0 instead of dividing by zero.
    now.all = total_ > 0 ? covered / total_ : 0;
    return now;
}

void card_send_state::heard(const card::send_progress& progress)
{
    const std::lock_guard lock(mutex_);
    meter_.heard(progress);
}

void card_send_state::told(const card::sent_file& file)
{
    // The meter has no lock of its own, so it is changed under this one together with the list.
    // The list grows in the order of telling, which summarize_send relies on for its counts.
    const std::lock_guard lock(mutex_);
    meter_.ended(file.item);
    outcomes_.push_back(file);
}

void card_send_state::finished(const card::send_report& report)
{
    const std::lock_guard lock(mutex_);
    report_ = report;
}

send_meter::reading card_send_state::progress() const
{
    const std::lock_guard lock(mutex_);
    return meter_.now();
}

std::vector<card::sent_file> card_send_state::outcomes() const
{
    const std::lock_guard lock(mutex_);
    // Hands out a copy made under the lock, so the caller can walk it while the worker goes on
    // adding outcomes.
    return outcomes_;
}

std::optional<card::send_report> card_send_state::report() const
{
    const std::lock_guard lock(mutex_);
    // Empty until finished() has been called, which card_send_job does after the run has returned.
    return report_;
}

job card_send_job(std::shared_ptr<card_send_state> state, const card_send_tools& tools,
                  std::function<void(const card::sent_file&)> told, std::function<void(job_end)> ended)
{
    const auto& plan = state->plan();
    job send;
    send.what = std::string(send_progress_name);
    // Progress is counted in thousandths of the whole send; the same 1000 must be given in the
    // progress calls below.
    send.total = 1000;
    send.progress_dialog = false;
    // A card UDisks2 mounted is held whole, so that it is not ejected meanwhile; a folder used as a card
    // only where the files go, since its volume may be the computer's own disk.
    send.targets.push_back(plan.target.ejectable() ? job_target::volume(plan.target.where.mount_point)
                                                   : job_target::folder(plan.folder));
    for (const auto& item : plan.items) {
        // Inputs that are refused or already on the card are not read by the send, so they are not
        // held and stay free for other jobs.
        if (item.sent()) {
            send.targets.push_back(job_target::file(item.input));
        }
    }
    // The closure owns a share of the state and a copy of `tools`, so neither depends on the
    // caller's variables. The engine is still a bare pointer and must live until the work has
    // returned.
    send.work = [state, tools, told = std::move(told)](job_control& control) {
        card::send_tools run_tools;
        run_tools.pictures = tools.pictures;
        if (tools.engine != nullptr) {
            run_tools.convert = card_converter(*tools.engine);
        }
        const auto observer = [&](const card::send_progress& progress) {
            // The meter is fed first and read back afterwards, so the figure includes this very
            // step: 0.4567 of the whole is told as 457. The job's answer is returned to the run.
            state->heard(progress);
            return control.progress(std::llround(state->progress().all * 1000), 1000);
        };
        const auto tell = [&](const card::sent_file& file) {
            // Stored before it is posted, so the outcome is already in the state when the window's
            // callback runs. The posted closure copies the file, since the reference may not last
            // until then.
            state->told(file);
            if (told) {
                control.post([told, file] { told(file); });
            }
        };
        state->finished(card::run_send(state->plan(), run_tools, 1, observer, tell));
    };
    send.then = std::move(ended);
    return send;
}

void take_card(card::send_plan& plan, const card::card_info& card)
{
    // Set aside before the whole target is overwritten below, because it carries the space
    // measured for the plan. Names from the listed card replace its own just where they are not
    // empty.
    auto where = plan.target.where;
    // UDisks2's names of the mount and its file system, as the list shows them.
    if (!card.where.mount_point.empty()) {
        where.mount_point = card.where.mount_point;
    }
    if (!card.where.file_system.empty()) {
        where.file_system = card.where.file_system;
    }
    plan.target = card;
    plan.target.where = std::move(where);
}

std::string progress_caption(const card::send_plan& plan, const send_meter::reading& reading)
{
    // No file is under way before the first progress and once the last sent file has ended; the
    // caption is then empty.
    if (!reading.item) {
        return {};
    }
    const auto& item = plan.items[*reading.item];
    // While a file is being made the caption names the input; once it is written or read back it
    // uses the name on the card.
    const auto name = file_name_of(item.input);
    switch (reading.phase) {
    case card::send_phase::preparing:
        return (item.action == send_action::convert ? "Converting " : "Rebuilding ") + name;
    case card::send_phase::writing: return "Writing " + item.name + " to the card";
    case card::send_phase::reading_back: break;
    }
    return "Reading " + item.name + " back from the card";
}

std::vector<plan_row> plan_rows(const card::send_plan& plan)
{
    std::vector<plan_row> rows;
    for (const auto& item : plan.items) {
        plan_row row;
        row.name = item.name;
        row.from = item.input;
        row.action = action_text(item);
        row.refused = item.action == send_action::refuse;
        row.fits = item.fits;
        if (item.sent()) {
            // A copy's size is that of the file itself; "~" marks a size that is estimated because
            // the file is yet to be made.
            row.size = (item.action == send_action::copy ? "" : "~") + size_words(item.bytes);
        }
        std::vector<std::string> notes;
        // A refused row gives its reason in place of the renaming, since a name on the card means
        // nothing for a file that is not sent.
        if (row.refused) {
            notes.push_back(refusal_text(item));
        } else if (!item.renamed.empty() || item.number > 1) {
            notes.push_back(card::text::sent_as(item.name, file_name_of(item.input), item.renamed, item.number));
        }
        if (item.already_there) {
            notes.emplace_back(card::text::already_there);
        }
        if (item.replaces) {
            notes.emplace_back("replaces the card's file of this name");
        }
        if (item.sent() && !item.fits) {
            notes.emplace_back("does not fit in the card's free space");
        }
        notes.insert(notes.end(), item.notes.begin(), item.notes.end());
        row.note = joined(notes, "; ");
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string plan_card_line(const card::send_plan& plan)
{
    const auto& target = plan.target;
    return "To " + card_words(plan) + " at " + target.where.mount_point + " (" + target.where.file_system + ", " +
           card::text::space_words(target.where) + "), playing with " + card::text::player_words(dpg::player(target.player), target.player_from);
}

std::vector<std::string> plan_totals(const card::send_plan& plan)
{
    const auto& target = plan.target;
    std::vector<std::string> lines;
    std::string space = "Needs " + size_words(plan.bytes_needed) +
                        (target.where.space_told() ? " of the " + size_words(plan.bytes_free) + " free"
                                                   : "; the card's " + card::text::space_words(target.where));
    if (card::is_fat(target.where.file_system)) {
        space += "; no file above 4 GiB less one byte (FAT)";
    }
    // Left out when fitting was refused, because the line added below then gives the reason. The
    // advice to fit the videos appears just when the plan has a conversion.
    if (plan.fit_refusal.empty() && !plan.fits()) {
        space += ": the files do not fit; leave some out" +
                 std::string(has_conversions(plan) ? ", or fit the videos to the card" : "");
    }
    lines.push_back(std::move(space));
    if (!plan.fit_refusal.empty()) {
        lines.push_back("Fit to card: " + card::text::fit_refused(plan.fit_refusal));
    } else if (plan.fit_video_kbps > 0) {
        lines.push_back("Fit to card: the videos at " + std::to_string(plan.fit_video_kbps) + " kbit/s video" +
                        (plan.fit_at_player_limit ? ", the most the player keeps up with" : "") + "; " +
                        size_words(plan.fit_margin) + " of the free space kept free");
    }
    return lines;
}

bool plan_can_send(const card::send_plan& plan)
{
    return plan.fits() && has_item_sent(plan);
}

std::string plan_blocker(const card::send_plan& plan)
{
    // Must come before the next test: an empty plan has no item to send either and would be told
    // that its files are on the card or refused. An empty answer here goes together with
    // plan_can_send being true.
    if (plan.items.empty()) {
        return "Add the files to send: Add Files..., or drop them on this window";
    }
    if (!has_item_sent(plan)) {
        return "Nothing to send: each file is on the card already or refused";
    }
    if (!plan.fits()) {
        return "The files do not fit the card as they are";
    }
    return {};
}

std::optional<int> rebuild_offer(const card::send_plan& plan)
{
    for (const auto& item : plan.items) {
        if (item.refused == card::refusal::version_not_played) {
            // The first such file decides the version that the single offer names.
            return item.version;
        }
    }
    return std::nullopt;
}

std::string rebuild_offer_text(const card::send_plan& plan, int version)
{
    return "Rebuild the files " + std::string(dpg::player(plan.target.player).name) + " does not play as version " +
           std::to_string(version);
}

bool replace_offered(const card::send_plan& plan)
{
    // An item counts whether its namesake is being kept or is already set to be replaced, so the
    // offer stays when the user has chosen to replace.
    return std::any_of(plan.items.begin(), plan.items.end(),
                       [](const auto& item) { return item.refused == card::refusal::kept_existing || item.replaces; });
}

bool has_conversions(const card::send_plan& plan)
{
    return std::any_of(plan.items.begin(), plan.items.end(),
                       [](const auto& item) { return item.action == send_action::convert; });
}

std::string outcome_line(const card::send_plan& plan, const card::sent_file& file, std::size_t sent_before,
                         bool stop_told)
{
    const auto& item = plan.items[file.item];
    const auto input = file_name_of(item.input) + ": ";
    const auto on_card = file.path + ": ";
    switch (file.result) {
    case kind::sent: return input + "sent to " + file.path;
    case kind::already_there: return input + std::string(card::text::already_there);
    case kind::refused: return input + refusal_text(item);
    case kind::kept_existing: return input + std::string(card::text::kept_existing);
    case kind::not_made: return file.message;
    case kind::cancelled:
        // If an earlier outcome already told of the stop, the count of files sent before it is not
        // repeated.
        return input + (stop_told ? std::string(card::text::cancelled)
                                  : card::text::stopped_at(card::text::cancelled, sent_before));
    case kind::not_begun:
        // Its message is about the card: it was being ejected.
        return input + (file.message.empty() ? std::string(card::text::stopped_before)
                                             : "was not sent: " + card_words(plan) + " " + file.message);
    case kind::card_full: return input + card::text::stopped_at(card::text::card_is_full, sent_before);
    case kind::read_back_differs: return input + card::text::stopped_at(card::text::read_back_differs, sent_before);
    case kind::write_failed: break;
    }
    const auto line = file.error ? outcomes::line(*file.error) : on_card + "could not be written";
    // An error about the input's own path means that reading the source failed, not the card, so
    // its line stands without the words about the card.
    if (file.error && file.error->path == item.input) {
        return line;
    }
    return card::text::stopped_at(line + "; " + std::string(card::text::not_on_card), sent_before);
}

send_summary summarize_send(const card::send_plan& plan, const std::vector<card::sent_file>& outcomes,
                            const card::send_report& report)
{
    send_summary summary;
    std::size_t sent = 0;
    std::size_t on_card = 0;
    bool stop_told = false;
    for (const auto& file : outcomes) {
        // Worded before the counters move, so `sent` holds the files sent before this one: after
        // two sent files, a full card on the third is told with 2.
        summary.lines.push_back(outcome_line(plan, file, sent, stop_told));
        if (file.result == kind::cancelled || file.result == kind::card_full ||
            file.result == kind::read_back_differs || file.result == kind::write_failed) {
            stop_told = true;
        }
        if (file.result == kind::sent) {
            ++sent;
        }
        if (file.result == kind::sent || file.result == kind::already_there) {
            ++on_card;
        }
    }
    // Files already on the card are included, so 3 wanted with 2 sent and 1 already there is
    // complete and reads "2 of 3 files sent", with the others on it already.
    const auto wanted = static_cast<std::size_t>(std::count_if(
        plan.items.begin(), plan.items.end(), [](const auto& item) { return item.action != send_action::refuse; }));
    const auto card = card_words(plan);
    summary.complete = !report.cancelled && !report.stopped && !report.ejecting && on_card == wanted;
    // Ejecting goes first, so its headline wins even if the report also says cancelled or stopped.
    if (report.ejecting) {
        summary.headline = card + " " + std::string(card::text::send_while_ejecting);
    } else if (report.cancelled || report.stopped) {
        summary.headline = std::string(report.cancelled ? "Cancelled" : "Stopped") + ": " + std::to_string(sent) +
                           " of " + files_count(wanted) + " sent to " + card;
    } else if (summary.complete && sent == wanted) {
        summary.headline = (wanted == 1 ? std::string("The file") : "All " + files_count(wanted)) + " sent to " + card;
    } else if (summary.complete) {
        summary.headline = std::to_string(sent) + " of " + files_count(wanted) + " sent to " + card +
                           "; the others were on it already";
    } else {
        summary.headline = std::to_string(sent) + " of " + files_count(wanted) + " sent to " + card;
    }
    return summary;
}

} // namespace flow
