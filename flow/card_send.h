#pragma once

#include "convert_engine.h"
#include "job.h"

#include "card/send_plan.h"
#include "card/send_run.h"
#include "streams/picture_decoding.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Send to Card as the windows run it, without Qt: the plan made (on a worker) and shown before anything
// is written, the send as a job that holds the card and the files it reads, its progress per file and
// for all of them by their lengths, and what the window says at the end. The plan and the run are the
// card core's (card/send_plan.h, card/send_run.h); the conversions on the way are the create window's
// engine's, with the settings of the card's player.
namespace flow {

// The conversions of a send by `engine`: its probe for the plan's estimate, its convert on the way. The
// engine must outlive both; calls may come from any thread.
card::conversion_estimator card_estimator(convert_engine& engine);
card::send_tools::convert_function card_converter(convert_engine& engine);

// What the window's sends convert and rebuild with. Without an engine a video is refused as one the
// build cannot convert.
struct card_send_tools {
    convert_engine* engine = nullptr;
    streams::picture_decoding pictures; // a version 4 rebuild's thumbnail; empty: a black one
};

// The plan of `request` as a job that holds nothing (it only reads): every DPG file checked, every video
// probed. `planned` runs on the interface thread with the plan, or with why the card's folder could not
// be read; not at all when the job was cancelled.
job card_plan_job(card::plan_request request, const card_send_tools& tools,
                  std::function<void(io::io_status, card::send_plan)> planned);

// How far a send has come: each file from 0 to 1 over its making (a rebuild, a conversion), its writing
// and its reading back, and all of them together, each weighing its length in seconds (one of unknown
// length as much as the others on average), so that a film counts for more than a short clip.
class send_meter {
public:
    explicit send_meter(const card::send_plan& plan);

    void heard(const card::send_progress& progress);
    // The file's outcome was told: it is done with, whatever the outcome.
    void ended(std::size_t item);

    struct reading {
        std::optional<std::size_t> item; // the first file in the plan's order that is begun and not done
        card::send_phase phase = card::send_phase::preparing; // where that file is
        double file = 0;                                      // of that file
        double all = 0;
    };
    reading now() const;

private:
    double part_of(const card::send_progress& progress) const;

    const card::send_plan& plan_;
    std::vector<double> weights_; // 0 for a file that is not sent
    std::vector<double> parts_;
    std::vector<card::send_phase> phases_;
    std::vector<bool> begun_;
    std::vector<bool> done_;
    double total_ = 0;
};

// What a send's worker and the window share: the meter, the outcomes told so far and the report, each
// read and written under one lock.
class card_send_state {
public:
    explicit card_send_state(card::send_plan plan) : plan_(std::move(plan)), meter_(plan_) {}

    const card::send_plan& plan() const { return plan_; }

    void heard(const card::send_progress& progress);
    void told(const card::sent_file& file);
    void finished(const card::send_report& report);

    send_meter::reading progress() const;
    std::vector<card::sent_file> outcomes() const;
    std::optional<card::send_report> report() const;

private:
    const card::send_plan plan_;
    mutable std::mutex mutex_;
    send_meter meter_;
    std::vector<card::sent_file> outcomes_;
    std::optional<card::send_report> report_;
};

// The send of `state`'s plan as a job: it holds the card (no eject, no second send to it) and every file
// it reads, reports to `state`, and leaves nothing of a file it did not finish. `told` hears each file's
// outcome on the interface thread as it comes (until a Cancel, after which the job hands over nothing
// more); `ended` runs last, once the work has returned and the card is free again, with every outcome
// in `state`.
job card_send_job(std::shared_ptr<card_send_state> state, const card_send_tools& tools,
                  std::function<void(const card::sent_file&)> told, std::function<void(job_end)> ended);

// The plan's card as the side list knows it: its label, file system, player and UDisks2's objects; its
// space as the plan measured it.
void take_card(card::send_plan& plan, const card::card_info& card);

// What the progress says of the file `reading` is about: "Converting film.mkv", "Writing Beach.dpg to
// the card".
std::string progress_caption(const card::send_plan& plan, const send_meter::reading& reading);

// The plan as the window's table shows it, one row per input.
struct plan_row {
    std::string name;   // on the card
    std::string from;   // the input's path
    std::string size;   // "1.2 MiB", "~3.4 MiB" for what is made on the way, "" when nothing is written
    std::string action; // "Copy", "Rebuild as version 2", "Convert: version 4, 256 kbit/s video, 1:30", "Refused"
    std::string note;   // why it is renamed, refused, not sent or replaces a file; the check's warnings
    bool refused = false;
    bool fits = true;
};
std::vector<plan_row> plan_rows(const card::send_plan& plan);

// The card the plan sends to: its label, mount point, file system, space and player.
std::string plan_card_line(const card::send_plan& plan);

// The lines under the table: the space the send needs against the card's free space (and FAT's largest
// file), and with Fit to card the space kept free and the bitrate chosen, or how many minutes fit.
std::vector<std::string> plan_totals(const card::send_plan& plan);

// Something to send, and it fits.
bool plan_can_send(const card::send_plan& plan);
// Why there is nothing to send as planned; empty when there is.
std::string plan_blocker(const card::send_plan& plan);

// The version that files refused for their version alone would be rebuilt to, when there are any: the
// offer of a rebuild on the way ("version 4 onto Moonshell 1: rebuilt as version 2").
std::optional<int> rebuild_offer(const card::send_plan& plan);
std::string rebuild_offer_text(const card::send_plan& plan, int version);

// Whether another file of a name the send uses is on the card: replacing it is then the user's choice.
bool replace_offered(const card::send_plan& plan);

// Whether Fit to card has anything to fit: a conversion among the inputs.
bool has_conversions(const card::send_plan& plan);

// What the window says once a send has ended: a headline and one line per file.
struct send_summary {
    std::string headline;
    std::vector<std::string> lines;
    bool complete = false; // every file that was to be sent is on the card
};
send_summary summarize_send(const card::send_plan& plan, const std::vector<card::sent_file>& outcomes,
                            const card::send_report& report);

// One file's outcome, as the summary and the running list say it.
std::string outcome_line(const card::send_plan& plan, const card::sent_file& file, std::size_t sent_before,
                         bool stop_told);

inline constexpr std::string_view send_progress_name = "Send to card";

} // namespace flow
