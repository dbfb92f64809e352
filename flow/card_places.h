#pragma once

#include "card/cards.h"
#include "dpg/players.h"
#include "io/io_error.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The library window's side list, without Qt: the folders of this computer (the folder opened and those
// the user adds) and the cards (the volumes UDisks2 has mounted from drives that can be taken out, and
// the folders the user picks as cards), with what is remembered of each card: the player the user set
// for it and the folder its videos go to.
namespace flow {

struct card_place {
    card::card_info card;
    std::string folder;  // what the library lists and sends into: the mount point, or the folder picked
    bool picked = false; // a folder the user picked as a card, not a drive UDisks2 shows
    bool present = true; // a picked folder that cannot be read now is kept, marked absent
    std::string key;     // what its remembered settings go by (card_key)
};

// A card UDisks2 shows is known by its file system's UUID, so that the same card is known again in
// another reader or at another mount point; a folder picked as a card, or a volume that tells no UUID,
// by its path.
std::string card_key(const card::card_info& card, const std::string& folder, bool picked);

// What the user set for cards, by card_key: the player, and the video folder as a path below the card's
// folder ("" for the card's folder itself).
struct card_memory {
    std::map<std::string, dpg::player_id> players;
    std::map<std::string, std::string> video_folders;
};

class card_places {
public:
    explicit card_places(card_memory memory = {}) : memory_(std::move(memory)) {}

    // This computer: the folder opened last (File > Open Folder, the command line) unless it is a card's,
    // then those added, each once.
    const std::vector<std::string>& folders() const { return folders_; }
    void set_opened_folder(const std::string& folder);
    // False when it is listed already.
    bool add_folder(const std::string& folder);
    void remove_folder(const std::string& folder);
    // What the user added, to be remembered; not the folder opened.
    const std::vector<std::string>& added_folders() const { return added_; }

    // The cards: UDisks2's in its order, then the folders picked (one UDisks2 shows as well only once).
    const std::vector<card_place>& cards() const { return cards_; }
    const card_place* find(const std::string& folder) const;
    // The cards UDisks2 has mounted now, their players settled with what was remembered; the cards that
    // left the list.
    std::vector<card_place> set_found(std::vector<card::card_info> found);
    // A folder picked as a card; an error when it cannot be read.
    io::io_status add_picked(const std::string& folder);
    // A folder picked before (in an earlier run), listed whether it is there now or not.
    void keep_picked(const std::string& folder);
    void remove_picked(const std::string& folder);
    const std::vector<std::string>& picked_folders() const { return picked_; }
    // Space and players looked at again, as they are now; the cards that cannot be read since.
    std::vector<card_place> measure();

    const card_memory& memory() const { return memory_; }
    // Nothing: the player its folders tell.
    void set_player(const std::string& key, std::optional<dpg::player_id> player);
    // A folder on the card, remembered as its place below the card's folder; false for one that is not
    // on the card.
    bool set_video_folder(const card_place& place, const std::string& folder);
    // The remembered video folder, where it still is a folder; empty otherwise.
    std::string video_folder(const card_place& place) const;

private:
    card_place picked_place(const std::string& folder) const;
    void settle(card_place& place) const;
    void list_cards();

    card_memory memory_;
    std::vector<std::string> folders_;
    std::vector<std::string> added_;
    std::string opened_;
    std::vector<card_place> found_;
    std::vector<std::string> picked_;
    std::vector<card_place> picked_places_;
    std::vector<card_place> cards_;
};

// The list's second line of a card: "1.2 GiB free of 3.7 GiB".
std::string space_text(const card::card_info& card);
// The card's particulars, as caption and value: label, mount point (or folder), file system, space,
// player with where it comes from.
std::vector<std::pair<std::string, std::string>> card_details(const card_place& place);

// The library's line when the card it lists leaves the list.
std::string card_gone_line(const card_place& place, bool ejected);

} // namespace flow
