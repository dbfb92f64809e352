// The check of the GOP list, of version 4's thumbnail and the data the check window draws, on files
// built around clips that ffmpeg encodes. The expected list comes from the fixture's own start-code walk.

#include "dpg_fixture.h"
#include "findings.h"
#include "media_fixtures.h"
#include "shared_clips.h"
#include "start_codes.h"

#include "dpg/dpg_file.h"
#include "streams/check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <set>
#include <string>
#include <vector>

namespace {

using media_test::find;
using media_test::listing;
using media_test::value;

using media_test::gop_entry;
using media_test::shared_clip;
using streams::severity;
using velmux_test::bytes;

// The codes of the findings about the GOP list, but the note that lists it.
std::set<std::string> gop_codes(const std::vector<streams::finding>& findings)
{
    std::set<std::string> codes;
    for (const auto& f : findings) {
        // The hyphen at the end of the prefix is what leaves out the plain "gop-list" note. A set
        // drops order and repeats, so tests compare which faults were found and not how often.
        if (f.code.starts_with("gop-list-")) {
            codes.insert(f.code);
        }
    }
    return codes;
}

// The clip with B pictures: its I pictures' numbers in display order are not their places in the stream.
const media_test::clip& b_clip()
{
    return shared_clip("fps25_mono_b");
}

// Each call returns a new vector, so a case can change its entries without spoiling those of
// another.
std::vector<gop_entry> correct_entries()
{
    return media_test::gop_entries(b_clip().video);
}

// How many pictures come before each I picture in stream order: what a list built without looking at
// temporal_reference holds.
std::vector<gop_entry> stream_order_entries()
{
    auto entries = correct_entries();
    std::size_t next = 0;
    std::uint32_t pictures = 0;
    for (const auto& p : velmux_test::oracle_pictures(b_clip().video)) {
        if (p.type == 1 && next < entries.size()) {
            entries[next++].frame = pictures;
        }
        ++pictures;
    }
    return entries;
}

// One way to spoil the list: change edits the correct entries in place, codes is the exact set of
// faults that must follow, and numbers gives, for a code, those values of its finding worth
// checking, not necessarily all it carries.
struct gop_case {
    std::string name;
    std::function<void(std::vector<gop_entry>&)> change;
    std::set<std::string> codes;
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, double>>>> numbers;
};

// The parameter is the format version as a character, paired with a case, so each fault is tried
// in each version that has a list.
class gop_check_test : public testing::TestWithParam<std::tuple<char, gop_case>> {};

TEST_P(gop_check_test, givesExactlyTheFaultsOfTheList)
{
    const auto& [version, param] = GetParam();
    auto entries = correct_entries();
    param.change(entries);
    const auto report = media_test::check_of_bytes(media_test::build_dpg_with_gop_list(b_clip(), entries, version));
    // The sets must be equal, so a fault that brings a second finding along fails just as one that
    // is missed.
    EXPECT_EQ(gop_codes(report.findings), param.codes) << listing(report.findings);
    // The note that lists the entries has to be there for faulty lists too.
    ASSERT_NE(find(report.findings, "gop-list"), nullptr) << listing(report.findings);
    for (const auto& [code, numbers] : param.numbers) {
        const auto* f = find(report.findings, code);
        ASSERT_NE(f, nullptr) << code;
        // One entry has to be worded in the singular. The search would also hit a count such as
        // 11, but no list here has more than seven entries.
        EXPECT_EQ(f->message.find("1 entries"), std::string::npos) << f->message;
        for (const auto& [name, expected] : numbers) {
            EXPECT_DOUBLE_EQ(value(*f, name), expected) << code << " " << name << "\n" << f->message;
        }
    }
}

const std::vector<gop_case> gop_cases{
    {"correct", [](auto&) {}, {}, {}},
    {"framesOffByOne",
     [](auto& entries) {
         for (auto& e : entries) {
             ++e.frame;
         }
     },
     {"gop-list-entry-frame"},
     {{"gop-list-entry-frame", {{"entry", 0}, {"frame", 1}, {"intra_frame", 0}, {"entries_affected", 5}}}}},
    {"framesInStreamOrder",
     [](auto& entries) { entries = stream_order_entries(); },
     {"gop-list-entry-frame"},
     {{"gop-list-entry-frame", {{"entry", 1}, {"intra_frame", 12}, {"entries_affected", 4}}}}},
    {"offsetsFourBytesLate",
     [](auto& entries) {
         for (auto& e : entries) {
             e.offset += 4;
         }
     },
     {"gop-list-entry-offset"},
     {{"gop-list-entry-offset", {{"entry", 0}, {"offset", 4}, {"entries_affected", 5}}}}},
    {"bothShifted",
     [](auto& entries) {
         for (auto& e : entries) {
             ++e.frame;
             e.offset += 4;
         }
     },
     {"gop-list-entry-offset", "gop-list-entry-frame", "gop-list-missing-intra"},
     {{"gop-list-missing-intra", {{"intra_pictures", 5}, {"first_frame", 0}}}}},
    {"oneEntryMissing",
     [](auto& entries) { entries.erase(entries.begin() + 2); },
     {"gop-list-missing-intra"},
     // I pictures at 0, 12, 24, 36, 48 of 25 fps: without 24, a seek to 35 lands on 12.
     {{"gop-list-missing-intra",
       {{"intra_pictures", 1}, {"first_frame", 24}, {"longest_gap_frames", 24}, {"longest_gap_seconds", 0.96}}}}},
    {"lastEntryMissing",
     [](auto& entries) { entries.pop_back(); },
     {"gop-list-missing-intra"},
     {{"gop-list-missing-intra", {{"first_frame", 48}, {"longest_gap_frames", 14}}}}},
    {"notSorted",
     [](auto& entries) { std::swap(entries[1], entries[2]); },
     {"gop-list-not-sorted"},
     {{"gop-list-not-sorted", {{"entry", 2}, {"frame", 12}, {"previous_frame", 24}, {"entries_affected", 1}}}}},
    {"entriesPastTheVideo",
     [](auto& entries) {
         // An offset equal to the video's size is already outside, since the last byte is at size
         // - 1. The frames 60 and 72 lie past the 50 pictures too, but the offset is the one fault
         // told for these entries, numbers 5 and 6.
         const auto size = static_cast<std::uint32_t>(b_clip().video.size());
         entries.push_back({60, size});
         entries.push_back({72, size + 5000});
     },
     {"gop-list-offset-outside-video"},
     {{"gop-list-offset-outside-video", {{"entry", 5}, {"entries_affected", 2}}}}},
};

INSTANTIATE_TEST_SUITE_P(lists, gop_check_test,
                         testing::Combine(testing::Values('2', '3', '4'), testing::ValuesIn(gop_cases)),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so the cases are named in one word, giving for example
                             // version2_notSorted.
                             return std::string("version") + std::get<0>(info.param) + "_" +
                                    std::get<1>(info.param).name;
                         });

