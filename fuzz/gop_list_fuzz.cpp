// Arbitrary bytes as an MPEG-1 video elementary stream through the GOP-list builder, fed whole and
// in pieces whose sizes the input's first byte sets: any crash or sanitizer report, a result that
// depends on where the pieces end, or a list that breaks its own rules stops the fuzzer.
#include "dpg/gop_list.h"

#include <cstdio>
#include <cstdlib>
#include <span>

namespace {

void require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "broken invariant: %s\n", what);
        std::abort();
    }
}

dpg::video_stream_facts scan(std::span<const std::uint8_t> stream, std::size_t piece)
{
    dpg::gop_list_builder builder;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        builder.feed(stream.subspan(at, std::min(piece, stream.size() - at)));
    }
    builder.finish();
    return builder.facts();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const std::size_t piece = 1 + data[0] % 17;
    const std::span<const std::uint8_t> stream(data + 1, size - 1);
    const auto whole = scan(stream, stream.size() + 1);
    const auto pieces = scan(stream, piece);
    require(whole.gop_list == pieces.gop_list && whole.pictures == pieces.pictures &&
                whole.b_pictures == pieces.b_pictures && whole.width == pieces.width &&
                whole.height == pieces.height && whole.frame_rate_code == pieces.frame_rate_code &&
                whole.starts_with_sequence_header == pieces.starts_with_sequence_header &&
                whole.sequence_extension == pieces.sequence_extension,
            "the pieces' sizes change the scan");
    require(static_cast<std::int64_t>(whole.gop_list.size()) <= whole.pictures, "more entries than pictures");
    require(whole.b_pictures <= whole.pictures, "more B pictures than pictures");
    std::int64_t previous = -1;
    for (const auto& entry : whole.gop_list) {
        require(entry.offset > previous, "entries not in stream order");
        require(entry.offset + 4 <= static_cast<std::int64_t>(stream.size()), "an entry past the stream's end");
        require(entry.frame >= 0, "a negative frame number");
        previous = entry.offset;
    }
    // The list's bytes read back as the list.
    require(dpg::decode_gop_list(dpg::encode_gop_list(whole.gop_list)) == whole.gop_list,
            "the list's bytes do not read back");
    return 0;
}
