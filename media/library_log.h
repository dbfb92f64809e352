#pragma once

// FFmpeg logs on standard error by itself. Its notes on a muxer's buffers (an MPEG program stream
// "underflows" by design when it carries a DPG file's stream as is) tell a user nothing they can act
// on, and the remux reports every failure in its own result; so the programs keep its log quiet.
namespace media {

void quiet_library_log();

} // namespace media
