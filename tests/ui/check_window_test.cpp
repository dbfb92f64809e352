// The check window's parts read over the widget tree, on reports made by hand: the findings table, the
// stream map and the bitrate graph, their geometry, their colours on light, dark and high-contrast
// palettes, Copy, and Save as PNG.
#include "dpg_fixture.h"
#include "scripted_dialogs.h"
#include "wcag_contrast.h"

#include "ui/bitrate_graph.h"
#include "ui/chart_colours.h"
#include "ui/findings_model.h"
#include "ui/frm_check.h"
#include "ui/stream_map.h"

#include "streams/check.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QtTest>

namespace {

using streams::finding;
using streams::severity;
using streams::stream_segment;

// The five ranges touch without gap or overlap: each offset is the one before plus its size, as in
// 52 + 98304 = 98356, and the last ends at 122356 + 16 = 122372. That sum is the file size used
// with this list elsewhere, so changing one size means shifting the later offsets and that total
// too.
std::vector<stream_segment> clean_segments()
{
    return {{"header", 0, 52},
            {"thumbnail", 52, 98304},
            {"audio", 98356, 4000},
            {"video", 102356, 20000},
            {"gop-list", 122356, 16}};
}

// Audio and video overlap, a gap before the audio, and a GOP list that runs past the file's end.
streams::check_report broken_report()
{
    // The numbers are tied together. Audio covers bytes 100 to 1600 and video 1100 to 3000, so
    // they share 500 bytes; the header ends at 48, which leaves 52 bytes unclaimed before the
    // audio; the GOP list ends at 3400, 200 bytes past the file size of 3200.
    streams::check_report r;
    // The order is deliberately not by severity: info, error, warning, error. The table tests need
    // this to show that errors move up while the two errors keep their order. The first error
    // carries no values, which gives the tooltip test its empty case.
    r.findings = {
        {severity::info, "audio-stream", "MPEG audio Layer II: 14 frames.", {{"frames", std::int64_t{14}}}},
        {severity::error, "ranges-overlap", "The audio and video streams overlap by 500 bytes.", {}},
        {severity::warning,
         "audio-video-drift",
         "The audio lasts 4 s and the video 2 s: by the end the sound is 2000 ms longer than the picture. "
         "A long message wraps to the width of the window and never hides behind a scroll bar.",
         {{"audio_s", 4.0}, {"video_s", 2.0}, {"drift_ms", 2000.5}}},
        {severity::error,
         "range-outside-file",
         "The GOP list ends past the end of the file.",
         {{"offset", std::int64_t{3000}}, {"size", std::int64_t{400}}, {"file_size", std::int64_t{3200}}}},
    };
    r.file_size = 3200;
    r.segments = {{"header", 0, 48}, {"audio", 100, 1500}, {"video", 1100, 1900}, {"gop-list", 3000, 400}};
    // Each entry is one second, so the video lasts four seconds and the audio five. The longer one
    // sets the graph's time axis, and the final 0 gives the video line a stretch on the baseline.
    r.video_bytes_per_second = {500, 520, 4000, 0};
    r.audio_bytes_per_second = {8000, 8000, 8000, 8000, 8000};
    r.intra_seconds = {0.0, 1.0, 2.0, 3.0};
    r.gop_entry_seconds = {0.0, 1.0};
    return r;
}

// Segments, file size and timings agree with each other here, so a mark for an overlap, a gap or a
// range past the end would come from the layout code and not from the data.
streams::check_report clean_report()
{
    streams::check_report r;
    r.findings = {{severity::info,
                   "video-frames-vs-header",
                   "The video stream holds 30 pictures.",
                   {{"pictures", std::int64_t{30}}}}};
    r.segments = clean_segments();
    r.file_size = 122372;
    r.video_bytes_per_second = {10000, 9000};
    r.audio_bytes_per_second = {8000, 8000};
    r.intra_seconds = {0.0, 1.0};
    r.gop_entry_seconds = {0.0, 1.0};
    return r;
}

// The check of a well-made file, as it reports one: ten notes, one warning the rebuild mends.
streams::check_report usual_report()
{
    // Only the findings are replaced. Segments and rates stay those of clean_report, so the sizes
    // and offsets in these messages do not describe what the map and graph draw. The trailing true
    // is set on the warning alone; the Repair test relies on this report offering a repair and
    // clean_report offering none.
    auto r = clean_report();
    r.findings = {
        {severity::warning,
         "video-frames-vs-header",
         "The video stream holds 480 pictures, but the header's FramesTotal says 400.",
         {{"pictures", std::int64_t{480}}, {"frames_total", std::int64_t{400}}},
         true},
        {severity::info, "video-stream", "MPEG-1 video of 256x192 pixels, 480 pictures in 1317219 bytes.", {}},
        {severity::info,
         "video-frame-rate-vs-header",
         "The video stream says 24 FPS (frame rate code 2), the nearest rate MPEG-1 has to the header's 24 FPS.",
         {}},
        {severity::info,
         "console-video-size",
         "The picture is 256x192 pixels; the console plays pictures 256 pixels wide and up to 192 high.",
         {}},
        {severity::info,
         "console-frame-rate",
         "The header plays the video at 24 FPS; the console plays up to 24 FPS.",
         {}},
        {severity::info, "audio-stream", "MPEG audio Layer II: 556 frames at 32000 Hz, mono, 64 kbit/s.", {}},
        {severity::info,
         "audio-sample-rate-vs-header",
         "The audio frames' sample rate of 32000 Hz is the header's AudioSampleRate.",
         {}},
        {severity::info,
         "audio-channels-vs-header",
         "The audio frames have 1 channel; the header's AudioChannels of 0 marks MPEG audio, which carries its own.",
         {}},
        {severity::info,
         "audio-video-drift",
         "The audio lasts 20.016 s and the video 20 s: by the end the sound is 16 ms longer than the picture.",
         {}},
        {severity::info, "gop-list", "The GOP list holds 40 entries at offset 1575703 (320 bytes).", {}},
    };
    return r;
}

// Reads through the model the view is attached to, so the texts come in the order the table shows
// after sorting, not in the order of the report.
QStringList column(const QTableView& table, int c)
{
    QStringList texts;
    for (int row = 0; row < table.model()->rowCount(); ++row) {
        texts << table.model()->index(row, c).data().toString();
    }
    return texts;
}

// QIcon has no equality operator, so icons are compared by rendering both at the same fixed size
// and comparing the pixels.
QImage icon_image(const QIcon& icon)
{
    return icon.pixmap(16, 16).toImage();
}

// qt6ct's "darker" scheme, which the README's dark screenshot uses.
QPalette darker_palette()
{
    // Window and Base differ here, unlike in plain_palette, so this row can tell a chart
    // background taken from Base from one taken from Window.
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x22, 0x20, 0x20));
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Base, QColor(0x3d, 0x3d, 0x3d));
    p.setColor(QPalette::Text, Qt::white);
    return p;
}

