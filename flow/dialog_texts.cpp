/*
 * Puts the closing and failure messages into words and shows the failures through the dialog
 * service. Both forms of show_error end in one box with a fixed title; an outcome is first laid
 * out by message. tell_open_failure chooses between a fixed text and the outcome's own, by the
 * kind of failure.
 */
#include "dialog_texts.h"

#include "flow/window_texts.h"
#include "outcomes/words.h"
#include "streams/messages.h"

namespace flow::text {

std::string message(const outcomes::outcome& o)
{
    auto text = "The file\r\n" + o.path + "\r\n" + outcomes::happened(o);
    if (const auto reason = outcomes::reason_words(o); !reason.empty()) {
        text += ":\r\n" + reason;
    }
    text += ".";
    if (auto kept = std::string(outcomes::kept_words(o.kept)); !kept.empty()) {
        // The offset between the cases is fixed, so the words must start with an ASCII lower-case
        // letter: 't' (116) - 97 + 65 gives 'T' (84).
        kept[0] = static_cast<char>(kept[0] - 'a' + 'A');
        text += "\r\n\r\n" + kept + ".";
    }
    return text;
}

std::string remux_written(const std::string& output, const streams::remux_result& result)
{
    const auto note = streams::text::remux_rate_note(result);
    return "The streams were remuxed into\r\n" + output + (note.empty() ? "" : "\r\n\r\n" + note);
}

} // namespace flow::text

namespace flow {

void show_error(flow::dialog_service& dialogs, const std::string& message)
{
    dialogs.message_box(message, as_text(flow::text::io_error_title), flow::buttons::ok, flow::icon::none);
}

void show_error(flow::dialog_service& dialogs, const outcomes::outcome& failure)
{
    show_error(dialogs, flow::text::message(failure));
}

// The result must carry a failure: it is read without a test.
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
