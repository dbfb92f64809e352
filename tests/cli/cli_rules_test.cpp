// velmux-cli's making commands and its check agree: what Velmux writes checks clean, mux and rebuild
// refuse what check calls an error and tell what it warns of, and a stream the check fails is refused
// by remux in the same words.

#include "cli_run.h"
#include "dpg_fixture.h"
#include "media_fixtures.h"
#include "run_program.h"
#include "shared_clips.h"
#include "start_codes.h"
#include "stream_scan.h"

#include "dpg/gop_list.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace velmux_test;

// The findings of check's text report: "severity\tcode\tmessage [numbers]" lines.
struct finding_line {
    // Holds the text before the first tab; the tests below compare it with "error" and "warning".
    std::string level;
    std::string code;
    std::string message; // without the numbers
};
// Splits each line at its first two tabs only, so a further tab stays in the message. Findings
// keep the report's order, and a line with fewer than two tabs is skipped without a word, so a
// test that needs a finding must check that it got one.
std::vector<finding_line> findings_of(const std::string& report)
{
    std::vector<finding_line> found;
    std::istringstream lines(report);
    std::string line;
    while (std::getline(lines, line)) {
        const auto tab = line.find('\t');
        // A line with no tab at all gets npos here too, so the one test below covers both no tab
        // and a single tab.
        const auto second = tab == std::string::npos ? tab : line.find('\t', tab + 1);
        if (second == std::string::npos) {
            continue;
        }
        auto message = line.substr(second + 1);
        // The search runs from the end, so an earlier bracket in the sentence survives: "Too long
        // [a] here [5, 7]" becomes "Too long [a] here". A message without " [" is kept whole.
        if (const auto numbers = message.rfind(" ["); numbers != std::string::npos) {
            message.erase(numbers);
        }
        // For "error\tgop-x\tText" the tabs are at 5 and 11, so the code is the 11 - 5 - 1 = 5
        // characters from 6 on.
        found.push_back({line.substr(0, tab), line.substr(tab + 1, second - tab - 1), message});
    }
    return found;
}

// The errors, and the warnings about the GOP list, that check finds in `path`.
std::vector<std::string> errors_and_gop_warnings(const std::string& path)
{
    // The result is a list of texts rather than a yes or no, so a failed comparison with an empty
    // list prints what check found. Other warnings, such as those whose codes start with
    // "console-", are let through.
    const auto checked = run_cli({"check", path});
    std::vector<std::string> bad;
    for (const auto& f : findings_of(checked.out)) {
        if (f.level == "error" || (f.level == "warning" && f.code.starts_with("gop-"))) {
            bad.push_back(f.level + " " + f.code + ": " + f.message);
        }
    }
    // A run of check that fails before it reports anything would otherwise look like a file
    // without findings. With this entry, an empty list also means that check exited with 0.
    if (checked.code != 0) {
        bad.push_back("check exited with " + std::to_string(checked.code) + ": " + checked.err);
    }
    return bad;
}

// The sentence as the one-line form of a refusal gives it: without its full stop.
std::string without_full_stop(std::string sentence)
{
    // The test also guards the empty string, on which pop_back is undefined. Only one full stop
    // goes.
    if (sentence.ends_with('.')) {
        sentence.pop_back();
    }
    return sentence;
}

// ffprobe's packet positions of the I pictures of an elementary stream: where an MPEG parser puts them.
std::vector<std::int64_t> intra_packet_positions(const std::string& video)
{
    const auto probed =
        run({"ffprobe", "-v", "error", "-show_entries", "packet=pos,flags", "-of", "csv=p=0", video}).output;
    std::vector<std::int64_t> positions;
    std::istringstream lines(probed);
    std::string line;
    while (std::getline(lines, line)) {
        const auto comma = line.find(',');
        if (comma != std::string::npos && line.substr(comma + 1).starts_with('K')) {
            // stoll throws on a position that is no number, so such a packet fails the test
            // instead of dropping out of the list.
            positions.push_back(std::stoll(line.substr(0, comma)));
        }
    }
    return positions;
}