// Uses just two colours: Window and Base share one, and both text roles share the other, which
// gives the strict black and white pairs of a high-contrast scheme.
QPalette plain_palette(const QColor& base, const QColor& text)
{
    QPalette p;
    p.setColor(QPalette::Window, base);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Text, text);
    return p;
}

// Opens a real window on a report and gives typed access to its three main parts. The member order
// matters: the window is built with a reference to dialogs, so dialogs must be constructed first,
// and it is destroyed last.
struct window_under_test {
    velmux_test::scripted_dialogs dialogs;
    frm_check window;

    explicit window_under_test(streams::check_report report, std::string path = "/nowhere/movie.dpg")
        : window(dialogs, "movie.dpg", std::move(path), std::move(report))
    {
        // A fixed size makes row heights and pixel positions comparable between tests. Column
        // widths and wrapped rows settle only after the window is exposed and the pending events
        // have run, so tests may read the geometry once the constructor is done.
        window.resize(760, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
    }

    // These lookups go by object name and are dereferenced directly. Renaming an object in the
    // window therefore crashes the tests here instead of failing a comparison.
    QTableView& table() { return *window.findChild<QTableView*>("findings"); }
    stream_map& map() { return *window.findChild<stream_map*>("map"); }
    bitrate_graph& graph() { return *window.findChild<bitrate_graph*>("graph"); }
};

} // namespace

// The test tables store their cells by meta type, so the vectors used as columns in addColumn and
// QFETCH are declared as such.
Q_DECLARE_METATYPE(std::vector<stream_segment>)
Q_DECLARE_METATYPE(std::vector<byte_span>)

class check_window_test : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls the private slots in the order of declaration. A slot whose name ends in _data
    // is not a test itself: it fills the table for the slot of the same name, which then runs once
    // for each row.
    void streamMapMarksOverlapsGapsAndTheEnd_data();
    void streamMapMarksOverlapsGapsAndTheEnd();
    void streamMapKeepsSmallRangesVisibleAndFarOnesInside();
    void streamMapTipNamesEveryRangeThere();
    void axisStepsAreOneTwoOrFive_data();
    void axisStepsAreOneTwoOrFive();
    void bitrateIsAStepLineInKbitPerSecond();
    void findingsTableSortsErrorsFirstWithIconsAndWords();
    void messagesWrapToTheWindowsWidth();
    void detailsTooltipAndCopyCarryTheNumbers();
    void mapAndGraphShowTheBrokenFile();
    void cleanFileShowsNoFaultMarks();
    void chartColoursContrastOnEveryPalette_data();
    void chartColoursContrastOnEveryPalette();
    void savePictureWritesAPngButNeverOverTheCheckedFile();
    void verdictAboveTheTableAndRepairWhereRebuildMendsIt();
    void eightRowsOfFindingsInViewAtTwelvePoints();
};

