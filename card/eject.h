#pragma once

#include "udisks_client.h"

#include "io/io_error.h"

#include <string>

// Ejecting a card: every write flushed to it, its file system unmounted and its drive powered off,
// through UDisks2.
namespace card {

enum class eject_result {
    ejected,     // unmounted and powered off
    unmounted,   // unmounted; its drive cannot be (or could not be) powered off, but it can be taken out
    not_offered, // no UDisks2 here, or UDisks2 has nothing mounted there (a folder used as a card)
    sending,     // Velmux is writing to it
    busy,        // another program holds a file or folder of it open
    failed,      // the flush, the unmount or the power off failed
};

// The UDisks2 call an eject stopped at.
enum class eject_step {
    none,      // every call it made succeeded
    listing,   // asking for its objects
    unmount,   // Filesystem.Unmount
    power_off, // Drive.PowerOff
};

struct eject_outcome {
    eject_result result = eject_result::failed;
    std::string mount_point;            // the card's, once found
    io::io_status error;                // what could not be read or flushed
    bus_answer answer;                  // UDisks2's answer to the call that did not succeed
    eject_step step = eject_step::none; // that call

    bool ok() const { return result == eject_result::ejected || result == eject_result::unmounted; }
};

// Ejects the card that holds `path` (its mount point or any folder on it).
eject_outcome eject_card(const std::string& path, udisks_client& udisks);

// What happened to the card, and what the user can do, said of the card without naming it: each front
// end puts its own name of the card first.
std::string eject_words(const eject_outcome& outcome);

// The outcome as one line about the card (its mount point, else `card` as given).
std::string eject_line(const eject_outcome& outcome, const std::string& card);

} // namespace card