// Finds the list through the little-endian numbers at bytes 36 and 40 of the file, not through the
// library's own opening of it. The file needs a header that reaches past those fields; in a file
// with the plain 36-byte header, other data already stands there.
std::vector<std::int64_t> gop_list_offsets(const std::string& dpg_path)
{
    const auto file = read_file(dpg_path);
    std::vector<std::int64_t> offsets;
    const auto list = dpg::decode_gop_list(
        slice(file, static_cast<std::size_t>(le32(file, 36)), static_cast<std::size_t>(le32(file, 40))));
    for (const auto& entry : list) {
        offsets.push_back(entry.offset);
    }
    return offsets;
}

// The folder must stay the first member: members are initialised in the order of their
// declaration, and both paths are made from it.
struct made_streams {
    temp_dir dir;
    std::string video = dir.file("v.m1v");
    std::string audio = dir.file("a.mp2");
};

// The fault of the issue: ffmpeg's stream with one GOP header written twice in place. Its GOP list is
// the parser's packet positions, and check and rebuild accept it.
TEST(cli_repeated_gop_header, muxWritesTheParsersPositionsAndCheckAndRebuildAcceptThem)
{
    made_streams s;
    media_test::encode_video(s.video, "24", 3, {"-c:v", "mpeg1video", "-g", "12", "-bf", "0", "-f", "mpeg1video"});
    media_test::encode_audio(s.audio, 32000, 2, 3);
    auto video = read_file(s.video);
    std::vector<std::int64_t> groups;
    for (const auto& code : find_start_codes(video)) {
        // 0xB8 is the start code of an MPEG-1 GOP header. The offset kept is that of the whole
        // start code, on which the copying below relies.
        if (code.code == 0xB8) {
            groups.push_back(code.offset);
        }
    }
    // The code below indexes the second group, so a shorter list must end the test here. The third
    // leaves a GOP behind the doubled header, whose position moves by 8 bytes.
    ASSERT_GE(groups.size(), 3U);
    const auto second = static_cast<std::ptrdiff_t>(groups[1]);
    // A GOP header takes 8 bytes: the 4 of its start code, then 27 bits of time code and flags
    // filled up to 4 bytes. It is copied out first because a vector may not insert a range of
    // itself. With the header at 1000, the copy lands at 1008 and what followed moves to 1016.
    const bytes header(video.begin() + second, video.begin() + second + 8);
    video.insert(video.begin() + second + 8, header.begin(), header.end());
    write_file(s.video, video);

    const auto output = s.dir.file("out.dpg");
    const auto muxed = run_cli({"mux", "-o", output, s.video, s.audio});
    ASSERT_EQ(muxed.code, 0) << muxed.err;
    // ffprobe reads the changed elementary stream, since the file was written back above. The two
    // lists can be equal only if the GOP list counts from the start of the video stream, not of
    // the DPG file.
    EXPECT_EQ(gop_list_offsets(output), intra_packet_positions(s.video));
    EXPECT_EQ(errors_and_gop_warnings(output), std::vector<std::string>{});

    const auto rebuilt = s.dir.file("rebuilt.dpg");
    // The input is now the DPG file, yet the positions are still compared with those in the
    // elementary stream, so rebuild has to arrive at the same list as mux.
    const auto rebuild = run_cli({"rebuild", "-o", rebuilt, output});
    ASSERT_EQ(rebuild.code, 0) << rebuild.err;
    EXPECT_EQ(gop_list_offsets(rebuilt), intra_packet_positions(s.video));
    EXPECT_EQ(errors_and_gop_warnings(rebuilt), std::vector<std::string>{});
}