void check_window_test::streamMapMarksOverlapsGapsAndTheEnd_data()
{
    // Spans are half-open, first byte included and end excluded, so {536, 1036} is 500 bytes. The
    // column types must match the QFETCH types exactly, which is why the rows write qint64{...}
    // and spans{} and not bare literals.
    QTest::addColumn<std::vector<stream_segment>>("segments");
    QTest::addColumn<qint64>("file_size");
    QTest::addColumn<std::vector<byte_span>>("overlaps");
    QTest::addColumn<std::vector<byte_span>>("gaps");
    QTest::addColumn<std::vector<byte_span>>("past_end");
    QTest::addColumn<qint64>("extent");
    // A bar of a whole number of pixels per byte (or bytes per pixel), and each range's left and right
    // edge on it.
    QTest::addColumn<double>("width");
    // Two entries for each segment, left then right, in the order of the segments. They need not
    // ascend: where streams overlap, a later segment starts left of the previous one's end, as in
    // 18, 518, 268, 1018.
    QTest::addColumn<QList<double>>("edges");
    QTest::addColumn<double>("file_end");

    using spans = std::vector<byte_span>;
    // 122372 bytes on 30593 pixels are 4 bytes a pixel, so the header's 52 bytes end at 13 and the
    // thumbnail ends at 98356 / 4 = 24589.
    QTest::newRow("one after the other") << clean_segments() << qint64{122372} << spans{} << spans{} << spans{}
                                         << qint64{122372} << 30593.0
                                         << QList<double>{0, 13, 13, 24589, 24589, 25589, 25589, 30589, 30589, 30593}
                                         << 30593.0;
    // Two bytes a pixel. The video starts at 536 while the audio runs to 1036, so the bytes
    // between are claimed twice; on the bar, audio spans 18 to 518 and video 268 to 1018.
    QTest::newRow("overlap of two streams")
        << std::vector<stream_segment>{{"header", 0, 36}, {"audio", 36, 1000}, {"video", 536, 1500}} << qint64{2036}
        << spans{{536, 1036}} << spans{} << spans{} << qint64{2036} << 1018.0
        << QList<double>{0, 18, 18, 518, 268, 1018} << 1018.0;
    // Bytes 60 to 70 are claimed by all three ranges, yet one overlap from 50 to 100 is expected:
    // touching and nested overlaps are merged, not listed once for each pair. The scale is 2
    // pixels a byte.
    QTest::newRow("three claim one range")
        << std::vector<stream_segment>{{"audio", 0, 100}, {"video", 50, 100}, {"gop-list", 60, 10}} << qint64{150}
        << spans{{50, 100}} << spans{} << spans{} << qint64{150} << 300.0 << QList<double>{0, 200, 100, 300, 120, 140}
        << 300.0;
    // Unclaimed bytes count as a gap also after the last range, up to the end of the file: the
    // video ends at 300 and the file at 400, so {300, 400} is the third gap.
    QTest::newRow("gaps before, between and after")
        << std::vector<stream_segment>{{"header", 0, 36}, {"audio", 100, 100}, {"video", 250, 50}} << qint64{400}
        << spans{} << spans{{36, 100}, {200, 250}, {300, 400}} << spans{} << qint64{400} << 200.0
        << QList<double>{0, 18, 50, 100, 125, 150} << 200.0;
    // The bar grows to hold what lies past the end. The video runs to 500 in a file of 400, so the
    // extent is 500, the scale is 2 pixels a byte, and the end of the file lies at 800 instead of
    // at the right edge.
    QTest::newRow("video past the end") << std::vector<stream_segment>{{"header", 0, 36},
                                                                       {"audio", 36, 64},
                                                                       {"video", 100, 400}}
                                        << qint64{400} << spans{} << spans{} << spans{{400, 500}} << qint64{500}
                                        << 1000.0 << QList<double>{0, 72, 72, 200, 200, 1000} << 800.0;
    // A range with a negative offset and size takes no room: it is drawn from 0 to 0, claims no
    // byte and makes no overlap with the header, but it stays in the segment list so that indexes
    // still match the input.
    QTest::newRow("negative offset and size")
        << std::vector<stream_segment>{{"header", 0, 36}, {"audio", -5, -3}} << qint64{100} << spans{}
        << spans{{36, 100}} << spans{} << qint64{100} << 100.0 << QList<double>{0, 36, 0, 0} << 100.0;
    // With a file size of 0, the whole header is past the end and the file's end is at the left
    // edge. The extent comes from the ranges alone, 36 bytes at 2 pixels each, so the scale does
    // not divide by zero.
    QTest::newRow("empty file") << std::vector<stream_segment>{{"header", 0, 36}} << qint64{0} << spans{} << spans{}
                                << spans{{0, 36}} << qint64{36} << 72.0 << QList<double>{0, 72} << 0.0;
}

