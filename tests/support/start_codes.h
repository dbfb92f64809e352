#pragma once

#include "dpg_fixture.h"

#include <cstdint>
#include <vector>

// The tests' own reading of an MPEG-1 video stream, written apart from Velmux's picture walk and
// meant to stay plain: a byte-by-byte search for 00 00 01, then, for each picture, a look back over the
// codes before it. Slow, and made for the tests' streams: no GOP of 1024 pictures or more.
namespace velmux_test {

struct start_code {
    std::int64_t offset = 0; // of its first 00 byte
    std::uint8_t code = 0;
};
// Every start code whose code byte lies in the stream.
std::vector<start_code> find_start_codes(const bytes& video);

struct oracle_picture {
    std::int64_t offset = 0; // its picture start code
    int type = 0;            // 1 I, 2 P, 3 B; 0 when the stream ends before the type
    // Where a decoder can start on it: the earliest sequence or GOP header in the unbroken run of
    // sequence, GOP, user data (B2) and extension (B5) codes right before it, else its own code. A
    // sequence header with fewer than 8 bytes before the next code is damage and ends the run.
    std::int64_t start = 0;
    // The pictures before its GOP's (last) GOP header, plus its temporal_reference.
    std::int64_t display_number = 0;
};
std::vector<oracle_picture> oracle_pictures(const bytes& video);

// For each I picture in stream order: its display number and start, as a GOP list holds them.
struct oracle_entry {
    std::int64_t frame = 0;
    std::int64_t offset = 0;
};
std::vector<oracle_entry> oracle_gop_entries(const bytes& video);

} // namespace velmux_test
