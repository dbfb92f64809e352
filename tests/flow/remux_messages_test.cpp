/*
 * Checks the texts made directly from a remux_result, which holds a failure value plus the details
 * that go with it. endings() fills in one result per row with its expected box and line; the table
 * test passes the result with both paths to flow::text::remux_failed and
 * streams::text::remux_failure_line, which pick the path to name. The last test covers success,
 * where the failure line is empty and the box text comes from remux_written instead.
 */
#include "flow/failure_messages.h"
#include "streams/remux_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Each way a remux ends but success, told in the window's message box and in the one line that the
// terminal and the library window show, from the same facts.
namespace {

const std::string source = "/m/clip.dpg";
const std::string output = "/m/out.mpg";
// The closing part in its two forms: a separate paragraph for the box, a clause after a semicolon
// for the line. The outputExists row goes without either.
const std::string kept_box = "\r\n\r\nNothing was written.";
const std::string kept_line = "; nothing was written";

struct ending {
    const char* name;
    streams::remux_result result;
    std::string box;
    std::string line;
};

// Sets the failure alone and leaves the other fields at their defaults, so a row made directly
// from it shows what the texts say when no detail is known.
streams::remux_result failed(streams::remux_failure failure)
{
    streams::remux_result result;
    result.failure = failure;
    return result;
}

std::vector<ending> endings()
{
    using streams::remux_failure;
    // For a failed write the detail is a whole outcome in io, here one without a system reason, so
    // the texts end at "could not be written".
    auto unwritable = failed(remux_failure::cannot_write);
    unwritable.io = outcomes::failure(outcomes::kind::cannot_write, output);
    auto refused = failed(remux_failure::refused);
    // The message comes with its own stop. The box must show one stop, not two, and the line must
    // drop it before "; nothing was written".
    refused.fault_message = "The video stream (10 bytes) holds no MPEG-1 sequence header.";
    auto rate = failed(remux_failure::rate_not_mpeg);
    rate.dpg_rate = 15;
    rate.coded_rate = 25;
    rate.frame_rate_code = 3;
    auto muxer = failed(remux_failure::muxer_failed);
    muxer.muxer_error = "Invalid argument";
    // The explanation and the advice are kept apart because they are joined differently: by a stop
    // and a line break in the box, by "; " in the line.
    const std::string timing = "An MPEG file (.mpg) cannot keep this video's timing: the DPG header plays it at 15 "
                               "FPS, but the video stream's own frame rate code says 25 FPS (frame rate code 3), and "
                               "players time an MPEG stream by that code";
    const std::string instead = "Remux to Matroska (.mkv) instead: it keeps the header's 15 FPS";
    // The changedOnDisk box also tells the user to open the file again, which the line leaves out.
    // With cannot_read and an empty io, both texts fall back to saying that the output could not
    // be written. The rateNotMpeg and cancelled boxes name no file, while their lines still begin
    // with the output's path.
    return {
        {"outputIsSource", failed(remux_failure::output_is_source),
         "The chosen file\r\n/m/out.mpg\r\nis the opened DPG file itself, which is never overwritten." + kept_box,
         "/m/out.mpg: is the opened DPG file itself, which is never overwritten" + kept_line},
        {"changedOnDisk", failed(remux_failure::changed_on_disk),
         "The file\r\n/m/clip.dpg\r\nhas changed on disk since it was opened; open it again." + kept_box,
         "/m/clip.dpg: has changed on disk since it was opened" + kept_line},
        {"outputExists", failed(remux_failure::output_exists),
         "The file\r\n/m/out.mpg\r\nalready exists and was kept as it is.",
         "/m/out.mpg: already exists and was kept as it is"},
        {"cannotWrite", unwritable, "The file\r\n/m/out.mpg\r\ncould not be written." + kept_box,
         "/m/out.mpg: could not be written" + kept_line},
        {"cannotReadWithoutReason", failed(remux_failure::cannot_read),
         "The file\r\n/m/out.mpg\r\ncould not be written." + kept_box, "/m/out.mpg: could not be written" + kept_line},
        {"refused", refused,
         "The file\r\n/m/clip.dpg\r\ncannot be remuxed: The video stream (10 bytes) holds no MPEG-1 sequence header." +
             kept_box,
         "/m/clip.dpg: cannot be remuxed: The video stream (10 bytes) holds no MPEG-1 sequence header" + kept_line},
        {"rateNotMpeg", rate, timing + ".\r\n" + instead + "." + kept_box,
         "/m/out.mpg: " + timing + "; " + instead + kept_line},
        {"muxerFailed", muxer,
         "The file\r\n/m/out.mpg\r\ncould not be written by FFmpeg:\r\nInvalid argument." + kept_box,
         "/m/out.mpg: could not be written by FFmpeg: Invalid argument" + kept_line},
        {"cancelled", failed(remux_failure::cancelled), "The remux was cancelled." + kept_box,
         "/m/out.mpg: the remux was cancelled" + kept_line},
    };
}

TEST(remux_messages, eachEndingReadsTheSameInTheBoxAndTheLine)
{
    for (const auto& e : endings()) {
        EXPECT_EQ(flow::text::remux_failed(e.result, source, output), e.box) << e.name;
        EXPECT_EQ(streams::text::remux_failure_line(e.result, source, output), e.line) << e.name;
    }
}

TEST(remux_messages, successHasNoLineAndItsBoxNamesTheOutput)
{
    // The default failure value stands for success, so a caller can take an empty failure line to
    // mean that the remux went well.
    const streams::remux_result written;
    EXPECT_EQ(streams::text::remux_failure_line(written, source, output), "");
    EXPECT_EQ(flow::text::remux_written(output, written), "The streams were remuxed into\r\n/m/out.mpg");
    EXPECT_EQ(streams::text::remux_rate_note(written), "");
}

} // namespace