void check_window_test::streamMapMarksOverlapsGapsAndTheEnd()
{
    QFETCH(std::vector<stream_segment>, segments);
    QFETCH(qint64, file_size);
    QFETCH(std::vector<byte_span>, overlaps);
    QFETCH(std::vector<byte_span>, gaps);
    QFETCH(std::vector<byte_span>, past_end);
    QFETCH(qint64, extent);

    QFETCH(double, width);
    QFETCH(QList<double>, edges);
    QFETCH(double, file_end);

    // The last argument is the least width a range may be drawn with. With 0 nothing is widened
    // and the edges are the plain scaled offsets, which is what lets the table give exact pixel
    // values.
    const auto layout = lay_out_stream_map(segments, file_size, width, 0);
    // A mark holds pixel edges as well as bytes. Only the bytes are compared here, as the scaling
    // is already covered by the segment edges.
    const auto bytes_of = [](const std::vector<map_mark>& marks) {
        std::vector<byte_span> out;
        for (const auto& m : marks) {
            out.push_back(m.bytes);
        }
        return out;
    };
    QCOMPARE(bytes_of(layout.overlaps), overlaps);
    QCOMPARE(bytes_of(layout.gaps), gaps);
    QCOMPARE(bytes_of(layout.past_end), past_end);
    QCOMPARE(layout.extent, extent);
    QVERIFY(!layout.cut);
    QCOMPARE(layout.file_end, file_end);
    QCOMPARE(layout.segments.size(), segments.size());
    // Checked before the loop, which reads edges at 2 * i and 2 * i + 1 and would run past the
    // list if a row gave too few.
    QCOMPARE(static_cast<qsizetype>(layout.segments.size() * 2), edges.size());
    for (std::size_t i = 0; i < layout.segments.size(); ++i) {
        QCOMPARE(layout.segments[i].x0, edges[static_cast<qsizetype>(2 * i)]);
        QCOMPARE(layout.segments[i].x1, edges[static_cast<qsizetype>(2 * i + 1)]);
    }
}

void check_window_test::streamMapKeepsSmallRangesVisibleAndFarOnesInside()
{
    // At this scale the 52 bytes of the header would be about a quarter of a pixel, and the 16
    // bytes of the GOP list less than a tenth. Both must be widened to the minimum of 4, and the
    // last one has to grow to the left, since it already ends at the bar's right edge.
    const auto layout = lay_out_stream_map(clean_segments(), 122372, 600, 4);
    QVERIFY(layout.segments[0].x1 - layout.segments[0].x0 >= 4); // 52 bytes of 122,372
    QVERIFY(layout.segments[4].x1 - layout.segments[4].x0 >= 4); // the 16-byte GOP list, at the right end
    QVERIFY(layout.segments[4].x1 <= 600);

    // An offset far past the end would squeeze the file to a sliver: the bar stops at a quarter of the
    // file beyond its end, and the range is drawn at the right edge.
    const std::vector<stream_segment> far{{"header", 0, 36}, {"video", 36, 364}, {"gop-list", 2000000000, 16}};
    // The limit is 400 + 400 / 4 = 500 bytes on 600 pixels, or 1.2 pixels a byte, which puts the
    // file's end at 480. The far range gets the minimum width at the edge, 596 to 600, while its
    // mark keeps the true byte offsets, so the text can still name them.
    const auto cut = lay_out_stream_map(far, 400, 600, 4);
    QVERIFY(cut.cut);
    QCOMPARE(cut.extent, std::int64_t{500});
    QCOMPARE(cut.file_end, 480.0);
    QCOMPARE(cut.segments[2].x0, 596.0);
    QCOMPARE(cut.segments[2].x1, 600.0);
    QCOMPARE(cut.past_end.size(), std::size_t{1});
    QCOMPARE(cut.past_end[0].bytes, (byte_span{2000000000, 2000000016}));
}

void check_window_test::streamMapTipNamesEveryRangeThere()
{
    const std::vector<stream_segment> segments{{"header", 0, 36}, {"audio", 36, 1000}, {"video", 536, 1500}};
    // The ranges reach 2036 bytes in a file of 1800. That is below the limit of a quarter beyond
    // the end (2250), so the bar is not cut and its scale is 1000 pixels for 2036 bytes.
    const auto layout = lay_out_stream_map(segments, 1800, 1000, 4);
    // Turns a byte into the horizontal position the tip function expects, using that same extent.
    // If the segments change, 2036 must change with them, or the tips are asked for at the wrong
    // place.
    const auto at = [&](std::int64_t byte) {
        return QString::fromStdString(stream_map_tip(layout, segments, 1800, 1000.0 * byte / 2036));
    };
    // The text gives the last byte included, so the range 36 to 1036 reads as "36 to 1035". Byte
    // 300 lies in the audio alone, hence the exact comparison without any overlap line.
    QCOMPARE(at(300), QString("audio: offset 36, size 1000; bytes 36 to 1035 (1000 bytes)"));
    const auto shared = at(800);
    QVERIFY2(shared.contains("audio: offset 36") && shared.contains("video: offset 536") &&
                 shared.contains("overlap: bytes 536 to 1035 (500 bytes) named twice"),
             qPrintable(shared));
    // Byte 1900 is inside the video but past the file's 1800 bytes. The video ends at 2036, and
    // 2036 - 1800 gives the 236 in the text.
    const auto beyond = at(1900);
    QVERIFY2(beyond.contains("ends 236 bytes past the end of the file") &&
                 beyond.contains("end of the file: 1800 bytes"),
             qPrintable(beyond));
}

