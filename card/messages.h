#pragma once

#include "cards.h"
#include "file_names.h"

#include "dpg/players.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The sentences of sending to a card and ejecting it, the same in the terminal and the window; each
// front end puts the file or card it concerns before them.
namespace card::text {

// Why a name was changed: "the card's file system refuses ':' and '?' in names".
std::string renamed_because(std::string_view given, const std::vector<name_fault>& faults);
// "sent as NAME: WHY"
std::string sent_as(const std::string& name, std::string_view given, const std::vector<name_fault>& faults, int number);

// A version the check gives no sentence for (one it does not know).
std::string version_not_played(int version, const dpg::player_profile& player);
std::string too_large_for_fat(std::int64_t bytes);
std::string header_cut_short(std::int64_t file_size);
inline constexpr std::string_view no_converter =
    "is not a DPG file, and this build converts no video (it has no FFmpeg)";
std::string cannot_convert(std::string_view reason);
inline constexpr std::string_view no_length_to_fit =
    "does not tell its length, so it cannot have a share of the card's space";
inline constexpr std::string_view kept_existing = "a different file of this name is on the card and was kept as it is";
inline constexpr std::string_view already_there = "is on the card already with the same bytes; not sent again";
inline constexpr std::string_view read_back_differs =
    "was not kept on the card: the bytes read back from it differ from those written, so the card may be failing";
inline constexpr std::string_view not_a_folder = "is not a folder";

// The volume's space for a message: "1.2 GB free of 2.0 GB", or that its file system tells none.
std::string space_words(const volume& where);
// Why a send to a volume that tells no space cannot be fitted to it.
inline constexpr std::string_view no_space_to_fit =
    "the card's file system tells no free space to fit them into";

// The whole send against the card's free space, before anything is written.
std::string does_not_fit(std::int64_t needed, std::int64_t free_bytes);
// The conversions do not fit even at the lowest bitrate: the size plan's sentence.
std::string fit_refused(const std::string& why);
std::string size_words(std::int64_t bytes);

// A send that stopped: the file it stopped at, with what stays whole, and the files after it.
inline constexpr std::string_view cancelled = "was not sent: the send was cancelled";
inline constexpr std::string_view card_is_full = "is not on the card: the card is full";
inline constexpr std::string_view not_on_card = "it is not on the card";
inline constexpr std::string_view stopped_before = "was not sent: the send had stopped";
std::string stopped_at(std::string_view what, std::size_t sent_before);

// The card's player for a message: "Moonshell 1 (from its folder moonshl/)", "Moonshell 2 (the default:
// no folder tells)", "Moonshell 2 (chosen)".
std::string player_words(const dpg::player_profile& player, player_source source);

// Eject.
inline constexpr std::string_view ejected = "ejected: it can be taken out";
inline constexpr std::string_view unmounted_only =
    "unmounted: its drive cannot be powered off, but it can be taken out";
std::string unmounted_not_powered_off(const std::string& reason);
inline constexpr std::string_view eject_while_sending =
    "cannot be ejected while Velmux writes to it; eject it once the send has ended";
// A window's own work on files of the card: a send, or a conversion, check, repair or play of one of them.
inline constexpr std::string_view eject_while_working =
    "cannot be ejected while Velmux works with files on it; eject it once that has ended";
inline constexpr std::string_view send_while_ejecting = "is being ejected; nothing was written";
inline constexpr std::string_view eject_busy =
    "cannot be ejected: another program is using it (a file or folder of it is open); close it there and eject again";
std::string eject_not_offered_no_service(const std::string& reason);
inline constexpr std::string_view eject_not_offered_folder =
    "eject is not offered: UDisks2 has no drive mounted there (a folder used as a card)";
std::string eject_failed(std::string_view step, const std::string& reason);

} // namespace card::text
