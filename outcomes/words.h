#pragma once

#include "outcome.h"

#include <cstdint>
#include <string>
#include <string_view>

// The words of every outcome, one wording per fault. What happened is said of the file, which the
// front end names first: "could not be opened", "is not a DPG file: ...". Line breaks, capitals and
// full stops are the front end's layout: velmux-cli and the library window's rows show line(), the
// window's message boxes flow::text::message().
namespace outcomes {

// What happened, of the file at `o.path`, without the system's reason and without a full stop.
std::string happened(const outcome& o);

// The system's reason as the words show it, empty where there is none or the words already say why
// (a copy that was cancelled, a file that is no regular file).
std::string reason_words(const outcome& o);

// What happened and the system's reason: "could not be read: Input/output error".
std::string what_happened(const outcome& o);

// What was kept, in small letters without a full stop; empty for kept::unsaid.
std::string_view kept_words(kept what);

// "what happened: REASON; what was kept", for a row that names the file itself.
std::string words_of(const outcome& o);

// "PATH: what happened: REASON; what was kept", one line.
std::string line(const outcome& o);

// A part's name in running text: "audio stream", "GOP list".
std::string_view part_name(part which);

// The sentence of a part that its header puts outside the file, as the check reports it and every
// refusal of the file quotes it: "The audio stream at offset 48 with a size of 900 bytes does not lie
// within the file of 500 bytes."
std::string outside_file_sentence(part which, std::int64_t offset, std::int64_t size, std::int64_t file_size);

} // namespace outcomes
