#pragma once

#include "send_plan.h"

#include "io/io_error.h"
#include "streams/picture_decoding.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Running a send's plan: each file rebuilt or converted on the way into a folder of the computer's
// temporary space (up to `jobs` at a time), then written to the card one after the other in the plan's
// order, each whole or not at all (card_writer.h). A cancel, a full card or a card that fails stops the
// send: the file being written is not on the card, every file written before stays whole, and no file
// after it is begun.
namespace card {

struct conversion_outcome {
    enum class kind { done, failed, cancelled };
    kind result = kind::done;
    outcomes::status failure;       // with failed: what failed, on the input or the file written
    std::vector<std::string> notes; // what the user should know about the written file
};
// Told how much of a conversion is done, from 0 to 1; false stops it.
using conversion_observer = std::function<bool(double fraction)>;

struct send_tools {
    // For the thumbnail of a file rebuilt as version 4 without one of its own; empty: a black one.
    streams::picture_decoding pictures;
    // Converts `input` into the DPG file `output`, which does not exist yet; empty where the build
    // converts nothing.
    using convert_function =
        std::function<conversion_outcome(const std::string& input, const std::string& output,
                                         const conversion_settings& settings, const conversion_observer& observer)>;
    convert_function convert;
};

enum class send_phase { preparing, writing, reading_back };

struct send_progress {
    std::size_t item = 0;
    send_phase phase = send_phase::preparing;
    double fraction = 0; // of this item's phase
};
// Told of each item's progress, from the send's threads (one at a time); false cancels the send.
using send_observer = std::function<bool(const send_progress&)>;

// One item's outcome, told in the plan's order.
struct sent_file {
    enum class kind {
        sent,
        already_there,     // the same bytes were on the card: nothing written
        refused,           // by the plan: the item's refusal says why
        kept_existing,     // a file of its name appeared on the card meanwhile and was kept
        not_made,          // the rebuild or the conversion failed: `message`
        cancelled,         // it was being made or written when the send was cancelled
        not_begun,         // the send had stopped before it
        card_full,         // the card has no room for it (as it turned out once made, or while written)
        read_back_differs, // the card gave back other bytes
        write_failed,      // `error`
    };
    std::size_t item = 0;
    kind result = kind::sent;
    std::string path;         // on the card
    std::string message;      // with not_made: one line that names its file
    bool input_fault = false; // with not_made: the input cannot become a DPG file (else a file could not be written)
    io::io_status error;
    std::vector<std::string> notes; // of the rebuild or the conversion, each naming its file
};

struct send_report {
    std::size_t sent = 0; // files written to the card
    bool cancelled = false;
    bool stopped = false;  // by a full card or a failed write
    bool ejecting = false; // the card was being ejected: nothing was begun
};

send_report run_send(const send_plan& plan, const send_tools& tools, int jobs, const send_observer& observer,
                     const std::function<void(const sent_file&)>& told);

} // namespace card
