#pragma once

#include "flow/job.h"
#include "io/file_io.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The modal services through which every command talks to the user: the open and save dialogs and
// the message box. The core asks through this interface only; the program implements it with the
// platform's dialogs and the tests with a scripted double.
namespace flow {

struct file_dialog_settings {
    std::string filter; // a pattern such as "*.mp2"
    std::string initial_file_name;
    std::string default_extension; // "*.mp2" or a bare "hdr"
};

struct file_choice {
    bool confirmed = false;
    std::string path;  // full path of the chosen file
    std::string title; // its name without the folder
};

enum class buttons { ok, yes_no };
enum class icon { none, information };
enum class answer { ok, yes, no };

class dialog_service {
public:
    dialog_service() = default;
    // The services of another of the program's windows: its questions are its own, its jobs are held
    // in the program's one table.
    explicit dialog_service(dialog_service& program) : jobs_(&program.jobs()) {}
    dialog_service(const dialog_service&) = delete;
    dialog_service& operator=(const dialog_service&) = delete;
    virtual ~dialog_service() = default;

    // One dialog object serves every file dialog and remembers the title of the file last
    // confirmed in either of them; a cancelled dialog leaves that memory as it was.
    file_choice open_dialog(const file_dialog_settings& settings);
    file_choice save_dialog(const file_dialog_settings& settings);
    const std::string& last_title() const { return last_title_; }

    // A file opened without the open dialog (named on the command line or dropped on the window) is
    // remembered as if it had been chosen in it, so that the next default output names follow it.
    virtual void remember_opened(const std::string& path);

    // An empty title shows the program's default title.
    virtual answer message_box(const std::string& prompt, const std::string& title, buttons shown, icon kind) = 0;

    // One of `choices`, picked in a list that starts at `initial`; nothing when the user cancels. This
    // default picks `initial` without asking.
    virtual std::optional<std::size_t> choose(const std::string& prompt, const std::string& title,
                                              const std::vector<std::string>& choices, std::size_t initial);

    // A folder, picked in the platform's folder dialog titled `title`, which starts in `start` (when
    // empty, where the last one ended); empty when the user cancels. This default cancels.
    virtual std::string folder_dialog(const std::string& title, const std::string& start = {});

    // Holds `targets` for a command of the main window, which takes no input from now until the hold is
    // released (a command releases it before its closing message). Nothing, with the window as it was,
    // when another job holds one of them.
    std::optional<job_hold> hold_main_window(std::vector<job_target> targets);

    // Runs a job that may take long, such as copying `total` bytes of `what`: its work reports its
    // progress through its control and stops when Cancel is asked for, then its `then` runs. The
    // program runs the work on a thread of its own, keeps its windows painted meanwhile, offers Cancel
    // when the work takes longer than a moment, and runs `then` later, from its event loop; this default
    // runs both at once and never cancels. False, and nothing runs, when its targets are in use.
    virtual bool run_with_progress(job work);

    // Asks every job that runs to stop; false when none runs.
    virtual bool cancel_running_work() { return false; }

    // What the program's jobs hold.
    job_table& jobs() { return *jobs_; }

    // The decimal separator of the user's regional settings, for real text.
    virtual char decimal_separator() const = 0;

protected:
    // The main window accepts no input while disabled; hold_main_window switches it.
    virtual void set_main_window_enabled(bool enabled) = 0;

    enum class file_dialog_kind { open, save };
    // Shows the dialog; returns the chosen full path, or an empty text when it was cancelled.
    virtual std::string run_file_dialog(file_dialog_kind kind, const file_dialog_settings& settings) = 0;

private:
    file_choice remember(const std::string& path);

    std::string last_title_;
    job_table own_jobs_;
    job_table* jobs_ = &own_jobs_;
    int main_window_holds_ = 0;
};

} // namespace flow
