/*
 * Asks for a path, guards it, and writes the bytes through a replacement file that is created,
 * filled and committed in that order. The checks before the creation write nothing, so a refusal
 * there leaves the disk untouched. Errors are shown here, and the caller gets the same false for
 * an error, a cancelled dialog and a No.
 */
#include "save_output.h"

#include "dialog_texts.h"

#include "flow/window_texts.h"
#include "io/file_io.h"
#include "outcomes/outcome.h"

#include <filesystem>

namespace flow {

bool may_replace(dialog_service& dialogs, const std::string& path)
{
    std::error_code error;
    const auto existing = io::to_fs_path(path);
    // A missing path, a folder and a file of 0 bytes pass without a question; one of 1 byte is
    // asked about. `error` is tested last because a failed size lookup returns a huge value, not
    // 0. True does not mean that the path can be written, so callers run `io::check_replaceable`
    // first.
    if (!std::filesystem::is_regular_file(existing, error) || std::filesystem::file_size(existing, error) == 0 ||
        error) {
        return true;
    }
    return dialogs.message_box(std::string(flow::text::overwrite_prompt), std::string(flow::text::overwrite_title),
                               buttons::yes_no, icon::none) == answer::yes;
}

bool save_new_file(dialog_service& dialogs, const file_dialog_settings& settings, const std::string& source,
                   std::span<const std::uint8_t> bytes)
{
    const auto choice = dialogs.save_dialog(settings);
    if (!choice.confirmed) {
        return false;
    }
    // An empty `source` means that there is no file to protect, and the comparison is skipped.
    if (!source.empty() && io::same_file(choice.path, source)) {
        show_error(dialogs, outcomes::with_kept(outcomes::failure(outcomes::kind::output_is_source, choice.path),
                                                outcomes::kept::nothing_written));
        return false;
    }
    if (auto refusal = io::check_replaceable(choice.path)) {
        show_error(dialogs, outcomes::with_kept(*refusal, outcomes::kept::nothing_written));
        return false;
    }
    // Only a file there now may be replaced, once the user has said Yes; one that appears meanwhile is kept.
    const auto existing = io::entry_identity(choice.path) ? io::existing_file::replace : io::existing_file::keep;
    if (!may_replace(dialogs, choice.path)) {
        return false;
    }
    // The source may have been moved to the chosen name while the question was open.
    if (!source.empty() && io::same_file(choice.path, source)) {
        show_error(dialogs, outcomes::with_kept(outcomes::failure(outcomes::kind::output_is_source, choice.path),
                                                outcomes::kept::nothing_written));
        return false;
    }
    io::replacement_file output;
    auto failure = output.create(choice.path);
    // The first failure skips the steps after it, so the commit is reached only when all bytes
    // have been written.
    if (!failure) {
        failure = output.write(bytes);
    }
    if (!failure) {
        failure = output.commit(existing);
    }
    if (failure) {
        // A failure that tells of a kept existing file is shown as it is; the others get the note
        // that nothing was written.
        show_error(dialogs, io::is_kept_existing(failure)
                                ? *failure
                                : outcomes::with_kept(*failure, outcomes::kept::nothing_written));
        return false;
    }
    return true;
}

} // namespace flow
