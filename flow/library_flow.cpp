#include "library_flow.h"

#include "outcomes/words.h"

#include "flow/window_texts.h"
#include "io/file_io.h"
#include "streams/messages.h"

#include <algorithm>

namespace flow {
namespace {

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string file_name(const std::string& path)
{
    return io::to_utf8(io::to_fs_path(path).filename());
}

} // namespace

bool has_problem(const streams::scanned_file& row)
{
    const auto level = row.health();
    return row.gop_list != streams::gop_list_state::ok || level == streams::health::warning ||
           level == streams::health::error;
}

bool name_matches(const std::string& path, std::string_view search)
{
    const auto name = file_name(path);
    return std::search(name.begin(), name.end(), search.begin(), search.end(),
                       [](char a, char b) { return lower(a) == lower(b); }) != name.end();
}

std::vector<std::string> repair_changes(const streams::scanned_file& row, int version,
                                        const streams::salvage_facts* cut)
{
    std::vector<std::string> changes;
    if (!row.is_dpg) {
        return changes;
    }
    if (cut) {
        changes.push_back("this copy is cut: " + streams::text::cut_copy(*cut));
        if (!cut->playable()) {
            changes.emplace_back("it cannot be repaired");
            return changes;
        }
        changes.emplace_back("the part that is there is kept");
    }
    if (row.version != version) {
        changes.push_back("version " + std::to_string(row.version) + " becomes " + std::to_string(version));
    }
    if (version == 2 || version == 4) {
        changes.emplace_back(row.gop_list == streams::gop_list_state::ok ? "the GOP list is made again"
                             : row.gop_list == streams::gop_list_state::partial
                                 ? "the GOP list is made whole, so it seeks to the end"
                                 : "a GOP list is made, so it seeks");
    }
    if (version == 4 && !row.thumbnail) {
        changes.emplace_back("a thumbnail is taken from the video");
    }
    changes.emplace_back("the frame count and the stream ranges are made right");
    return changes;
}

std::string repair_question(const std::vector<streams::scanned_file>& rows, int version, const cut_copies& cut)
{
    std::string question = "Repair these files in place? Each is written anew with the same sound and picture "
                           "bytes, and replaces the file only once complete:\n";
    std::vector<std::string> left_out;
    for (const auto& row : rows) {
        if (!row.is_dpg) {
            left_out.push_back(file_name(row.path));
            continue;
        }
        // Appended piece by piece: `"\n" + std::string&&` makes the MinGW build's GCC 12 warn of an overlap
        // that cannot happen (-Wrestrict, GCC bug 105329).
        question += '\n';
        question += file_name(row.path);
        question += ": ";
        const auto found = cut.find(row.path);
        const auto changes = repair_changes(row, version, found == cut.end() ? nullptr : &found->second);
        for (std::size_t i = 0; i < changes.size(); ++i) {
            question += (i == 0 ? "" : "; ") + changes[i];
        }
    }
    if (!left_out.empty()) {
        question += "\n\nNot DPG files, left as they are:";
        for (const auto& name : left_out) {
            question += "\n" + name;
        }
    }
    return question;
}

std::optional<cut_copies> look_at_cut_copies(dialog_service& dialogs, const std::vector<streams::scanned_file>& rows)
{
    cut_copies found;
    for (const auto& row : rows) {
        if (!row.is_dpg || !row.cut) {
            continue;
        }
        bool cancelled = false;
        std::optional<streams::salvage_facts> facts;
        dialogs.run_with_progress(text::repair_look_progress, row.bytes, [&](const io::copy_observer& observer) {
            io::copy_observer heard;
            if (observer) {
                heard = [&](std::int64_t done, std::int64_t total) {
                    cancelled = !observer(done, total);
                    return !cancelled;
                };
            }
            facts = streams::look_at_cut_copy(row.path, heard);
        });
        if (cancelled) {
            return std::nullopt;
        }
        // A copy that cannot be read now gets the repair's own line about it.
        if (facts) {
            found.emplace(row.path, *facts);
        }
    }
    return found;
}

bool repair_files(dialog_service& dialogs, const std::vector<streams::scanned_file>& rows,
                  const rebuild_function& rebuild, const std::function<void(const std::string&)>& repaired)
{
    const auto cut = look_at_cut_copies(dialogs, rows);
    if (!cut || dialogs.message_box(repair_question(rows, repair_version, *cut), "Repair", buttons::yes_no,
                                    icon::none) != answer::yes) {
        return false;
    }
    std::vector<std::string> failures;
    std::vector<std::string> salvaged;
    bool cancelled = false;
    for (const auto& row : rows) {
        if (!row.is_dpg || cancelled) {
            continue;
        }
        rebuild_request request;
        request.input = row.path;
        request.in_place = true;
        request.version = repair_version;
        rebuild_outcome outcome;
        dialogs.run_with_progress(file_name(row.path), row.bytes,
                                  [&](const io::copy_observer& observer) { outcome = rebuild(request, observer); });
        cancelled = outcome.cancelled;
        if (outcome.error) {
            failures.push_back(outcomes::line(*outcome.error));
        }
        if (!outcome.salvaged.empty()) {
            salvaged.push_back(file_name(row.path) + ": " + outcome.salvaged);
        }
        if (repaired) {
            repaired(row.path);
        }
    }
    std::string told;
    const auto tell = [&](const char* heading, const std::vector<std::string>& lines) {
        if (!lines.empty()) {
            told += (told.empty() ? "" : "\n\n") + std::string(heading);
            for (const auto& line : lines) {
                told += "\n" + line;
            }
        }
    };
    tell("These files were left as they were:", failures);
    tell("These cut copies were repaired from the part that is there:", salvaged);
    if (!told.empty()) {
        dialogs.message_box(told, "Repair", buttons::ok, icon::information);
    }
    return true;
}

} // namespace flow
