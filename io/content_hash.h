#pragma once

#include <cstdint>
#include <span>

namespace io {

// A 64-bit hash of bytes, fast enough to follow a copy at disk speed (the rounds of XXH64): it tells
// bytes that another program rewrote from the bytes that were read, not bytes that someone chose to
// collide. Not for anything stored.
std::uint64_t content_hash(std::span<const std::uint8_t> bytes);

} // namespace io
