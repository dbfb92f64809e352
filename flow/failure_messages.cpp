/*
 * Lays out an outcome, or the success of a remux, as message box text, leaving out each optional
 * part whose words are empty.
 */
#include "failure_messages.h"

#include "streams/messages.h"

#include "outcomes/words.h"

namespace flow::text {

std::string message(const outcomes::outcome& o)
{
    auto text = "The file\r\n" + o.path + "\r\n" + outcomes::happened(o);
    if (const auto reason = outcomes::reason_words(o); !reason.empty()) {
        text += ":\r\n" + reason;
    }
    text += ".";
    if (auto kept = std::string(outcomes::kept_words(o.kept)); !kept.empty()) {
        // Takes off 32, the distance between the ASCII cases, so the words must start with a
        // lower-case letter.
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
