#pragma once

#include "convert_engine.h"

#include <memory>

// The "New DPG from Video" window's converter: the media library's convert, probe and preview.
namespace flow {

std::unique_ptr<convert_engine> make_media_convert_engine();

} // namespace flow
