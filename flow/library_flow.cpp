#include "library_flow.h"

#include "io/file_io.h"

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

std::vector<std::string> repair_changes(const streams::scanned_file& row, int version)
{
    std::vector<std::string> changes;
    if (!row.is_dpg) {
        return changes;
    }
    if (row.version != version) {
        changes.push_back("version " + std::to_string(row.version) + " becomes " + std::to_string(version));
    }
    if (version == 2 || version == 4) {
        changes.emplace_back(row.gop_list == streams::gop_list_state::ok ? "the GOP list is made again"
                                                                         : "a GOP list is made, so it seeks");
    }
    if (version == 4 && !row.thumbnail) {
        changes.emplace_back("a thumbnail is taken from the video");
    }
    changes.emplace_back("the frame count and the stream ranges are made right");
    return changes;
}

std::string repair_question(const std::vector<streams::scanned_file>& rows, int version)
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
        const auto changes = repair_changes(row, version);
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

bool repair_files(dialog_service& dialogs, const std::vector<streams::scanned_file>& rows,
                  const rebuild_function& rebuild, const std::function<void(const std::string&)>& repaired)
{
    if (dialogs.message_box(repair_question(rows), "Repair", buttons::yes_no, icon::none) != answer::yes) {
        return false;
    }
    std::vector<std::string> failures;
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
        if (!outcome.error.empty()) {
            failures.push_back(outcome.error);
        }
        if (repaired) {
            repaired(row.path);
        }
    }
    if (!failures.empty()) {
        std::string told = "These files were left as they were:";
        for (const auto& failure : failures) {
            told += "\n" + failure;
        }
        dialogs.message_box(told, "Repair", buttons::ok, icon::information);
    }
    return true;
}

} // namespace flow
