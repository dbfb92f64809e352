#pragma once

#include "flow/dialog_service.h"

#include <deque>
#include <optional>
#include <string>
#include <vector>

// A dialog service that answers from a script and records everything it was asked, for tests of the
// core and of the windows alike.
namespace velmux_test {

struct recorded_message {
    std::string prompt;
    std::string title;
    flow::buttons shown;
    flow::icon kind;
    bool main_window_enabled; // the main window's state while the box was shown
};

struct recorded_file_dialog {
    bool save;
    flow::file_dialog_settings settings;
};

class scripted_dialogs : public flow::dialog_service {
public:
    // Answers in order; an empty path cancels a file dialog. Running out of answers fails the test.
    std::deque<std::string> file_answers;
    std::deque<flow::answer> message_answers;
    // Picks of choose(), in order; nothing cancels. Without a scripted pick, the initial choice.
    std::deque<std::optional<std::size_t>> choice_answers;
    std::vector<std::vector<std::string>> choices_offered;
    char separator = '.';

    std::vector<recorded_message> messages;
    std::vector<recorded_file_dialog> file_dialogs;
    std::vector<std::string> folder_dialogs;       // their titles; answered from file_answers too
    std::vector<std::string> folder_dialog_starts; // where each started
    std::vector<bool> main_window_states;          // every change, in order
    bool main_window_enabled = true;
    bool main_window_enabled_during_dialog = true;
    // Jobs run at once, on this thread; with this set, as if Cancel were pressed at the first report of
    // each job's progress.
    bool cancel_at_first_report = false;
    int jobs_run = 0;
    int progress_reports = 0; // of every job run

    flow::answer message_box(const std::string& prompt, const std::string& title, flow::buttons shown,
                             flow::icon kind) override;
    std::optional<std::size_t> choose(const std::string& prompt, const std::string& title,
                                      const std::vector<std::string>& choices, std::size_t initial) override;
    std::string folder_dialog(const std::string& title, const std::string& start = {}) override;
    void set_main_window_enabled(bool enabled) override;
    char decimal_separator() const override { return separator; }
    bool run_with_progress(flow::job work) override;

protected:
    std::string run_file_dialog(file_dialog_kind kind, const flow::file_dialog_settings& settings) override;
};

} // namespace velmux_test
