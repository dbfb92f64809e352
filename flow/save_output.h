#pragma once

#include "dialog_service.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Saving something the window made (a report, a picture) as a file the user chooses.
namespace flow {

// The filter of every picture the window saves.
inline constexpr std::string_view png_filter = "PNG (*.png)";

// The question before an existing, non-empty file is replaced; true when it may be written.
bool may_replace(dialog_service& dialogs, const std::string& path);

// Asks for the output with `settings`, refuses `source` itself (the opened DPG file is never written)
// and what may not be replaced, asks before an existing file is replaced, and writes `bytes` as one
// complete new file. Every refusal and failure is told; true when the file was written.
bool save_new_file(dialog_service& dialogs, const file_dialog_settings& settings, const std::string& source,
                   std::span<const std::uint8_t> bytes);

} // namespace flow
