/*
 * Records each request before looking for its answer, so a test can still inspect the one that
 * found the script empty. Answers leave from the front of their queues; folder and file dialogs
 * share file_answers, so paths must be queued in the order in which those dialogs open. A job's
 * progress reports go to a control that counts them and can raise the job's own cancel flag.
 */
#include "scripted_dialogs.h"

#include <stdexcept>

namespace velmux_test {

flow::answer scripted_dialogs::message_box(const std::string& prompt, const std::string& title, flow::buttons shown,
                                           flow::icon kind)
{
    messages.push_back({prompt, title, shown, kind, main_window_enabled});
    // A plain OK box has one possible reply, so it uses up no scripted answer.
    if (shown == flow::buttons::ok) {
        return flow::answer::ok;
    }
    if (message_answers.empty()) {
        throw std::logic_error("unscripted question: " + title);
    }
    const auto reply = message_answers.front();
    message_answers.pop_front();
    return reply;
}

std::optional<std::size_t> scripted_dialogs::choose(const std::string&, const std::string&,
                                                    const std::vector<std::string>& choices, std::size_t initial)
{
    choices_offered.push_back(choices);
    if (choice_answers.empty()) {
        return initial;
    }
    const auto pick = choice_answers.front();
    choice_answers.pop_front();
    return pick;
}

namespace {

class counting_control : public flow::immediate_control {
public:
    // Bases are initialised before members, so immediate_control is given the pointer before it is
    // moved into cancel_.
    counting_control(scripted_dialogs& dialogs, std::shared_ptr<std::atomic<bool>> cancel)
        : immediate_control(cancel), dialogs_(dialogs), cancel_(std::move(cancel))
    {
    }

    bool progress(std::int64_t, std::int64_t) override
    {
        ++dialogs_.progress_reports;
        // Raised before cancelled() is asked, so that this same report can already return false.
        if (dialogs_.cancel_at_first_report) {
            *cancel_ = true;
        }
        return !cancelled();
    }

private:
    scripted_dialogs& dialogs_;
    std::shared_ptr<std::atomic<bool>> cancel_;
};

} // namespace

bool scripted_dialogs::run_with_progress(flow::job work)
{
    ++jobs_run;
    // Built before work is moved away below, because it needs work.cancel.
    counting_control control(*this, work.cancel);
    return flow::run_here(jobs(), std::move(work), control);
}

void scripted_dialogs::set_main_window_enabled(bool enabled)
{
    main_window_enabled = enabled;
    main_window_states.push_back(enabled);
}

std::string scripted_dialogs::folder_dialog(const std::string& title, const std::string& start)
{
    folder_dialogs.push_back(title);
    folder_dialog_starts.push_back(start);
    if (file_answers.empty()) {
        throw std::logic_error("unscripted folder dialog: " + title);
    }
    auto path = file_answers.front();
    file_answers.pop_front();
    return path;
}

std::string scripted_dialogs::run_file_dialog(file_dialog_kind kind, const flow::file_dialog_settings& settings)
{
    file_dialogs.push_back({kind == file_dialog_kind::save, settings});
    // Kept apart from main_window_enabled, which may change again after the dialog.
    main_window_enabled_during_dialog = main_window_enabled;
    if (file_answers.empty()) {
        throw std::logic_error("unscripted file dialog: " + settings.filter);
    }
    auto path = file_answers.front();
    file_answers.pop_front();
    return path;
}

} // namespace velmux_test
