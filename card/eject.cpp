/*
 * Takes a path to the volume that holds it, then locks that volume against sends, lists UDisks2's
 * objects, flushes, unmounts and powers off the drive, in that order. A step that fails returns at
 * once, and the outcome record then holds the result so far, with either the read or flush error
 * or UDisks2's answer and the step it belongs to. The wording functions read only that record, so
 * each early return has to fill in the fields they use to tell cases apart.
 */
#include "eject.h"

#include "messages.h"
#include "send_lock.h"
#include "volume.h"

#include "outcomes/words.h"

namespace card {
namespace {

// Prefers the message, then the error's name, then a fixed phrase, so the sentence built around it
// has a reason to show even for a blank answer.
std::string reason_of(const bus_answer& answer)
{
    if (!answer.message.empty()) {
        return answer.message;
    }
    return answer.error.empty() ? std::string("no reason given") : answer.error;
}

std::string_view step_words(eject_step step)
{
    switch (step) {
    case eject_step::listing: return "asking UDisks2 for its drives";
    case eject_step::unmount: return "unmount";
    case eject_step::power_off: return "power off";
    case eject_step::none: break;
    }
    return "eject";
}

} // namespace

eject_outcome eject_card(const std::string& path, udisks_client& udisks)
{
    eject_outcome outcome;
    volume where;
    // A status that holds an error ends the eject here; result keeps its default, failed, and the
    // mount point stays empty.
    if (auto status = volume_of(path, where)) {
        outcome.error = status;
        return outcome;
    }
    outcome.mount_point = where.mount_point;
    // Held until the drive is off: no send begins meanwhile.
    const auto held = lock_for_eject(where);
    // Only a lock held by someone else gives nullopt. Where no lock file can be made, the lock
    // comes back without a descriptor and the eject goes on.
    if (!held) {
        outcome.result = eject_result::sending;
        return outcome;
    }
    udisks_objects objects;
    if (auto answer = udisks.objects(objects); !answer.ok()) {
        outcome.result =
            answer.outcome == bus_answer::kind::no_service ? eject_result::not_offered : eject_result::failed;
        // The step is recorded for a missing service too: not_offered with step listing is worded
        // as UDisks2 out of reach, with step none as a folder used as a card.
        outcome.answer = answer;
        outcome.step = eject_step::listing;
        return outcome;
    }
    const auto* block = objects.block_mounted_at(where.mount_point);
    if (block == nullptr) {
        outcome.result = eject_result::not_offered;
        return outcome;
    }
    // Flushed while still mounted, so a write fault is reported and the card stays mounted instead
    // of being unmounted with data unwritten.
    if (auto status = flush_volume(where.mount_point)) {
        outcome.error = status;
        return outcome;
    }
    if (auto answer = udisks.unmount(block->object); !answer.ok()) {
        outcome.result = answer.outcome == bus_answer::kind::busy ? eject_result::busy : eject_result::failed;
        outcome.answer = answer;
        outcome.step = eject_step::unmount;
        return outcome;
    }
    const auto* drive = objects.drive(block->drive);
    // Set before the power off is tried: from here the file system is unmounted, so a drive that
    // cannot be powered off, or refuses, still counts as ok().
    outcome.result = eject_result::unmounted;
    if (drive == nullptr || !drive->can_power_off) {
        return outcome;
    }
    if (auto answer = udisks.power_off(drive->object); !answer.ok()) {
        outcome.answer = answer;
        outcome.step = eject_step::power_off;
        return outcome;
    }
    outcome.result = eject_result::ejected;
    return outcome;
}

std::string eject_words(const eject_outcome& outcome)
{
    switch (outcome.result) {
    case eject_result::ejected: return std::string(text::ejected);
    case eject_result::unmounted:
        return outcome.step == eject_step::none ? std::string(text::unmounted_only)
                                                : text::unmounted_not_powered_off(reason_of(outcome.answer));
    case eject_result::not_offered:
        return outcome.step == eject_step::none ? std::string(text::eject_not_offered_folder)
                                                : text::eject_not_offered_no_service(reason_of(outcome.answer));
    case eject_result::sending: return std::string(text::eject_while_sending);
    case eject_result::busy: return std::string(text::eject_busy);
    case eject_result::failed: break;
    }
    // Every fault an eject reads or flushes is of the card's own folder.
    if (outcome.error) {
        // Checked before the step, because a volume or flush error leaves the step at none and the
        // answer unset.
        return outcomes::words_of(*outcome.error);
    }
    return text::eject_failed(step_words(outcome.step), reason_of(outcome.answer));
}

std::string eject_line(const eject_outcome& outcome, const std::string& card)
{
    return (outcome.mount_point.empty() ? card : outcome.mount_point) + ": " + eject_words(outcome);
}

} // namespace card
