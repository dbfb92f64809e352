/*
 * Keeps three sources, the folders of this computer, the mounted cards and the folders picked as
 * cards, and builds the card list from the last two. Whatever changes a card source or the opened
 * folder ends in list_cards, which rebuilds cards_ from found_ and picked_places_, so a change
 * made in cards_ itself would be lost. settle gives a place its key and, through that key, its
 * player from memory_; it has to run again when either may have changed. Folders are compared as
 * paths through same_folder, while remembered settings are looked up by the exact text of the key.
 */
#include "card_places.h"

#include "job.h"

#include "card/messages.h"
#include "card/volume.h"
#include "io/file_io.h"
#include "streams/collection_scan.h"

#include <algorithm>
#include <filesystem>

namespace flow {
namespace {

namespace fs = std::filesystem;

// Each path must lie within the other, which two different folders cannot both satisfy.
bool same_folder(const std::string& a, const std::string& b)
{
    return path_within(a, b) && path_within(b, a);
}

bool listed(const std::vector<std::string>& folders, const std::string& folder)
{
    return std::any_of(folders.begin(), folders.end(), [&](const auto& f) { return same_folder(f, folder); });
}

void unlist(std::vector<std::string>& folders, const std::string& folder)
{
    std::erase_if(folders, [&](const auto& f) { return same_folder(f, folder); });
}

// Stricter than the key: a card mounted again at another mount point keeps its UUID key but is not
// the same place, since paths the window holds would no longer lead to it.
bool same_card(const card_place& a, const card_place& b)
{
    return a.picked == b.picked && a.card.block_object == b.card.block_object && same_folder(a.folder, b.folder);
}

// A path ending in a separator has no filename, so "/media/u/CARD/" takes its name from its parent
// path and gives "CARD" too. The root folder gives an empty name.
std::string name_of(const std::string& folder)
{
    const auto path = io::to_fs_path(folder);
    return io::to_utf8(path.has_filename() ? path.filename() : path.parent_path().filename());
}

} // namespace

std::string card_key(const card::card_info& card, const std::string& folder, bool picked)
{
    return picked || card.uuid.empty() ? folder : card.uuid;
}

void card_places::set_opened_folder(const std::string& folder)
{
    // The folder opened before goes, unless the user added it.
    if (!opened_.empty() && !listed(added_, opened_)) {
        unlist(folders_, opened_);
    }
    opened_ = folder;
    // Unlisted before it is inserted, so a folder listed further down moves to the front instead
    // of appearing twice. added_ is not touched, so an added folder stays remembered.
    unlist(folders_, folder);
    folders_.insert(folders_.begin(), folder);
    list_cards();
}

bool card_places::add_folder(const std::string& folder)
{
    if (listed(folders_, folder)) {
        return false;
    }
    folders_.push_back(folder);
    added_.push_back(folder);
    return true;
}

void card_places::remove_folder(const std::string& folder)
{
    unlist(folders_, folder);
    unlist(added_, folder);
    if (same_folder(opened_, folder)) {
        opened_.clear();
    }
}

// The pointer leads into cards_, so it holds until the next call that rebuilds the list; null when
// no card has this folder.
const card_place* card_places::find(const std::string& folder) const
{
    const auto found = std::find_if(cards_.begin(), cards_.end(),
                                    [&](const auto& place) { return same_folder(place.folder, folder); });
    return found == cards_.end() ? nullptr : &*found;
}

// Needs the card, folder and picked fields filled in, as the key is made from them and the
// remembered player is found by that key.
void card_places::settle(card_place& place) const
{
    place.key = card_key(place.card, place.folder, place.picked);
    std::optional<dpg::player_id> chosen;
    if (const auto remembered = memory_.players.find(place.key); remembered != memory_.players.end()) {
        chosen = remembered->second;
    }
    if (!place.picked) {
        card::settle_player(place.card, {}, chosen);
        return;
    }
    // A folder used as a card is the card's root: its own folders tell the player, not its volume's.
    const auto told = chosen ? std::nullopt : dpg::player_of_card(card::root_folders(place.folder));
    // The user's choice comes first, then what the root folders tell, then the default player;
    // player_from records which of them it was.
    place.card.player = chosen ? *chosen : told ? *told : dpg::default_player().id;
    place.card.player_from = chosen ? card::player_source::chosen
                             : told ? card::player_source::folder
                                    : card::player_source::fallback;
}

card_place card_places::picked_place(const std::string& folder) const
{
    card_place place;
    place.folder = folder;
    place.picked = true;
    std::error_code error;
    place.present =
        fs::is_directory(io::to_fs_path(folder), error) && !card::describe_folder_card(folder, nullptr, {}, place.card);
    // The volume's label fits only when the picked folder is the mount point itself:
    // "/media/u/CARD/games" is shown as "games", not by the name of the whole volume.
    if (!same_folder(folder, place.card.where.mount_point) || place.card.label.empty()) {
        place.card.label = name_of(folder);
    }
    settle(place);
    return place;
}

// A picked folder that UDisks2 shows as well is left out of cards_ but stays in picked_places_, so
// it is listed again once the mounted card goes.
void card_places::list_cards()
{
    cards_ = found_;
    for (const auto& place : picked_places_) {
        if (std::none_of(found_.begin(), found_.end(),
                         [&](const auto& f) { return same_folder(f.folder, place.folder); })) {
            cards_.push_back(place);
        }
    }
    // A card opened as a folder (`velmux /media/u/CARD`) is listed as the card, not as this computer's.
    if (!opened_.empty() && !listed(added_, opened_) && find(opened_) != nullptr) {
        unlist(folders_, opened_);
    }
}

std::vector<card_place> card_places::set_found(std::vector<card::card_info> found)
{
    std::vector<card_place> now;
    for (auto& info : found) {
        card_place place;
        // Copied before the next line moves info away.
        place.folder = info.where.mount_point;
        place.card = std::move(info);
        settle(place);
        now.push_back(std::move(place));
    }
    // Compared while found_ still holds the previous cards. A card that went from /media/u/CARD to
    // /media/u/CARD1 is returned as gone and also listed at its new place.
    std::vector<card_place> gone;
    for (const auto& before : found_) {
        if (std::none_of(now.begin(), now.end(), [&](const auto& place) { return same_card(place, before); })) {
            gone.push_back(before);
        }
    }
    found_ = std::move(now);
    list_cards();
    return gone;
}

io::io_status card_places::add_picked(const std::string& folder)
{
    if (listed(picked_, folder)) {
        return std::nullopt;
    }
    // Read here just to learn whether the folder can be read; picked_place reads it again for the
    // entry itself. On an error nothing has been added.
    card::card_info measured;
    if (auto status = card::describe_folder_card(folder, nullptr, {}, measured)) {
        return status;
    }
    picked_.push_back(folder);
    picked_places_.push_back(picked_place(folder));
    list_cards();
    return std::nullopt;
}

// Unlike add_picked, does not ask whether the folder can be read: one that is away is listed with
// present false. picked_ and picked_places_ are changed together and stay in the same order.
void card_places::keep_picked(const std::string& folder)
{
    if (!listed(picked_, folder)) {
        picked_.push_back(folder);
        picked_places_.push_back(picked_place(folder));
        list_cards();
    }
}

void card_places::remove_picked(const std::string& folder)
{
    unlist(picked_, folder);
    std::erase_if(picked_places_, [&](const auto& place) { return same_folder(place.folder, folder); });
    list_cards();
}

std::vector<card_place> card_places::measure()
{
    for (auto& place : found_) {
        // A card whose space cannot be read now keeps what was last read; UDisks2 tells when it goes.
        card::measure_space(place.card.where);
        settle(place);
    }
    // Reports the step from present to absent, so a folder that stays away is returned once. The
    // copy is taken before the entry is replaced, and so carries the last details read.
    std::vector<card_place> gone;
    for (auto& place : picked_places_) {
        auto again = picked_place(place.folder);
        if (place.present && !again.present) {
            gone.push_back(place);
        }
        place = std::move(again);
    }
    list_cards();
    return gone;
}

void card_places::set_player(const std::string& key, std::optional<dpg::player_id> player)
{
    // Memory is changed first, because settle reads it below. With the entry erased, settle falls
    // back to what the card's folders tell.
    if (player) {
        memory_.players[key] = *player;
    } else {
        memory_.players.erase(key);
    }
    for (auto* places : {&found_, &picked_places_}) {
        for (auto& place : *places) {
            if (place.key == key) {
                settle(place);
            }
        }
    }
    list_cards();
}

bool card_places::set_video_folder(const card_place& place, const std::string& folder)
{
    if (!path_within(folder, place.folder)) {
        return false;
    }
    // For a card at /media/u/CARD, the folder /media/u/CARD/Videos/Kids is kept as "Videos/Kids",
    // and the card's folder itself, which comes out as ".", as an empty string. Being relative, it
    // still fits when the card is mounted elsewhere.
    const auto below =
        io::to_fs_path(folder).lexically_normal().lexically_relative(io::to_fs_path(place.folder).lexically_normal());
    // With '/' between its folders, so that the settings read the same on every system.
    memory_.video_folders[place.key] = below == "." ? std::string() : io::to_utf8(fs::path(below.generic_u8string()));
    return true;
}

// A remembered folder that is missing now gives an empty string, but its entry stays in memory_
// and counts again once the folder is back.
std::string card_places::video_folder(const card_place& place) const
{
    const auto remembered = memory_.video_folders.find(place.key);
    if (remembered == memory_.video_folders.end()) {
        return {};
    }
    auto path = io::to_fs_path(place.folder);
    // Skipped for an empty entry, since appending an empty path would leave a separator at the
    // end.
    if (!remembered->second.empty()) {
        path /= io::to_fs_path(remembered->second);
    }
    std::error_code error;
    return fs::is_directory(path, error) ? io::to_utf8(path.lexically_normal()) : std::string();
}

std::string space_text(const card::card_info& card)
{
    return card::text::space_words(card.where);
}

// The pairs are in the order given here; an absent picked folder says so in place of its space
// figures.
std::vector<std::pair<std::string, std::string>> card_details(const card_place& place)
{
    const auto& info = place.card;
    std::vector<std::pair<std::string, std::string>> details{
        {"Label", info.label},
        {place.picked ? "Folder" : "Mount point", place.folder},
        {"File system", info.where.file_system},
        {"Space", place.present ? space_text(info) : std::string("not there now")},
        {"Player", card::text::player_words(dpg::player(info.player), info.player_from)},
    };
    return details;
}

std::string card_gone_line(const card_place& place, bool ejected)
{
    return place.card.label + (ejected ? " was ejected and can be taken out" : " was removed") +
           "; its files are no longer listed";
}

} // namespace flow
