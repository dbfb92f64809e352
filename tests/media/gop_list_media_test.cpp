#include "run_program.h"
#include "start_codes.h"
#include "stream_scan.h"

#include "dpg/gop_list.h"

#include <gtest/gtest.h>

#include <sstream>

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

// ffprobe's packet positions of the I pictures: where an MPEG parser puts each one's packet.
std::vector<std::int64_t> intra_packet_positions(const std::string& video)
{
    const auto probed =
        velmux_test::run({"ffprobe", "-v", "error", "-show_entries", "packet=pos,flags", "-of", "csv=p=0", video})
            .output;
    std::vector<std::int64_t> positions;
    std::istringstream lines(probed);
    std::string line;
    while (std::getline(lines, line)) {
        const auto comma = line.find(',');
        if (comma != std::string::npos && line.substr(comma + 1).starts_with('K')) {
            positions.push_back(std::stoll(line.substr(0, comma)));
        }
    }
    return positions;
}

// A header written twice in place before the second I picture: the entry is the first of the lead, as
// the parser's packet position is.
TEST(gop_list_of_ffmpeg_stream_with_a_repeated_header, startsWhereTheParsersPacketDoes)
{
    for (const std::uint8_t code : {std::uint8_t{0xB8}, std::uint8_t{0xB3}}) {
        const velmux_test::temp_dir dir;
        const auto path = dir.file("v.m1v");
        media_test::encode_video(path, "24", 2, {"-c:v", "mpeg1video", "-g", "12", "-bf", "0", "-f", "mpeg1video"});
        auto video = velmux_test::read_file(path);
        std::vector<std::int64_t> found;
        for (const auto& c : velmux_test::find_start_codes(video)) {
            if (c.code == code) {
                found.push_back(c.offset);
            }
        }
        ASSERT_GE(found.size(), 2U);
        const auto at = static_cast<std::ptrdiff_t>(found[1]);
        const std::size_t length = code == 0xB8 ? 8 : 12; // ffmpeg writes no quantiser matrices
        const velmux_test::bytes header(video.begin() + at, video.begin() + at + static_cast<std::ptrdiff_t>(length));
        video.insert(video.begin() + at, header.begin(), header.end());
        velmux_test::write_file(path, video);

        dpg::gop_list_builder builder;
        builder.feed(video);
        builder.finish();
        std::vector<std::int64_t> offsets;
        for (const auto& entry : builder.facts().gop_list) {
            offsets.push_back(entry.offset);
        }
        EXPECT_EQ(offsets, intra_packet_positions(path)) << "header " << static_cast<int>(code) << " repeated";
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
