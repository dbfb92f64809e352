/*
 * Compares two renderings of the same outcome with texts written out in full, so that a changed
 * word, stop or line break in either one fails the row concerned. endings() builds the outcomes
 * through failure, refusal and not_written and pairs them with the expected texts; the first test
 * feeds them to flow::text::message for the box and to outcomes::line for the single line. Success
 * is not an outcome here: the second test takes it from a plain remux_result and checks the text
 * that names the output.
 */
#include "flow/dialog_texts.h"
#include "outcomes/words.h"
#include "streams/messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Each outcome told in the window's message box and in the one line that the terminal and the library
// window show, from the same facts: the file first, what happened, the system's reason, what was kept.
namespace {

// The two paths differ so that a text naming the wrong file fails: the changedOnDisk, refused and
// rateNotMpeg rows must name the source, the others the output.
const std::string source = "/m/clip.dpg";
const std::string output = "/m/out.mpg";

struct ending {
    const char* name;
    outcomes::outcome told;
    // The box text breaks its lines with \r\n, ends in a full stop and puts what was kept in a
    // paragraph of its own. The line text joins the same parts with "; " and has no closing stop.
    std::string box;
    std::string line;
};

using outcomes::not_written;

std::vector<ending> endings()
{
    using outcomes::kind;
    // The muxer's own words go into detail after the outcome is built. They carry no stop: the box
    // must add one ("Invalid argument."), while the line goes straight on with "; nothing was
    // written".
    auto muxer = not_written(outcomes::failure(kind::ffmpeg_failed, output));
    muxer.detail = "Invalid argument";
    // Header and stream disagree on purpose: the header says 15 FPS, while code 3 stands for 25
    // FPS in an MPEG-1 sequence header. mpeg_timing has to fit these three numbers into its
    // sentence.
    streams::remux_result rates;
    rates.dpg_rate = 15;
    rates.coded_rate = 25;
    rates.frame_rate_code = 3;
    // Box and line share this text word for word, so it stops before the final punctuation, which
    // differs between the two.
    const std::string timing = "cannot be remuxed: An MPEG file (.mpg) cannot keep this video's timing: the DPG header "
                               "plays it at 15 FPS, but the video stream's own frame rate code says 25 FPS (frame rate "
                               "code 3), and players time an MPEG stream by that code; remux to Matroska (.mkv) "
                               "instead, which keeps the header's 15 FPS";
    // The outputExists and cancelled rows are not wrapped in not_written, so neither of their
    // texts gets the "nothing was written" part. The refused row passes a message that already
    // ends in a stop: the box must not double it, and the line must drop it before the semicolon.
    return {
        {"outputIsSource", not_written(outcomes::failure(kind::output_is_source, output)),
         "The file\r\n/m/out.mpg\r\nis the source, which is never overwritten.\r\n\r\nNothing was written.",
         "/m/out.mpg: is the source, which is never overwritten; nothing was written"},
        {"changedOnDisk", not_written(outcomes::failure(kind::changed_on_disk, source)),
         "The file\r\n/m/clip.dpg\r\nhas changed on disk since it was opened.\r\n\r\nNothing was written.",
         "/m/clip.dpg: has changed on disk since it was opened; nothing was written"},
        {"outputExists", outcomes::failure(kind::existing_kept, output),
         "The file\r\n/m/out.mpg\r\nalready exists and was kept as it is.",
         "/m/out.mpg: already exists and was kept as it is"},
        {"cannotWriteWithoutReason", not_written(outcomes::failure(kind::cannot_write, output)),
         "The file\r\n/m/out.mpg\r\ncould not be written.\r\n\r\nNothing was written.",
         "/m/out.mpg: could not be written; nothing was written"},
        {"cannotWriteWithReason",
         not_written(
             outcomes::failure(kind::cannot_write, output, std::make_error_code(std::errc::no_space_on_device))),
         "The file\r\n/m/out.mpg\r\ncould not be written:\r\nNo space left on device.\r\n\r\nNothing was written.",
         "/m/out.mpg: could not be written: No space left on device; nothing was written"},
        // The words say why: the reason the file layer keeps for its callers is not shown again.
        {"notRegularOutput",
         not_written(outcomes::failure(kind::not_regular_output, output,
                                       std::make_error_code(std::errc::operation_not_supported))),
         "The file\r\n/m/out.mpg\r\nis not a regular file, so it cannot be replaced.\r\n\r\nNothing was written.",
         "/m/out.mpg: is not a regular file, so it cannot be replaced; nothing was written"},
        {"refused",
         not_written(outcomes::refusal(source, outcomes::work::remux,
                                       "The video stream (10 bytes) holds no MPEG-1 sequence header.")),
         "The file\r\n/m/clip.dpg\r\ncannot be remuxed: The video stream (10 bytes) holds no MPEG-1 sequence "
         "header.\r\n\r\nNothing was written.",
         "/m/clip.dpg: cannot be remuxed: The video stream (10 bytes) holds no MPEG-1 sequence header; nothing was "
         "written"},
        {"rateNotMpeg",
         not_written(outcomes::refusal(source, outcomes::work::remux, streams::text::mpeg_timing(rates))),
         "The file\r\n/m/clip.dpg\r\n" + timing + ".\r\n\r\nNothing was written.",
         "/m/clip.dpg: " + timing + "; nothing was written"},
        {"muxerFailed", muxer,
         "The file\r\n/m/out.mpg\r\ncould not be written by FFmpeg: Invalid argument.\r\n\r\nNothing was written.",
         "/m/out.mpg: could not be written by FFmpeg: Invalid argument; nothing was written"},
        {"cancelled", outcomes::failure(kind::cancelled, output),
         "The file\r\n/m/out.mpg\r\nwas not written: the work was cancelled.",
         "/m/out.mpg: was not written: the work was cancelled"},
    };
}

TEST(outcome_messages, eachEndingReadsTheSameInTheBoxAndTheLine)
{
    for (const auto& e : endings()) {
        EXPECT_EQ(flow::text::message(e.told), e.box) << e.name;
        EXPECT_EQ(outcomes::line(e.told), e.line) << e.name;
    }
}

TEST(outcome_messages, aRemuxWrittenNamesTheOutput)
{
    // A default remux_result means success with no differing rates, so the rate note is empty.
    const streams::remux_result written;
    EXPECT_EQ(flow::text::remux_written(output, written), "The streams were remuxed into\r\n/m/out.mpg");
    EXPECT_EQ(streams::text::remux_rate_note(written), "");
}

} // namespace