TEST(gop_check, listPastTheFileEndIsOneRangeErrorAndNotRead)
{
    for (const char version : {'2', '3', '4'}) {
        SCOPED_TRACE(version);
        auto content = media_test::build_dpg_with_gop_list(b_clip(), correct_entries(), version);
        // The list's size in bytes is at 40 in these versions. Five entries make 40 bytes;
        // claiming 48 asks for one entry more than the file holds, as the list is its last part.
        // The one code expected shows that no entry is then judged.
        velmux_test::put_le32(content, 40, static_cast<std::uint32_t>(velmux_test::le32(content, 40) + 8));
        const auto report = media_test::check_of_bytes(content);
        EXPECT_EQ(gop_codes(report.findings), std::set<std::string>{"gop-list-range-outside-file"})
            << listing(report.findings);
    }
}

TEST(gop_check, aClipWithoutBPicturesNumbersItsIPicturesInStreamOrder)
{
    const auto& c = shared_clip("fps15_mono");
    const auto entries = media_test::gop_entries(c.video);
    // Stops the test here if the count is off, because the next line reads the second entry.
    ASSERT_EQ(entries.size(), 3U);
    EXPECT_EQ(entries[1].frame, 12U);
    const auto report = media_test::check_of_bytes(media_test::build_dpg2(c, entries));
    EXPECT_EQ(gop_codes(report.findings), std::set<std::string>{}) << listing(report.findings);
}

// ---- Version 4's thumbnail.

bytes pixels_of(std::uint16_t colour)
{
    // Two bytes for a pixel make 98304 bytes, the size version 4 sets aside for the thumbnail.
    bytes pixels(256 * 192 * 2);
    for (std::size_t at = 0; at < pixels.size(); at += 2) {
        velmux_test::put_le16(pixels, at, colour);
    }
    return pixels;
}