// A sequence header and then a megabyte with no start code: the console plays nothing.
TEST(cli_video_without_pictures, checkCallsItAnErrorAndRemuxRefusesItInTheSameSentence)
{
    const temp_dir dir;
    const auto& clip = media_test::shared_clip("fps15_mono");
    auto contents = media_test::dpg_recipe(clip);
    // The first 12 bytes are a sequence header without quantiser matrices. The filling of 0x55 can
    // never form the 00 00 01 of a start code. Together they make 12 + 1048576 = 1048588 bytes,
    // the number in the expected sentence.
    contents.video = slice(clip.video, 0, 12);
    contents.video.resize(contents.video.size() + (std::size_t{1} << 20), 0x55);
    contents.fields.video_size = static_cast<std::int32_t>(contents.video.size());
    const auto path = dir.file("still.dpg");
    write_file(path, build_dpg(contents));

    const auto checked = run_cli({"check", path});
    EXPECT_EQ(checked.code, 4);
    std::string sentence;
    for (const auto& f : findings_of(checked.out)) {
        if (f.code == "video-no-pictures") {
            EXPECT_EQ(f.level, "error");
            sentence = f.message;
        }
    }
    // Searching for an empty string always succeeds, so without this stop the comparison with
    // remux's message below would prove nothing.
    ASSERT_FALSE(sentence.empty()) << checked.out;
    EXPECT_EQ(sentence, "The video stream holds no picture in the 1048588 bytes from its first sequence header "
                        "on, so the console plays nothing.");

    const auto remuxed = run_cli({"remux", "-o", dir.file("still.mkv"), path});
    EXPECT_EQ(remuxed.code, 2);
    EXPECT_NE(remuxed.err.find(without_full_stop(sentence)), std::string::npos) << remuxed.err;
    EXPECT_FALSE(fs::exists(dir.file("still.mkv")));
}

// A sequence header, a GOP header and an I picture whose one slice runs on for 4 MiB and 1000 bytes
// without a start code. The copies of mux and rebuild see the picture only as they write it: the file
// in the making is dropped and an existing output keeps every byte.
TEST(cli_picture_too_large, checkCallsItAnErrorAndMuxAndRebuildRefuseItInTheSameSentence)
{
    const temp_dir dir;
    const auto& clip = media_test::shared_clip("fps15_mono");
    // The sequence header fills bytes 0 to 11, the GOP header 12 to 19, and the picture's start
    // code comes at 20. The messages still expect stream offset 0, because the picture is counted
    // from the headers in front of it.
    auto video = slice(clip.video, 0, 12);
    const bytes headers{0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x00, // GOP header
                        0x00, 0x00, 0x01, 0x00, 0x00, 0x08, 0xFF, 0xF8, // picture 0, type I
                        0x00, 0x00, 0x01, 0x01};                        // its slice
    video.insert(video.end(), headers.begin(), headers.end());
    video.resize(video.size() + (std::size_t{4} << 20) + 1000, 0x55);
    const auto video_path = dir.file("big.m1v");
    write_file(video_path, video);
    auto contents = media_test::dpg_recipe(clip);
    contents.video = video;
    contents.fields.video_size = static_cast<std::int32_t>(video.size());
    const auto dpg_path = dir.file("big.dpg");
    write_file(dpg_path, build_dpg(contents));
    // Stream offset 0 lies at this place in the DPG file but at 0 in the bare video file, so check
    // and rebuild name this number and mux names 0.
    const auto video_offset = std::to_string(contents.fields.video_offset);

    const auto checked = run_cli({"check", dpg_path});
    EXPECT_EQ(checked.code, 4);
    // All errors are gathered, not just the expected one, so a second error about the same picture
    // would fail the comparison.
    std::vector<std::string> errors;
    for (const auto& f : findings_of(checked.out)) {
        if (f.level == "error") {
            errors.push_back(f.code + ": " + f.message);
        }
    }
    EXPECT_EQ(errors, std::vector<std::string>{"video-picture-too-large: The video stream's picture at stream offset "
                                               "0 (file offset " +
                                               video_offset +
                                               ") runs on for more than 4194304 bytes without a start code ending "
                                               "it, more than any MPEG-1 picture can hold."});

    const auto output = dir.file("out.dpg");
    const bytes old_output{'o', 'l', 'd'};
    write_file(output, old_output);
    // Taken after the old output is written, so the list includes it, and a leftover partial file
    // under any name would show as a difference.
    const auto before = folder_entries(dir.path());
    struct making_case {
        std::vector<std::string> arguments;
        std::string line;
    };
    for (const auto& c :
         {making_case{{"mux", "--force", "-o", output, video_path, clip.audio_path},
                      video_path + ": cannot be muxed: The video stream's picture at stream offset 0 (file offset 0)"},
          making_case{{"rebuild", "--force", "-o", output, dpg_path},
                      dpg_path + ": cannot be rebuilt: The video stream's picture at stream offset 0 (file offset " +
                          video_offset + ")"}}) {
        const auto made = run_cli(c.arguments);
        EXPECT_EQ(made.code, 2) << c.arguments[0];
        // The whole of stderr is compared, so neither command may print anything besides this one
        // line.
        EXPECT_EQ(made.err, "velmux-cli: " + c.line +
                                " runs on for more than 4194304 bytes without a start code ending it, more than any "
                                "MPEG-1 picture can hold; nothing was written\n");
        EXPECT_EQ(read_file(output), old_output) << c.arguments[0];
        EXPECT_EQ(folder_entries(dir.path()), before) << c.arguments[0];
    }
}