void check_window_test::axisStepsAreOneTwoOrFive_data()
{
    QTest::addColumn<double>("largest");
    QTest::addColumn<int>("most_ticks");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("step");
    // The step is the smallest of 1, 2 or 5 times a power of ten that covers the largest value in
    // the allowed number of steps; the maximum is then rounded up to a whole step. For 7 in 5
    // steps, 1.4 becomes 2 and the maximum 8. With nothing to show, both are 1, so nothing divides
    // by zero later.
    QTest::newRow("nothing") << 0.0 << 5 << 1.0 << 1.0;
    QTest::newRow("7 in 5 steps") << 7.0 << 5 << 8.0 << 2.0;
    QTest::newRow("exactly 250") << 250.0 << 5 << 250.0 << 50.0;
    // Just over the boundary: 251 / 5 = 50.2 no longer fits a step of 50, so the step jumps to 100
    // and the maximum to 300, whereas 250 keeps a step of 50 and ends exactly on its largest
    // value.
    QTest::newRow("251") << 251.0 << 5 << 300.0 << 100.0;
    QTest::newRow("below one") << 1.0 << 5 << 1.0 << 0.2;
    QTest::newRow("99 in 4 steps") << 99.0 << 4 << 100.0 << 50.0;
    QTest::newRow("one second") << 1.0 << 1 << 1.0 << 1.0;
}

void check_window_test::axisStepsAreOneTwoOrFive()
{
    QFETCH(double, largest);
    QFETCH(int, most_ticks);
    QFETCH(double, max);
    QFETCH(double, step);
    const auto axis = axis_for(largest, most_ticks);
    QCOMPARE(axis.max, max);
    QCOMPARE(axis.step, step);
}

void check_window_test::bitrateIsAStepLineInKbitPerSecond()
{
    // 1000 bytes a second are 8 kbit/s.
    const auto line = step_line({1000, 2000}, {2, 1}, {20, 5}, QRectF(10, 10, 200, 100));
    // Each second gives two points, its left and right end at the same height. The plot is 200
    // pixels wide for 2 seconds and 100 high for 20 kbit/s, with its bottom at 110: 8 kbit/s rises
    // 40 pixels to y = 70, and 16 kbit/s rises 80 to y = 30.
    const std::vector<QPointF> expected{{10, 70}, {110, 70}, {110, 30}, {210, 30}};
    QCOMPARE(line, expected);

    streams::check_report report;
    report.video_bytes_per_second = {1000, 2000, 1000};
    report.audio_bytes_per_second = {500};
    report.intra_seconds = {0.0, 1.5};
    report.gop_entry_seconds = {0.0, 3.5}; // an entry past the last second widens the axis
    const auto layout = lay_out_graph(report, QRectF(0, 0, 400, 100));
    QCOMPARE(layout.seconds.max, 4.0);
    QCOMPARE(layout.kbps.max, 20.0); // 16 kbit/s at most, labelled every 10 in 100 pixels
    QCOMPARE(layout.video.size(), std::size_t{6});
    QCOMPARE(layout.audio.size(), std::size_t{2});
    QCOMPARE(layout.intra_x, (std::vector<double>{0.0, 150.0}));
    QCOMPARE(layout.gop_x, (std::vector<double>{0.0, 350.0}));
}

void check_window_test::findingsTableSortsErrorsFirstWithIconsAndWords()
{
    window_under_test w(broken_report());
    auto& table = w.table();
    QCOMPARE(column(table, findings_model::severity_column), QStringList({"error", "error", "warning", "info"}));
    // Within one severity, the check's own order.
    QCOMPARE(column(table, findings_model::code_column),
             QStringList({"ranges-overlap", "range-outside-file", "audio-video-drift", "audio-stream"}));
    // The icons expected in sorted row order, so the two errors come first. They are fetched from
    // the window's own style below, because the standard icons differ from style to style.
    const std::array icons{QStyle::SP_MessageBoxCritical, QStyle::SP_MessageBoxCritical, QStyle::SP_MessageBoxWarning,
                           QStyle::SP_MessageBoxInformation};
    for (int row = 0; row < 4; ++row) {
        const auto shown = table.model()->index(row, 0).data(Qt::DecorationRole).value<QIcon>();
        QCOMPARE(icon_image(shown), icon_image(w.window.style()->standardIcon(icons[static_cast<std::size_t>(row)])));
        QVERIFY(table.model()->index(row, 2).data(Qt::DecorationRole).isNull());
    }
    QCOMPARE(w.window.findChild<QLabel*>("summary")->text(), QString("2 errors, 1 warning, 1 note"));

    // The click goes to the header's viewport, which is the widget that receives mouse events, at
    // a point just inside the code column. The first click sorts ascending by text, and '-' sorts
    // before 's', so range-outside-file precedes ranges-overlap.
    QTest::mouseClick(table.horizontalHeader()->viewport(), Qt::LeftButton, {},
                      QPoint(table.horizontalHeader()->sectionViewportPosition(1) + 5, 5));
    QCOMPARE(column(table, findings_model::code_column),
             QStringList({"audio-stream", "audio-video-drift", "range-outside-file", "ranges-overlap"}));
    QCOMPARE(table.accessibleName(), QString("Findings"));
    QCOMPARE(table.accessibleDescription(), QString("2 errors, 1 warning, 1 note"));
}