// The file is made by a function and not stored, so the clip is needed only once the case runs.
struct thumbnail_case {
    std::string name;
    std::function<bytes()> build;
    std::set<std::string> codes;
    std::vector<std::pair<std::string, double>> numbers; // of the one finding
};

class thumbnail_check_test : public testing::TestWithParam<thumbnail_case> {};

TEST_P(thumbnail_check_test, findsWhatIsWrongWithTheThumbnail)
{
    const auto report = media_test::check_of_bytes(GetParam().build());
    std::set<std::string> codes;
    for (const auto& f : report.findings) {
        if (f.code.starts_with("thumbnail-")) {
            codes.insert(f.code);
            // The numbers are looked for in every finding about the thumbnail, so a case that
            // gives any must expect a single code. If no finding came at all, the comparison of
            // the codes below would still fail.
            for (const auto& [name, expected] : GetParam().numbers) {
                EXPECT_DOUBLE_EQ(value(f, name), expected) << name;
            }
        }
    }
    EXPECT_EQ(codes, GetParam().codes) << listing(report.findings);
}

// Without an argument the fixture supplies a picture of its own, and the first case below shows
// that it brings no finding.
bytes version4(const bytes& thumbnail = {})
{
    return media_test::build_dpg_with_gop_list(b_clip(), correct_entries(), '4', thumbnail);
}

// The top bit of a pixel is no part of its colour, so 0x8000 and 0x0000 must both be told as
// black. Red is in the low five bits, which makes 0x801F full red with the top bit set; there the
// finding gives the colour as it is stored.
INSTANTIATE_TEST_SUITE_P(
    files, thumbnail_check_test,
    testing::Values(
        thumbnail_case{"patterned", [] { return version4(); }, {}, {}},
        thumbnail_case{
            "allBlack", [] { return version4(pixels_of(0x8000)); }, {"thumbnail-one-colour"}, {{"black", 1}}},
        thumbnail_case{"allBlackWithoutTheDrawnBit",
                       [] { return version4(pixels_of(0x0000)); },
                       {"thumbnail-one-colour"},
                       {{"black", 1}}},
        thumbnail_case{"allRed",
                       [] { return version4(pixels_of(0x801F)); },
                       {"thumbnail-one-colour"},
                       {{"black", 0}, {"colour", 0x801F}}},
        thumbnail_case{"otherTag",
                       [] {
                           // Byte 51 is the last of the 52-byte header and of the tag that closes
                           // it; changing it leaves every offset and size as it was.
                           auto content = version4();
                           content[51] = '1';
                           return content;
                       },
                       {"thumbnail-tag"},
                       {}},
        thumbnail_case{"audioRightAfterTheTag",
                       [] {
                           // A writer that forgot the thumbnail: the audio begins at 52.
                           auto content = version4();
                           content.erase(content.begin() + 52, content.begin() + 52 + 98304);
                           // The offsets of audio, video and list are at 20, 28 and 36. All three
                           // move back by what was cut out, so the audio goes from 98356 to 52 and
                           // the rest of the file still fits together; the sizes stay as they are.
                           const auto shift = [&](std::size_t at) {
                               velmux_test::put_le32(
                                   content, at, static_cast<std::uint32_t>(velmux_test::le32(content, at) - 98304));
                           };
                           shift(20);
                           shift(28);
                           shift(36);
                           return content;
                       },
                       {"thumbnail-does-not-fit"},
                       {{"audio_offset", 52}, {"thumbnail_offset", 52}}}),
    [](const auto& info) { return info.param.name; });

// ---- What the check window draws.

TEST(check_report, version4HasEverySegmentAndNoGapOrOverlap)
{
    const auto content = version4();
    const auto report = media_test::check_of_bytes(content);
    const auto& c = b_clip();
    const auto audio_offset = std::int64_t{52 + 98304};
    const auto video_offset = audio_offset + static_cast<std::int64_t>(c.audio.size());
    const auto gop_offset = video_offset + static_cast<std::int64_t>(c.video.size());
    // Each part begins where the one before it ends, which is why no gaps or overlaps may follow.
    // The list is 40 bytes, five entries of 8.
    const std::vector<streams::stream_segment> expected{
        {"header", 0, 52},
        {"thumbnail", 52, 98304},
        {"audio", audio_offset, static_cast<std::int64_t>(c.audio.size())},
        {"video", video_offset, static_cast<std::int64_t>(c.video.size())},
        {"gop-list", gop_offset, 40},
    };
    EXPECT_EQ(report.segments, expected);
    EXPECT_TRUE(report.overlaps.empty());
    EXPECT_TRUE(report.gaps.empty());
    EXPECT_EQ(report.file_size, static_cast<std::int64_t>(content.size()));
}