TEST(cli_rebuild_rules, refusesWhatCheckCallsAnErrorAndWritesNothing)
{
    const temp_dir dir;
    auto file = build_dpg(media_test::dpg_recipe(media_test::shared_clip("fps15_mono")));
    // The finished bytes are patched, so this field alone differs from a well-formed file.
    put_le32(file, 20, 16); // AudioStreamOffset inside the 36-byte header
    const auto path = dir.file("header_audio.dpg");
    write_file(path, file);
    std::string sentence;
    // The loop may run over this temporary: findings_of returns copies of the text, and the loop
    // keeps the returned vector alive after the run's result is gone.
    for (const auto& f : findings_of(run_cli({"check", path}).out)) {
        if (f.code == "audio-range-in-header") {
            sentence = f.message;
        }
    }
    ASSERT_FALSE(sentence.empty());

    const auto output = dir.file("rebuilt.dpg");
    const auto rebuilt = run_cli({"rebuild", "-o", output, path});
    EXPECT_EQ(rebuilt.code, 2);
    EXPECT_EQ(rebuilt.err, "velmux-cli: " + path + ": cannot be rebuilt: " + without_full_stop(sentence) +
                               "; nothing was written\n");
    EXPECT_FALSE(fs::exists(output));
}

// A file written all the same, and on the terminal the console warnings check gives on it.
TEST(cli_mux_rules, tellsTheConsoleWarningsThatCheckGivesOnWhatItWrote)
{
    struct mux_case {
        std::string name;
        std::string size;
        int sample_rate;
        std::vector<std::string> codes;
    };
    // Each case leaves the other's property at a value that draws no console warning, so exactly
    // one code is expected from each.
    for (const auto& c : {mux_case{"44.1 kHz audio", "256x192", 44100, {"console-sample-rate"}},
                          mux_case{"640x480 video", "640x480", 32000, {"console-video-size"}}}) {
        made_streams s;
        ASSERT_EQ(run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                       "testsrc2=size=" + c.size + ":rate=24", "-t", "1", "-c:v", "mpeg1video", "-bf", "0", "-f",
                       "mpeg1video", s.video})
                      .exit_code,
                  0);
        media_test::encode_audio(s.audio, c.sample_rate, 2, 1);
        const auto output = s.dir.file("out.dpg");
        const auto muxed = run_cli({"mux", "--dpg-version", "2", "-o", output, s.video, s.audio});
        EXPECT_EQ(muxed.code, 0) << c.name << ": " << muxed.err;
        // The expected stderr is built from check's own report, one line for each console warning
        // in the report's order. Comparing the codes as well keeps two empty texts from passing as
        // agreement.
        std::string expected;
        std::vector<std::string> codes;
        for (const auto& f : findings_of(run_cli({"check", output}).out)) {
            if (f.level == "warning" && f.code.starts_with("console-")) {
                expected += "velmux-cli: " + output + ": " + without_full_stop(f.message) + "\n";
                codes.push_back(f.code);
            }
        }
        EXPECT_EQ(codes, c.codes) << c.name;
        EXPECT_EQ(muxed.err, expected) << c.name;
    }
}