void check_window_test::messagesWrapToTheWindowsWidth()
{
    window_under_test w(broken_report());
    auto& table = w.table();
    // Row 2 is the warning with the long message after sorting. Its height at the starting width
    // is the measure for the narrower window below.
    const auto wide_height = table.rowHeight(2);
    QCOMPARE(table.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(table.horizontalHeader()->length(), table.viewport()->width());

    w.window.resize(500, 700);
    // The columns have to fill the viewport exactly, since the horizontal scroll bar is off and
    // anything wider would be out of reach. The layout follows the resize through events, so this
    // and the row heights are polled and not read once.
    QTRY_COMPARE(table.horizontalHeader()->length(), table.viewport()->width());
    // The long message takes more lines, and the row follows.
    QTRY_VERIFY(table.rowHeight(2) > wide_height);
    const auto option_height = table.fontMetrics().lineSpacing();
    QVERIFY2(table.rowHeight(2) >= 3 * option_height, qPrintable(QString::number(table.rowHeight(2))));
    // A one-line message keeps one line's height.
    QVERIFY(table.rowHeight(3) < 2 * option_height + 8);

    w.window.resize(900, 700);
    // Widening must also shrink the row again; a height that could only grow would leave blank
    // space under the text.
    QTRY_VERIFY(table.rowHeight(2) < 3 * option_height);
}

void check_window_test::detailsTooltipAndCopyCarryTheNumbers()
{
    window_under_test w(broken_report());
    auto& table = w.table();
    auto* details = w.window.findChild<QPlainTextEdit*>("details");
    // The first error is selected from the start.
    QVERIFY(details->toPlainText().startsWith("error \u2014 ranges-overlap\n"));
    QVERIFY(!details->accessibleName().isEmpty());

    // Row 2 of the sorted table happens to be finding 2 of the report as well: the sorted order is
    // 1, 3, 2, 0. The same index therefore serves both here, which is not so for the other rows.
    table.selectRow(2);
    QCOMPARE(details->toPlainText(), QString("warning \u2014 audio-video-drift\n") +
                                         QString::fromStdString(broken_report().findings[2].message) +
                                         "\n\naudio_s=4\nvideo_s=2\ndrift_ms=2000.5");
    QCOMPARE(table.model()->index(2, 2).data(Qt::ToolTipRole).toString(),
             QString("audio_s=4\nvideo_s=2\ndrift_ms=2000.5"));
    // Row 0 is the overlap error, which has no values; it must have no tooltip at all, not an
    // empty one.
    QVERIFY(table.model()->index(0, 2).data(Qt::ToolTipRole).isNull());

    // Emptied first, so that text left from before cannot pass for a successful copy.
    QApplication::clipboard()->clear();
    // Adds row 1 to row 2, which is already selected. The copied text follows the order of the
    // table and not of the selection, so the error comes first. Each line is severity, code and
    // message split by tabs, with the values in brackets and a line end after the last row too.
    table.selectionModel()->select(table.model()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    table.setFocus();
    QTest::keySequence(&table, QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(),
             QString("error\trange-outside-file\tThe GOP list ends past the end of the file. [offset=3000, "
                     "size=400, file_size=3200]\n"
                     "warning\taudio-video-drift\tThe audio lasts 4 s and the video 2 s: by the end the sound is "
                     "2000 ms longer than the picture. A long message wraps to the width of the window and never "
                     "hides behind a scroll bar. [audio_s=4, video_s=2, drift_ms=2000.5]\n"));

    // With no row selected there is nothing to copy, so the button must be disabled; selecting a
    // row has to enable it again, or the click below would do nothing.
    table.clearSelection();
    QVERIFY(!w.window.findChild<QPushButton*>("cmd_copy")->isEnabled());
    table.selectRow(3);
    QApplication::clipboard()->clear();
    QTest::mouseClick(w.window.findChild<QPushButton*>("cmd_copy"), Qt::LeftButton);
    QCOMPARE(QApplication::clipboard()->text(),
             QString("info\taudio-stream\tMPEG audio Layer II: 14 frames. [frames=14]\n"));
}

void check_window_test::mapAndGraphShowTheBrokenFile()
{
    window_under_test w(broken_report());
    const auto layout = w.map().current_layout();
    QCOMPARE(layout.segments.size(), std::size_t{4});
    QCOMPARE(layout.overlaps.size(), std::size_t{1});
    QCOMPARE(layout.overlaps[0].bytes, (byte_span{1100, 1600}));
    QCOMPARE(layout.gaps.size(), std::size_t{1});
    QCOMPARE(layout.gaps[0].bytes, (byte_span{48, 100}));
    QCOMPARE(layout.past_end.size(), std::size_t{1});
    QCOMPARE(layout.past_end[0].bytes, (byte_span{3200, 3400}));
    // The legend lists what this map shows: no thumbnail, since the report has none, and the three
    // fault marks because each occurs. It uses display names, "GOP list" for the segment
    // "gop-list".
    QCOMPARE(w.map().legend(), QStringList({"header", "audio", "video", "GOP list", "overlap", "gap", "past the end"}));
    QCOMPARE(w.map().accessibleName(), QString("Stream map"));
    QVERIFY2(w.map().accessibleDescription().contains("1 overlaps, 1 gaps, 1 ranges past the end"),
             qPrintable(w.map().accessibleDescription()));

    auto& graph = w.graph();
    QVERIFY(graph.has_data());
    const auto plot = graph.plot_rect();
    const auto g = graph.current_layout();
    // The audio's five seconds set the axis, although the video has only four. With two points a
    // second, that makes 8 points for the video and 10 for the audio.
    QCOMPARE(g.seconds.max, 5.0);
    QCOMPARE(g.video.size(), std::size_t{8});
    QCOMPARE(g.audio.size(), std::size_t{10});
    // The jump to 32 kbit/s in the third second and the frozen tail after it.
    QVERIFY(g.video[4].y() < g.video[2].y());
    // Index 6 is the left end of the fourth second, whose rate is 0, so it must lie on the
    // baseline. In this coordinate system a higher rate means a smaller y.
    QCOMPARE(g.video[6].y(), plot.bottom());
    QCOMPARE(g.intra_x.size(), std::size_t{4});
    // The GOP list stops half-way.
    QCOMPARE(g.gop_x.back(), plot.left() + plot.width() / 5);
    QCOMPARE(graph.accessibleName(), QString("Bitrate graph"));
    QVERIFY2(graph.accessibleDescription().contains("4 I pictures, 2 GOP list entries"),
             qPrintable(graph.accessibleDescription()));
}

void check_window_test::cleanFileShowsNoFaultMarks()
{
    window_under_test w(clean_report());
    const auto layout = w.map().current_layout();
    QVERIFY(layout.overlaps.empty() && layout.gaps.empty() && layout.past_end.empty());
    // With nothing past the end, the end of the file and the right edge of the last range are the
    // same place, even though the small GOP list is widened to stay visible.
    QCOMPARE(layout.file_end, w.map().current_layout().segments.back().x1);
    QCOMPARE(w.map().legend(), QStringList({"header", "thumbnail", "audio", "video", "GOP list"}));
    QCOMPARE(column(w.table(), 0), QStringList({"info"}));

    // A report without timing data shows an empty graph, not a wrong one.
    auto report = clean_report();
    report.video_bytes_per_second.clear();
    report.audio_bytes_per_second.clear();
    report.intra_seconds.clear();
    report.gop_entry_seconds.clear();
    // The report is passed by value, so the window works on its own copy. The segments are left in
    // place; only the four timing lists that feed the graph are empty.
    window_under_test bare(report);
    QVERIFY(!bare.graph().has_data());
    QVERIFY(bare.graph().current_layout().video.empty());
}

void check_window_test::chartColoursContrastOnEveryPalette_data()
{
    QTest::addColumn<QPalette>("palette");
    // Taken from the style in use, not from the application's current palette, so the row does not
    // depend on a dark desktop theme.
    QTest::newRow("light (Fusion)") << QApplication::style()->standardPalette();
    QTest::newRow("dark (qt6ct darker)") << darker_palette();
    QTest::newRow("high contrast, white on black") << plain_palette(Qt::black, Qt::white);
    QTest::newRow("high contrast, black on white") << plain_palette(Qt::white, Qt::black);
}

void check_window_test::chartColoursContrastOnEveryPalette()
{
    QFETCH(QPalette, palette);
    const auto c = chart_colours_for(palette);
    QCOMPARE(c.background, palette.color(QPalette::Base));
    // WCAG 2 asks 4.5:1 for text and 3:1 for the marks of a graph.
    QVERIFY(wcag::contrast_ratio(c.text, c.background) >= 4.5);
    const std::array<std::pair<const char*, QColor>, 6> marks{{{"header", c.header},
                                                               {"thumbnail", c.thumbnail},
                                                               {"audio", c.audio},
                                                               {"video", c.video},
                                                               {"gop-list", c.gop_list},
                                                               {"past end", c.past_end}}};
    for (const auto& [name, colour] : marks) {
        const double ratio = wcag::contrast_ratio(colour, c.background);
        QVERIFY2(
            ratio >= 3.0,
            qPrintable(
                QString("%1: %2 on %3 is %4:1").arg(name, colour.name(), c.background.name()).arg(ratio, 0, 'f', 2)));
    }

    // The widgets paint with these colours: the middle of the video range, the graph's background.
    window_under_test w(broken_report());
    // The palette changes after the window is already shown, so the widgets have to pick up new
    // colours while running; the events must be processed before grabbing the pictures.
    w.window.setPalette(palette);
    QCoreApplication::processEvents();
    const auto shot = w.map().grab().toImage();
    const auto layout = w.map().current_layout();
    // Samples midway between the end of the overlap and the end of the video, about byte 2300.
    // Only the video claims that part and it lies before the file's end at 3200, so no fault mark
    // covers the plain colour.
    const int x = static_cast<int>(6 + (layout.overlaps[0].x1 + layout.segments[2].x1) / 2);
    QCOMPARE(QColor(shot.pixel(x, 6 + 13)), c.video);
    QCOMPARE(QColor(w.graph().grab().toImage().pixel(2, 2)), c.background);
}

void check_window_test::savePictureWritesAPngButNeverOverTheCheckedFile()
{
    // A real file is needed here, because the window must recognise the chosen target as the file
    // it was opened on, and the test then checks the bytes on disk.
    velmux_test::temp_dir dir;
    const auto source = dir.file("movie.dpg");
    const velmux_test::bytes dpg_bytes = velmux_test::pattern(500, 7);
    velmux_test::write_file(source, dpg_bytes);
    window_under_test w(broken_report(), source);
    auto* save = w.window.findChild<QPushButton*>("cmd_save_png");

    w.dialogs.file_answers = {dir.file("map.png")};
    QTest::mouseClick(save, Qt::LeftButton);
    // The suggested name is built from the checked file's name without its extension, so accepting
    // it does not point at the source.
    QCOMPARE(w.dialogs.file_dialogs.back().settings.initial_file_name, std::string("movie_Check.png"));
    QImage saved(QString::fromStdString(dir.file("map.png")));
    QVERIFY(!saved.isNull());
    QCOMPARE(saved.size(), w.window.findChild<QWidget*>("pictures")->size());

    // Answers the save dialog with the checked file itself. The refusal has to come as a message
    // and before anything is written, as the unchanged 500 bytes show.
    w.dialogs.file_answers = {source};
    QTest::mouseClick(save, Qt::LeftButton);
    QVERIFY(w.dialogs.messages.back().prompt.find("is the source, which is never overwritten") != std::string::npos);
    QCOMPARE(velmux_test::read_file(source), dpg_bytes);

    // The JSON goes the same way.
    w.dialogs.file_answers = {source};
    QTest::mouseClick(w.window.findChild<QPushButton*>("cmd_save"), Qt::LeftButton);
    QVERIFY(w.dialogs.messages.back().prompt.find("is the source, which is never overwritten") != std::string::npos);
    QCOMPARE(velmux_test::read_file(source), dpg_bytes);
    // Besides the source, only the one accepted picture may exist. This also catches a temporary
    // or half-written file left behind by the two refused saves.
    QCOMPARE(velmux_test::folder_entries(dir.path()), (std::vector<std::string>{"map.png", "movie.dpg"}));
}

void check_window_test::verdictAboveTheTableAndRepairWhereRebuildMendsIt()
{
    // Declared before the windows because both callbacks hold a reference to it, so it has to
    // outlive them.
    int repairs = 0;
    window_under_test mended(usual_report());
    auto* verdict = mended.window.findChild<QLabel*>("verdict");
    auto* repair = mended.window.findChild<QPushButton*>("cmd_repair");
    QCOMPARE(verdict->text(), QString("The header counts 400 pictures; the video holds 480"));
    QVERIFY(verdict->font().bold());
    // Above the table, and Repair only once the window has a rebuild to run.
    QVERIFY(verdict->mapTo(&mended.window, QPoint(0, 0)).y() < mended.table().mapTo(&mended.window, QPoint(0, 0)).y());
    QVERIFY(!repair->isVisible());
    mended.window.set_repair([&] { ++repairs; });
    QVERIFY(repair->isVisible());
    QCOMPARE(QKeySequence::mnemonic(repair->text()), QKeySequence(Qt::ALT | Qt::Key_R));
    QTest::mouseClick(repair, Qt::LeftButton);
    QCOMPARE(repairs, 1);

    window_under_test clean(clean_report());
    // Having a rebuild to run is not enough: this report has nothing for it to mend, so the button
    // must stay hidden even with a callback set. Both conditions are needed for it to show.
    clean.window.set_repair([&] { ++repairs; });
    QCOMPARE(clean.window.findChild<QLabel*>("verdict")->text(), QString("Plays as it is"));
    QVERIFY(!clean.window.findChild<QPushButton*>("cmd_repair")->isVisible());
}

void check_window_test::eightRowsOfFindingsInViewAtTwelvePoints()
{
    // The font applies to the whole application, so it is kept and put back for later tests. It is
    // set before the window is built, because the window chooses its own size then, and the inner
    // block destroys the window before the old font returns.
    const auto saved = QApplication::font();
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 12));
    {
        velmux_test::scripted_dialogs dialogs;
        // As the main window opens it: at the size the window gives itself.
        frm_check window(dialogs, "movie.dpg", "/nowhere/movie.dpg", usual_report());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* table = window.findChild<QTableView*>("findings");
        const auto rows_in_view = [table] {
            int count = 0;
            for (int row = 0; row < table->model()->rowCount(); ++row) {
                // The rectangle is relative to the viewport, and bottom() is the last pixel inside
                // it, so a row counts only if it is wholly visible. A row cut off at the lower
                // edge adds nothing.
                const auto rect = table->visualRect(table->model()->index(row, findings_model::message_column));
                count += rect.top() >= 0 && rect.bottom() < table->viewport()->height() ? 1 : 0;
            }
            return count;
        };
        // The rows take their wrapped height once the table has its width: waited for, up to 5 s.
        QTRY_VERIFY2_WITH_TIMEOUT(rows_in_view() >= 8, qPrintable(QStringLiteral("%1 rows in view, window %2 x %3, table %4")
                                                     .arg(rows_in_view())
                                                     .arg(window.width())
                                                     .arg(window.height())
                                                     .arg(table->viewport()->height())),
                                  5000);
    }
    QApplication::setFont(saved);
}

// Supplies main with a QApplication and runs the slots. The .moc file is included below because
// the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(check_window_test)
#include "check_window_test.moc"
