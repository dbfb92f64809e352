/*
 * Builds the sentences about sending and ejecting from facts its callers have already worked out;
 * it checks no card and keeps no state. Longer sentences are made from shorter pieces: one helper
 * joins lists, another words byte counts, and the reasons for a rename become part of the line
 * that tells the new name. Many begin with a verb, so that they read on from the file or card put
 * before them.
 */
#include "messages.h"

#include "dpg/text_forms.h"
#include "streams/collection_scan.h"

#include <algorithm>

namespace card::text {
namespace {

// The last joint goes only before the final part: with " and ", three parts read "a, b and c" and
// two read "a and b". One part stands alone, and none gives an empty string.
std::string joined(const std::vector<std::string>& parts, std::string_view last_joint)
{
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i != 0) {
            text += i + 1 == parts.size() ? std::string(last_joint) : ", ";
        }
        text += parts[i];
    }
    return text;
}

// Worded to follow a semicolon in the sentence of a stopped send, with the verb agreeing: none,
// "the file ... is whole", or "the 3 files ... are whole".
std::string sent_count(std::size_t sent)
{
    if (sent == 0) {
        return "no file was sent before it";
    }
    return sent == 1 ? std::string("the file sent before it is whole")
                     : "the " + dpg::integer_text(static_cast<std::int64_t>(sent)) + " files sent before it are whole";
}

} // namespace

// Expects at least one fault, since without any the sentence would stop after "takes". The parts
// follow the order of the faults.
std::string renamed_because(std::string_view given, const std::vector<name_fault>& faults)
{
    std::vector<std::string> parts;
    for (const auto fault : faults) {
        switch (fault) {
        case name_fault::refused_character: {
            std::vector<std::string> characters;
            // Looks in the name as given, because the cleaned one has underscores in their place.
            // Each character is named once, in this string's order: "a?b:c" gives "no ':' or '?'".
            // The set must match refused_characters in file_names.cpp, or a refused character
            // would go unnamed here.
            for (const char c : std::string_view("\\/:*?\"<>|")) {
                if (given.find(c) != std::string_view::npos) {
                    characters.push_back(std::string("'") + c + "'");
                }
            }
            parts.push_back("no " + joined(characters, " or "));
            break;
        }
        case name_fault::control_character: parts.emplace_back("no control character"); break;
        case name_fault::not_utf8: parts.emplace_back("no bytes that are not UTF-8 text"); break;
        case name_fault::trailing_dot_or_blank: parts.emplace_back("no dot or blank at the end of a name"); break;
        case name_fault::too_long:
            parts.push_back("no name longer than " + std::to_string(max_name_units) + " characters");
            break;
        case name_fault::device_name: parts.emplace_back("no device name such as CON or LPT1 (Windows)"); break;
        case name_fault::empty: parts.emplace_back("no empty name"); break;
        }
    }
    return "the card's file system takes " + joined(parts, " and ");
}

std::string sent_as(const std::string& name, std::string_view given, const std::vector<name_fault>& faults, int number)
{
    std::vector<std::string> reasons;
    // Skipped for a name that was only numbered, as renamed_because needs a fault to tell.
    if (!faults.empty()) {
        reasons.push_back(renamed_because(given, faults));
    }
    // A number of 1 or less adds no reason. A name both cleaned and numbered gets both reasons,
    // parted by a semicolon.
    if (number > 1) {
        reasons.emplace_back("another file of this send has the same name on the card");
    }
    return "goes to the card as " + name + ": " + joined(reasons, "; ");
}

std::string version_not_played(int version, const dpg::player_profile& player)
{
    return "The file is version " + std::to_string(version) + ", which " + std::string(player.name) + " does not play.";
}

std::string size_words(std::int64_t bytes)
{
    // A negative count is raised to 0 before the cast, which would otherwise wrap it to a huge
    // size. The exact count in brackets is printed as given.
    return streams::size_text(static_cast<std::uint64_t>(std::max<std::int64_t>(bytes, 0))) + " (" +
           dpg::integer_text(bytes) + " bytes)";
}

// Only words the refusal; the caller compares the size. FAT stores a file's size in 32 bits, so
// the largest is 4,294,967,295 bytes.
std::string too_large_for_fat(std::int64_t bytes)
{
    return "would take " + size_words(bytes) + ", more than a FAT file holds (4 GiB less one byte)";
}

std::string header_cut_short(std::int64_t file_size)
{
    return "ends inside its DPG header, after " + dpg::integer_text(file_size) + " bytes";
}

std::string cannot_convert(std::string_view reason)
{
    return "is not a DPG file and cannot be converted: " + std::string(reason);
}

std::string space_words(const volume& where)
{
    // Tested first, so byte counts the file system never gave are not shown as if the card were
    // full.
    if (!where.space_told()) {
        return "free space not told by its file system";
    }
    return streams::size_text(where.free_bytes) + " free of " + streams::size_text(where.total_bytes);
}

std::string does_not_fit(std::int64_t needed, std::int64_t free_bytes)
{
    return "the files need " + size_words(needed) + " on the card, which has " + size_words(free_bytes) +
           " free; nothing was written";
}

std::string fit_refused(const std::string& why)
{
    return "the videos do not fit the card: " + why + "; nothing was written";
}

// Takes one of the fixed phrases or a built one, and adds what became of the earlier files: "is
// not on the card: the card is full; the file sent before it is whole".
std::string stopped_at(std::string_view what, std::size_t sent_before)
{
    return std::string(what) + "; " + sent_count(sent_before);
}

std::string player_words(const dpg::player_profile& player, player_source source)
{
    switch (source) {
    case player_source::folder:
        // Names the folder from the profile, so the profile passed has to be the one whose folder
        // was found.
        return std::string(player.name) + " (from its folder " + std::string(player.card_folder) + "/)";
    case player_source::chosen: return std::string(player.name) + " (chosen)";
    case player_source::fallback: break;
    }
    return std::string(player.name) + " (the default: no folder tells)";
}

std::string unmounted_not_powered_off(const std::string& reason)
{
    return "unmounted, but its drive could not be powered off (" + reason + "); it can be taken out";
}

std::string eject_not_offered_no_service(const std::string& reason)
{
#ifdef _WIN32
    (void)reason;
    // There is no UDisks2 on Windows, so its reason would tell the user nothing; the system's own
    // way to remove the card is named instead.
    return "eject is not offered on Windows: remove the card with the system's Safely Remove Hardware";
#else
    return "eject is not offered: UDisks2 cannot be reached (" + reason + ")";
#endif
}

std::string eject_failed(std::string_view step, const std::string& reason)
{
    // The step has to read as the subject of "failed", as "unmount" or "asking UDisks2 for its
    // drives" do.
    return "could not be ejected: " + std::string(step) + " failed: " + reason;
}

} // namespace card::text