TEST(cli_unknown_version, isACheckWarningAndRebuildSaysWhichVersionItWrites)
{
    const temp_dir dir;
    auto contents = media_test::dpg_recipe(media_test::shared_clip("fps15_mono"));
    contents.fields.version = '9';
    const auto path = dir.file("nine.dpg");
    write_file(path, build_dpg(contents));
    const auto checked = run_cli({"check", path});
    EXPECT_EQ(checked.code, 0);
    std::vector<std::string> found;
    for (const auto& f : findings_of(checked.out)) {
        if (f.code == "header-version-unknown") {
            found.push_back(f.level + ": " + f.message);
        }
    }
    EXPECT_EQ(found, std::vector<std::string>{"warning: The header's version \"9\" is none of the DPG versions 0 "
                                              "to 4; it is read as version 0 is, without an extra header."});

    // An empty first value means that the option is left out, and then version 4 is expected. The
    // value also goes into the output's name, so the second run does not meet the first one's
    // file.
    for (const auto& [asked, written] : {std::pair<std::string, char>{"", '4'}, {"2", '2'}}) {
        const auto output = dir.file("rebuilt" + asked + ".dpg");
        std::vector<std::string> arguments{"rebuild", "-o", output};
        if (!asked.empty()) {
            arguments.insert(arguments.end(), {"--dpg-version", asked});
        }
        arguments.push_back(path);
        const auto rebuilt = run_cli(arguments);
        EXPECT_EQ(rebuilt.code, 0) << rebuilt.err;
        EXPECT_EQ(rebuilt.err, "velmux-cli: " + path + ": version \"9\" is none of the DPG versions 0 to 4; " +
                                   "written as version " + std::string(1, written) + "\n");
        // The version is the character in the fourth byte of the file, so '4' is compared as a
        // character and not as the number 4.
        EXPECT_EQ(read_file(output).at(3), static_cast<std::uint8_t>(written));
    }
}

// Every file Velmux makes of the tests' clips checks with no error and no warning about its GOP list.
class cli_own_outputs : public testing::TestWithParam<std::string> {};

// Takes one clip through mux, rebuild and create, each with its own output. A command that fails
// ends the test at once, since there would be no file to check.
TEST_P(cli_own_outputs, checkCleanWhateverCommandWroteThem)
{
    const temp_dir dir;
    const auto& clip = media_test::shared_clip(GetParam());
    const auto muxed = dir.file("muxed.dpg");
    ASSERT_EQ(run_cli({"mux", "-o", muxed, clip.video_path, clip.audio_path}).code, 0);
    EXPECT_EQ(errors_and_gop_warnings(muxed), std::vector<std::string>{}) << "mux";

    const auto old = dir.file("old.dpg");
    write_file(old, build_dpg(media_test::dpg_recipe(clip)));
    const auto rebuilt = dir.file("rebuilt.dpg");
    ASSERT_EQ(run_cli({"rebuild", "--dpg-version", "2", "-o", rebuilt, old}).code, 0);
    EXPECT_EQ(errors_and_gop_warnings(rebuilt), std::vector<std::string>{}) << "rebuild";

    // The elementary streams in a container, timed at the clip's rate (a raw stream has no times).
    const auto source = dir.file("source.mkv");
    // The fraction keeps a rate such as 12.5 exact, for instance as 25/2.
    const auto rate = std::to_string(clip.recipe.rate_num) + "/" + std::to_string(clip.recipe.rate_den);
    // The rate stands before the first input and so applies to the video alone. Copying the
    // streams keeps the clip's encoded pictures and sound as they are.
    ASSERT_EQ(run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-fflags", "+genpts", "-r", rate,
                   "-i", clip.video_path, "-i", clip.audio_path, "-c", "copy", source})
                  .exit_code,
              0);
    const auto created = dir.file("created.dpg");
    const auto create = run_cli({"create", "--quality", "fast", "-o", created, source});
    ASSERT_EQ(create.code, 0) << create.err;
    EXPECT_EQ(errors_and_gop_warnings(created), std::vector<std::string>{}) << "create";
}

// Each value is handed to shared_clip as a name, so a new entry must be one that it knows.
INSTANTIATE_TEST_SUITE_P(clips, cli_own_outputs,
                         testing::Values("fps15_mono", "fps12_5_stereo", "fps25_stereo", "fps25_mono_b", "long_audio",
                                         "b_after_150", "fps5_13s"));

} // namespace
