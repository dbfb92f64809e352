/*
 * Lists cards as a table or as JSON, and ejects one. The listing starts from the volumes the
 * system reports, adds the folders given and drops those on a volume already listed; only then
 * does it print, so its problems on `err` are written before the list on `out`. An unreadable card
 * or folder raises the exit code but does not stop the others from being shown. Both output forms
 * are built from the same card_info entries.
 */
#include "cards.h"

#include "columns.h"
#include "texts.h"

#include "card/cards.h"
#include "card/eject.h"
#include "card/messages.h"
#include "outcomes/words.h"
#include "streams/collection_scan.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace velmux_cli {
namespace {

const std::vector<std::string> heading{"LABEL", "MOUNT POINT", "FILE SYSTEM", "FREE", "SIZE", "PLAYER"};

std::string player_cell(const card::card_info& info)
{
    return card::text::player_words(dpg::player(info.player), info.player_from);
}

// A volume that tells no space has none to show: "-", not 0.
std::string space_cell(const card::volume& where, std::uint64_t bytes)
{
    return where.space_told() ? streams::size_text(bytes) : std::string("-");
}

std::vector<std::string> cells_of(const card::card_info& info)
{
    return {info.label,
            info.where.mount_point,
            info.where.file_system,
            space_cell(info.where, info.where.free_bytes),
            space_cell(info.where, info.where.total_bytes),
            player_cell(info)};
}

nlohmann::ordered_json json_of(const card::card_info& info)
{
    // The ordered type writes the keys in the order they are set here; the plain json type would
    // sort them by name.
    nlohmann::ordered_json object;
    object["label"] = info.label;
    object["mount_point"] = info.where.mount_point;
    object["file_system"] = info.where.file_system;
    object["device"] = info.where.device;
    // A card without a UUID gets null, so a reader of the JSON need not treat "" as a special
    // case.
    object["uuid"] = info.uuid.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(info.uuid);
    // Null stands for a size that is not told. A full card of known size still gives 0 for its
    // free bytes.
    const auto space = [&](std::uint64_t bytes) {
        return info.where.space_told() ? nlohmann::ordered_json(bytes) : nlohmann::ordered_json(nullptr);
    };
    object["free_bytes"] = space(info.where.free_bytes);
    object["total_bytes"] = space(info.where.total_bytes);
    object["player"] = std::string(dpg::player(info.player).name);
    object["player_from"] = std::string(card::player_source_name(info.player_from));
    object["ejectable"] = info.ejectable();
    return object;
}

} // namespace

exit_code run_cards(const cards_options& options, card::udisks_client& udisks, std::ostream& out, std::ostream& err)
{
    exit_code worst = done;
    card::udisks_objects objects;
    card::card_list found;
#ifdef _WIN32
    (void)udisks;
    // Here the drives come without UDisks2, so `objects` stays empty and the folders below are
    // described without it.
    found = card::removable_drives({});
    const bool have_objects = false;
#else
    const auto answer = udisks.objects(objects);
    const bool have_objects = answer.ok();
    if (have_objects) {
        found = card::cards_of(objects, {});
    } else {
        err << text::problem("UDisks2 cannot be asked for the removable drives: " +
                             (answer.message.empty() ? answer.error : answer.message) +
                             (options.folders.empty() ? "" : "; only the folders given are shown"))
            << '\n';
        // With folders given, a UDisks2 that does not answer is told but leaves the exit code
        // alone: `cards /mnt/a` can still end as done. Without folders nothing could be listed, so
        // the run has failed.
        if (options.folders.empty()) {
            worst = io_failure;
        }
    }
#endif
    for (const auto& error : found.unreadable) {
        err << text::problem(outcomes::line(error)) << '\n';
        worst = std::max(worst, io_failure);
    }
    for (const auto& folder : options.folders) {
        card::card_info info;
        // A value returned here is a failure. `objects` is passed only if UDisks2 filled it, and
        // otherwise a null pointer says there is nothing to look the folder up in.
        if (auto status = card::describe_folder_card(folder, have_objects ? &objects : nullptr, {}, info)) {
            err << text::problem(outcomes::line(*status)) << '\n';
            worst = std::max(worst, io_failure);
            continue;
        }
        // A folder on a card found already is that card.
        const bool listed = std::any_of(found.cards.begin(), found.cards.end(), [&](const card::card_info& c) {
            // Mount points are compared, not the folders themselves: /media/a/x and /media/a/y,
            // both on the volume at /media/a, give one card. Folders added earlier in this loop
            // count as listed too.
            return c.where.mount_point == info.where.mount_point;
        });
        if (!listed) {
            found.cards.push_back(std::move(info));
        }
    }
    // The JSON form is chosen before the empty case, so with no cards it writes an empty array,
    // never the sentence.
    if (options.json) {
        auto list = nlohmann::ordered_json::array();
        for (const auto& info : found.cards) {
            list.push_back(json_of(info));
        }
        out << list.dump(2) << '\n';
    } else if (found.cards.empty()) {
        out << "No cards found\n";
    } else {
        // The heading goes in as an ordinary row, so its words count towards the column widths.
        std::vector<std::vector<std::string>> rows{heading};
        for (const auto& info : found.cards) {
            rows.push_back(cells_of(info));
        }
        print_columns(rows, out);
    }
    out.flush();
    return worst;
}

exit_code run_eject(const eject_options& options, card::udisks_client& udisks, std::ostream& out, std::ostream& err)
{
    const auto outcome = card::eject_card(options.card, udisks);
    const auto line = card::eject_line(outcome, options.card);
    if (outcome.ok()) {
        out << line << '\n' << std::flush;
        return done;
    }
    err << text::problem(line) << '\n';
    return io_failure;
}

} // namespace velmux_cli