TEST(check_report, timesAndBytesFollowTheDisplay)
{
    const auto& c = b_clip();
    const auto report = media_test::check_of_bytes(version4());
    // 50 pictures at 25 fps, an I picture every 12.
    const std::vector<double> intra{0, 0.48, 0.96, 1.44, 1.92};
    // The loop below indexes both vectors, so a wrong length has to end the test before it.
    ASSERT_EQ(report.intra_seconds.size(), intra.size());
    ASSERT_EQ(report.gop_entry_seconds.size(), intra.size());
    for (std::size_t i = 0; i < intra.size(); ++i) {
        EXPECT_NEAR(report.intra_seconds[i], intra[i], 1e-9) << i;
        EXPECT_NEAR(report.gop_entry_seconds[i], intra[i], 1e-9) << i;
    }
    // 50 pictures at 25 a second last exactly 2 s, one element for each second.
    ASSERT_EQ(report.video_bytes_per_second.size(), 2U);
    // The sum must be the whole stream, so a byte left out or counted in two seconds shows up. The
    // 64-bit start value makes the addition run in 64 bits.
    EXPECT_EQ(
        std::accumulate(report.video_bytes_per_second.begin(), report.video_bytes_per_second.end(), std::int64_t{0}),
        static_cast<std::int64_t>(c.video.size()));
    EXPECT_GT(report.video_bytes_per_second[1], 0);
    // 2 s of mono MP2 at 64 kbit/s: 8,000 bytes a second, in whole frames of 288 bytes (32 kHz).
    ASSERT_GE(report.audio_bytes_per_second.size(), 2U);
    // The audio is held to a minimum length and not to an exact one, as whole frames need not end
    // on the second; its sum still has to be complete.
    EXPECT_EQ(
        std::accumulate(report.audio_bytes_per_second.begin(), report.audio_bytes_per_second.end(), std::int64_t{0}),
        static_cast<std::int64_t>(c.audio.size()));
    // A second holds 8000 / 288 = 27.8 frames, so the first one gets 27 or 28 of them, 7776 or
    // 8064 bytes, both within one frame of 8000.
    EXPECT_NEAR(static_cast<double>(report.audio_bytes_per_second[0]), 8000, 288);
}

TEST(check_report, gapsOverlapsAndBytesPastTheEnd)
{
    // 36-byte header; audio at 100 (64 bytes, 64 unclaimed before it); video at 150 (overlapping the
    // audio's last 14 bytes) running 50 bytes past the file's end of 400.
    velmux_test::dpg_file_contents recipe;
    // Designated initialisers must follow the order in which the members are declared; those not
    // named keep their defaults.
    recipe.fields = {.fps = 15 * 256, .audio_offset = 100, .audio_size = 64, .video_offset = 150, .video_size = 300};
    auto content = velmux_test::build_dpg(recipe);
    // Sets the length to exactly 400, on which the expected 450 - 400 = 50 bytes past the end
    // depend.
    content.resize(400, 0);
    const auto report = media_test::check_of_bytes(content);
    // The fourth number is how much of a part lies beyond the end of the file. The size before it
    // stays the 300 that the header claims and is not cut down to what is there.
    const std::vector<streams::stream_segment> segments{{"header", 0, 36}, {"audio", 100, 64}, {"video", 150, 300, 50}};
    EXPECT_EQ(report.segments, segments);
    EXPECT_EQ(report.overlaps, (std::vector<streams::segment_overlap>{{"audio", "video", 150, 14}}));
    // The one gap runs from the header's end at 36 to the audio at 100. The video overlaps the
    // audio and reaches past the end, so nothing else is left unclaimed.
    EXPECT_EQ(report.gaps, (std::vector<streams::file_gap>{{36, 64}}));
}

} // namespace
