#include "dialog_texts.h"

#include "dpg/messages.h"

namespace flow {

void show_error(dpg::dialog_service& dialogs, const std::string& message)
{
    dialogs.message_box(message, as_text(dpg::text::io_error_title), dpg::buttons::ok, dpg::icon::none);
}

void tell_open_failure(dpg::dialog_service& dialogs, const dpg::open_result& result)
{
    show_error(dialogs, result.io ? dpg::text::describe(*result.io) : as_text(dpg::text::not_dpg_prompt));
}

void tell_unsupported_version(dpg::dialog_service& dialogs, int version)
{
    if (version == 3) {
        dialogs.message_box(as_text(dpg::text::unsupported_version_prompt),
                            as_text(dpg::text::unsupported_version_title), dpg::buttons::ok, dpg::icon::information);
    }
}

} // namespace flow
