#include "dialog_texts.h"

#include "flow/failure_messages.h"
#include "flow/window_texts.h"

namespace flow {

void show_error(flow::dialog_service& dialogs, const std::string& message)
{
    dialogs.message_box(message, as_text(flow::text::io_error_title), flow::buttons::ok, flow::icon::none);
}

void show_error(flow::dialog_service& dialogs, const outcomes::outcome& failure)
{
    show_error(dialogs, flow::text::message(failure));
}

void tell_open_failure(flow::dialog_service& dialogs, const dpg::open_result& result)
{
    // A file that opens but holds no whole DPG header is told in the window's own words.
    if (outcomes::is_input_fault(result.failure->kind)) {
        show_error(dialogs, as_text(flow::text::not_dpg_prompt));
    } else {
        show_error(dialogs, *result.failure);
    }
}

void tell_unsupported_version(flow::dialog_service& dialogs, int version)
{
    if (version == 3) {
        dialogs.message_box(as_text(flow::text::unsupported_version_prompt),
                            as_text(flow::text::unsupported_version_title), flow::buttons::ok, flow::icon::information);
    }
}

} // namespace flow
