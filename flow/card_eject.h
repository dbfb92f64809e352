#pragma once

#include "card_places.h"
#include "job.h"

#include "card/eject.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

// Eject as the windows run it: a job that holds the card, so that it does not start while a send of this
// program writes to it (and no send starts while it runs), and that flushes, unmounts and powers off the
// card through UDisks2 (card/eject.h), which also refuses while a send of another Velmux runs.
namespace flow {

// Why Eject is not to be asked of `place` now, one line that names it; nothing when it can be. A folder
// used as a card is not offered Eject at all.
std::optional<std::string> eject_refusal(const job_table& jobs, const card_place& place);

// The refusal while a job of this program holds the card or a file on it, one line that names it.
std::string eject_while_working_line(const card_place& place);

// The eject of the card at `place` through `udisks`, which the work calls on its thread; `ejected` hears
// the outcome on the interface thread.
job card_eject_job(const card_place& place, std::shared_ptr<card::udisks_client> udisks,
                   std::function<void(const card::eject_outcome&)> ejected);

// The outcome as the window says it: one line about the card, by its label.
std::string eject_message(const card::eject_outcome& outcome, const card_place& place);

} // namespace flow
