#include "card_eject.h"

#include "card/messages.h"

namespace flow {
namespace {

job_target card_target(const card_place& place)
{
    return job_target::volume(place.card.where.mount_point);
}

} // namespace

std::optional<std::string> eject_refusal(const job_table& jobs, const card_place& place)
{
    if (!place.card.ejectable()) {
        return place.card.label + ": " + std::string(card::text::eject_not_offered_folder);
    }
    // Whatever holds it (a send, a conversion into a folder of it, a check or a repair of one of its
    // files) keeps a file of it open, so that it could not be unmounted.
    if (jobs.in_use({card_target(place)})) {
        return eject_while_working_line(place);
    }
    return std::nullopt;
}

std::string eject_while_working_line(const card_place& place)
{
    return place.card.label + " " + std::string(card::text::eject_while_working);
}

job card_eject_job(const card_place& place, std::shared_ptr<card::udisks_client> udisks,
                   std::function<void(const card::eject_outcome&)> ejected)
{
    auto outcome = std::make_shared<card::eject_outcome>();
    job eject;
    eject.what = "Eject " + place.card.label;
    eject.progress_dialog = false;
    eject.targets = {card_target(place)};
    eject.work = [outcome, udisks = std::move(udisks), mount_point = place.card.where.mount_point](job_control&) {
        *outcome = card::eject_card(mount_point, *udisks);
    };
    // An eject is not cancelled half way: once begun, its outcome is told.
    eject.then = [outcome, ejected = std::move(ejected)](job_end) {
        if (ejected) {
            ejected(*outcome);
        }
    };
    return eject;
}

std::string eject_message(const card::eject_outcome& outcome, const card_place& place)
{
    // The card's own name leads, not its mount point.
    return place.card.label + " " + card::eject_words(outcome);
}

} // namespace flow
