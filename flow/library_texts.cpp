/*
 * Builds the wording for the library's counts, progress, repair and replace questions from values
 * passed in; nothing here shows a message or keeps state. Counted phrases go through count_of, so
 * digit grouping and the choice of singular or plural are settled in one place. Longer texts pick
 * between two whole wordings with one(), since verbs and pronouns change along with the noun. The
 * remux job takes its replace question and the file count of its closing message from here.
 */
#include "library_texts.h"

#include "dpg/text_forms.h"
#include "streams/collection_scan.h"

namespace flow::text {
namespace {

bool one(std::size_t count)
{
    return count == 1;
}

} // namespace

// Only exactly 1 takes the singular, so zero reads "0 files". The parameter `one` hides the helper
// function of that name inside this body.
std::string count_of(std::int64_t count, std::string_view one, std::string_view many)
{
    return dpg::grouped_integer_text(count) + " " + std::string(count == 1 ? one : many);
}

std::string files_count(std::int64_t count)
{
    return count_of(count, "file", "files");
}

std::string library_total(std::int64_t files, double seconds, std::uint64_t bytes)
{
    return files_count(files) + ", " + streams::length_text(seconds) + ", " + streams::size_text(bytes);
}

// Opens with a semicolon because it continues a line already begun, rather than standing alone.
std::string free_on_volume(std::uint64_t bytes)
{
    return "; " + streams::size_text(bytes) + " free on the volume";
}

std::string scanning_progress(std::int64_t found)
{
    return "Scanning: " + files_count(found);
}

// The noun follows the total, not the number done: "1 of 5 files", but "0 of 1 file".
std::string full_check_progress(std::int64_t done, std::int64_t total)
{
    return "Checking each file whole: " + dpg::grouped_integer_text(done) + " of " + files_count(total);
}

std::string full_check_cancelled(std::int64_t left)
{
    return "Check cancelled: " + files_count(left) +
           (left == 1 ? " shows the health its header tells" : " show the health their headers tell");
}

std::string folder_unreadable(const std::string& path, const std::string& reason)
{
    return path + " could not be read: " + reason + "; its files are left out";
}

std::string audio_text(int sample_rate, int channels)
{
    if (sample_rate <= 0) {
        return "-";
    }
    // 32000 is "32 kHz", 22050 "22.05 kHz": the digits of the hertz that are not trailing zeros.
    auto rate = std::to_string(sample_rate / 1000);
    if (int rest = sample_rate % 1000; rest != 0) {
        // Adding 1000 keeps the leading zeros of the remainder: for 22050 the rest is 50, 1050
        // becomes "050", and trimming leaves "05". As rest is not zero, a digit always survives
        // the trim.
        auto decimals = std::to_string(1000 + rest).substr(1);
        decimals.erase(decimals.find_last_not_of('0') + 1);
        rate += "." + decimals;
    }
    rate += " kHz";
    switch (channels) {
    // With no channel count known to name, the rate stands alone.
    case 0: return rate;
    case 1: return rate + " mono";
    case 2: return rate + " stereo";
    default: return rate + " " + std::to_string(channels) + " channels";
    }
}

// Ends with a line break, unlike the headings below, so text appended to it starts on a new line.
std::string repair_question_opening(std::size_t files)
{
    return one(files) ? "Repair this file in place? It is written anew with the same sound and picture bytes, and "
                        "replaces the file only once complete:\n"
                      : "Repair these files in place? Each is written anew with the same sound and picture bytes, "
                        "and replaces the file only once complete:\n";
}

std::string repair_left_out_heading(std::size_t files)
{
    return one(files) ? "Not a DPG file, left as it is:" : "Not DPG files, left as they are:";
}

std::string repair_failed_heading(std::size_t lines)
{
    return one(lines) ? "This file was left as it was:" : "These files were left as they were:";
}

std::string repair_salvaged_heading(std::size_t lines)
{
    return one(lines) ? "This cut copy was repaired from the part that is there:"
                      : "These cut copies were repaired from the part that is there:";
}

std::string repair_warnings_heading(std::size_t lines)
{
    return one(lines) ? "Repaired, with this warning:" : "Repaired, with these warnings:";
}

// The two counts are worded independently: two names and one other file give "Replace them? No
// keeps them and remuxes the other file." With no others, the sentence stops after "them". An
// empty `names` would get the plural wording with no list, so the caller asks only when there is a
// name.
std::string replace_outputs_question(const std::vector<std::string>& names, std::size_t others)
{
    const bool single = one(names.size());
    std::string question =
        single ? "This file is in the folder already:\n" : "These files are in the folder already:\n";
    for (const auto& name : names) {
        question += "\n" + name;
    }
    question += single ? "\n\nReplace it? No keeps it" : "\n\nReplace them? No keeps them";
    if (others > 0) {
        question += one(others) ? " and remuxes the other file" : " and remuxes the other files";
    }
    return question + ".";
}

} // namespace flow::text
