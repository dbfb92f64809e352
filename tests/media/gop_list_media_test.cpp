#include "stream_scan.h"

#include "dpg/gop_list.h"

#include <gtest/gtest.h>

namespace {

struct encoding {
    std::string name;
    std::string rate;
    std::vector<std::string> options;
    bool one_sequence_header = false;
};

// The stream with every sequence header after the first taken out (12 bytes each: ffmpeg writes no
// quantiser matrices), so that later decoders start at GOP headers; it still decodes.
velmux_test::bytes without_later_sequence_headers(const velmux_test::bytes& video)
{
    velmux_test::bytes out;
    for (std::size_t i = 0; i < video.size(); ++i) {
        const bool later_sequence = i > 0 && i + 12 <= video.size() && video[i] == 0 && video[i + 1] == 0 &&
                                    video[i + 2] == 1 && video[i + 3] == 0xB3 && (video[i + 11] & 0x03) == 0;
        if (later_sequence) {
            i += 11;
            continue;
        }
        out.push_back(video[i]);
    }
    return out;
}
void PrintTo(const encoding& e, std::ostream* os)
{
    *os << e.name;
}

class gop_list_of_ffmpeg_stream : public testing::TestWithParam<encoding> {};

// The builder's list against a naive start-code search (offsets) and ffprobe (display order), with
// the stream fed in pieces that split start codes and headers in many places.
TEST_P(gop_list_of_ffmpeg_stream, agreesWithAnIndependentScan)
{
    const auto& e = GetParam();
    const velmux_test::temp_dir dir;
    const auto path = dir.file("v.m1v");
    media_test::encode_video(path, e.rate, 3, e.options);
    if (e.one_sequence_header) {
        velmux_test::write_file(path, without_later_sequence_headers(velmux_test::read_file(path)));
    }
    const auto video = velmux_test::read_file(path);
    const auto naive = media_test::scan_start_codes(video);
    const auto probed = media_test::probe_pictures(path);
    ASSERT_EQ(naive.intra_entry_offsets.size(), probed.intra_numbers.size());
    std::vector<dpg::gop_entry> expected;
    for (std::size_t i = 0; i < probed.intra_numbers.size(); ++i) {
        expected.push_back({probed.intra_numbers[i], naive.intra_entry_offsets[i]});
    }
    ASSERT_GT(expected.size(), 2U);
    if (e.one_sequence_header) {
        EXPECT_EQ(video[static_cast<std::size_t>(expected[1].offset) + 3], 0xB8);
    }
    EXPECT_EQ(expected.front(), (dpg::gop_entry{0, 0}));

    for (const std::size_t piece : {std::size_t{5}, std::size_t{4093}, video.size()}) {
        dpg::gop_list_builder builder;
        for (std::size_t at = 0; at < video.size(); at += piece) {
            builder.feed(std::span(video).subspan(at, std::min(piece, video.size() - at)));
        }
        builder.finish();
        const auto& facts = builder.facts();
        EXPECT_EQ(facts.gop_list, expected) << "pieces of " << piece;
        EXPECT_EQ(facts.pictures, probed.pictures) << "pieces of " << piece;
        EXPECT_EQ(facts.pictures, naive.pictures) << "pieces of " << piece;
        EXPECT_TRUE(facts.starts_with_sequence_header);
        EXPECT_EQ(facts.width, 256);
        EXPECT_EQ(facts.height, 192);
    }
}

INSTANTIATE_TEST_SUITE_P(
    encodings, gop_list_of_ffmpeg_stream,
    testing::Values(encoding{"noBPictures", "24", {"-c:v", "mpeg1video", "-g", "12", "-bf", "0", "-f", "mpeg1video"}},
                    // Open GOPs: each I picture is shown after the two B pictures decoded behind it.
                    encoding{"twoBPictures", "24", {"-c:v", "mpeg1video", "-g", "12", "-bf", "2", "-f", "mpeg1video"}},
                    // A sequence header only at the start: the later entries start at GOP headers.
                    encoding{"oneSequenceHeaderAt15Fps",
                             "15",
                             {"-c:v", "mpeg1video", "-g", "9", "-bf", "0", "-strict", "unofficial", "-f", "mpeg1video"},
                             true}),
    [](const auto& info) { return info.param.name; });

} // namespace
