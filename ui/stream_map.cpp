/*
 * Turns a list of byte ranges and a file size into a bar drawn to scale, with tooltips, a legend
 * and a text description. The free functions do the arithmetic without touching the widget: ranges
 * become clamped spans, spans become overlaps and gaps, and lay_out_stream_map turns these into
 * pixel marks. The widget keeps the ranges and the size handed to set_report and works the layout
 * out anew for each paint and tooltip, so both follow the present width. Marks carry an index into
 * the range list, so a layout must be used with the list it was made from.
 */
#include "stream_map.h"

#include "qt_text.h"

#include "dpg/text_forms.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <limits>

namespace {

constexpr int margin = 6;
constexpr int bar_height = 26;
constexpr int swatch = 12;

std::string bytes_text(std::int64_t value)
{
    return dpg::integer_text(value);
}

// Sorts by begin, then lets each span either lengthen the last one kept or start a new one.
// Touching spans join too, because ends are exclusive: [0, 52) and [52, 100) become [0, 100). The
// result is in ascending order with a space between neighbours, which uncovered_spans relies on.
std::vector<byte_span> merged(std::vector<byte_span> spans)
{
    std::sort(spans.begin(), spans.end(), [](const byte_span& a, const byte_span& b) { return a.begin < b.begin; });
    std::vector<byte_span> out;
    for (const auto& span : spans) {
        if (!out.empty() && span.begin <= out.back().end) {
            out.back().end = std::max(out.back().end, span.end);
        } else {
            out.push_back(span);
        }
    }
    return out;
}

std::string range_text(const byte_span& span)
{
    // An empty span has no last byte, so the inclusive wording below would run backwards. A span
    // [0, 52) reads "bytes 0 to 51 (52 bytes)".
    if (span.end <= span.begin) {
        return "no bytes, at offset " + bytes_text(span.begin);
    }
    return "bytes " + bytes_text(span.begin) + " to " + bytes_text(span.end - 1) + " (" +
           bytes_text(span.end - span.begin) + " bytes)";
}

// Half open like the byte spans, so two marks that meet at one x don't both answer for it. Marks
// widened to the least width can still cover a neighbour, and then both match.
bool contains(const map_mark& mark, double x)
{
    return x >= mark.x0 && x < mark.x1;
}

} // namespace

byte_span segment_span(const streams::stream_segment& segment)
{
    const std::int64_t begin = std::max<std::int64_t>(segment.offset, 0);
    const std::int64_t size = std::max<std::int64_t>(segment.size, 0);
    // Offset and size come from the report and may be huge; capping the size at the room left
    // keeps the sum from overflowing. A negative offset moves the start without shortening the
    // size: offset -10 with size 50 gives [0, 50).
    const std::int64_t room = std::numeric_limits<std::int64_t>::max() - begin;
    return {begin, begin + std::min(size, room)};
}

// Intersects every pair of segments. An empty segment shares nothing, since its intersection has
// no length. Bytes that three segments name turn up in three pairs, and merging makes them one
// span again.
std::vector<byte_span> overlapping_spans(const std::vector<streams::stream_segment>& segments)
{
    std::vector<byte_span> shared;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        for (std::size_t j = i + 1; j < segments.size(); ++j) {
            const auto a = segment_span(segments[i]);
            const auto b = segment_span(segments[j]);
            const byte_span both{std::max(a.begin, b.begin), std::min(a.end, b.end)};
            if (both.begin < both.end) {
                shared.push_back(both);
            }
        }
    }
    return merged(shared);
}

std::vector<byte_span> uncovered_spans(const std::vector<streams::stream_segment>& segments, std::int64_t file_size)
{
    std::vector<byte_span> covered;
    for (const auto& segment : segments) {
        const auto span = segment_span(segment);
        // An empty span covers nothing, yet if kept it would split the gap around it in two.
        if (span.begin < span.end) {
            covered.push_back(span);
        }
    }
    std::vector<byte_span> gaps;
    // The first byte not yet accounted for. With a file of 100 bytes and spans [0, 52) and [60,
    // 80), it goes from 0 to 52, yields the gap [52, 60), goes to 80, and the check after the loop
    // adds [80, 100).
    std::int64_t at = 0;
    for (const auto& span : merged(covered)) {
        // Spans are in order, so the rest also start past the file's end; the check after the loop
        // closes the last gap at file_size.
        if (span.begin >= file_size) {
            break;
        }
        if (span.begin > at) {
            gaps.push_back({at, span.begin});
        }
        at = std::max(at, span.end);
    }
    if (at < file_size) {
        gaps.push_back({at, file_size});
    }
    return gaps;
}

stream_map_layout lay_out_stream_map(const std::vector<streams::stream_segment>& segments, std::int64_t file_size,
                                     double width, double min_width)
{
    stream_map_layout layout;
    file_size = std::max<std::int64_t>(file_size, 0);
    std::int64_t farthest = file_size;
    for (const auto& segment : segments) {
        farthest = std::max(farthest, segment_span(segment).end);
    }
    // A range far past the end (a wrong offset) would squeeze the file itself to a sliver: the bar
    // then shows a quarter of the file's size beyond its end and marks the range as going on.
    layout.extent = farthest;
    // For a file of 1000 bytes, a range ending at 1200 is shown whole, while one ending at 5000
    // sets the extent to 1250 and the file's end at four fifths of the width. An empty file has no
    // size to scale by, so it takes the farthest end uncut.
    if (file_size > 0 && farthest > file_size + file_size / 4) {
        layout.extent = file_size + file_size / 4;
        layout.cut = true;
    }
    // x_of divides by the extent, which would be 0 for an empty file without ranges.
    layout.extent = std::max<std::int64_t>(layout.extent, 1);

    // Bytes beyond the extent land on the bar's right end, so a range that lies wholly past a cut
    // has no width until mark widens it.
    const auto x_of = [&](std::int64_t byte) {
        return width * static_cast<double>(std::min(byte, layout.extent)) / static_cast<double>(layout.extent);
    };
    const auto mark = [&](byte_span span, int segment) {
        map_mark m{span, x_of(span.begin), x_of(span.end), segment};
        m.x1 = std::max(m.x1, m.x0 + min_width);
        // Widening near the right end would leave the bar, so the mark is moved back inside. At
        // width 600 and least width 4, a mark starting at 599 would end at 603 and becomes 596 to
        // 600. Its bytes stay exact; only the pixels are changed.
        if (m.x1 > width) {
            m.x1 = width;
            m.x0 = std::max(0.0, width - min_width);
        }
        return m;
    };

    layout.file_end = x_of(file_size);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const auto span = segment_span(segments[i]);
        layout.segments.push_back(mark(span, static_cast<int>(i)));
        if (span.end > file_size) {
            layout.past_end.push_back(mark({std::max(span.begin, file_size), span.end}, static_cast<int>(i)));
        }
    }
    for (const auto& span : overlapping_spans(segments)) {
        layout.overlaps.push_back(mark(span, -1));
    }
    for (const auto& span : uncovered_spans(segments, file_size)) {
        layout.gaps.push_back(mark(span, -1));
    }
    return layout;
}

// paintEvent turns this title back into the name to find the segment's colour, so the two must
// change together.
std::string segment_title(const std::string& name)
{
    return name == "gop-list" ? "GOP list" : name;
}

// Works from the pixel marks, not from the byte under x, so a small range widened on the bar can
// be found with the pointer. Each line gives the segment's offset and size as reported, then the
// clamped range that is drawn.
std::string stream_map_tip(const stream_map_layout& layout, const std::vector<streams::stream_segment>& segments,
                           std::int64_t file_size, double x)
{
    std::string lines;
    const auto add = [&](const std::string& line) { lines += (lines.empty() ? "" : "\n") + line; };
    for (const auto& m : layout.segments) {
        if (!contains(m, x)) {
            continue;
        }
        const auto& segment = segments[static_cast<std::size_t>(m.segment)];
        std::string line = segment_title(segment.name) + ": offset " + bytes_text(segment.offset) + ", size " +
                           bytes_text(segment.size) + "; " + range_text(m.bytes);
        if (m.bytes.end > file_size) {
            line += "; ends " + bytes_text(m.bytes.end - file_size) + " bytes past the end of the file";
        }
        add(line);
    }
    for (const auto& m : layout.overlaps) {
        if (contains(m, x)) {
            add("overlap: " + range_text(m.bytes) + " named twice");
        }
    }
    for (const auto& m : layout.gaps) {
        if (contains(m, x)) {
            add("gap: " + range_text(m.bytes) + " that no range names");
        }
    }
    // Holds for all x from the end line rightwards, so a range past the end is listed together
    // with the file's size.
    if (x >= layout.file_end) {
        add("end of the file: " + bytes_text(file_size) + " bytes");
    }
    return lines;
}

stream_map::stream_map(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Stream map"));
}

void stream_map::set_report(const std::vector<streams::stream_segment>& segments, std::int64_t file_size)
{
    segments_ = segments;
    file_size_ = file_size;
    // What the picture shows, as text for a screen reader.
    std::string described = "The file's " + bytes_text(file_size) + " bytes. ";
    for (const auto& segment : segments) {
        described += segment_title(segment.name) + ": " + range_text(segment_span(segment)) + ". ";
    }
    // Counted from the byte spans rather than from a layout, so the description doesn't depend on
    // the widget's width.
    const auto overlaps = overlapping_spans(segments).size();
    const auto gaps = uncovered_spans(segments, file_size).size();
    std::size_t past = 0;
    for (const auto& segment : segments) {
        past += segment_span(segment).end > file_size ? 1 : 0;
    }
    described += bytes_text(static_cast<std::int64_t>(overlaps)) + " overlaps, " +
                 bytes_text(static_cast<std::int64_t>(gaps)) + " gaps, " + bytes_text(static_cast<std::int64_t>(past)) +
                 " ranges past the end.";
    setAccessibleDescription(from_utf8(described));
    updateGeometry();
    update();
}

QRectF stream_map::bar_rect() const
{
    // At least one pixel wide, so a widget narrower than its margins still gives the layout a
    // positive width.
    return QRectF(margin, margin, std::max(1, width() - 2 * margin), bar_height);
}

stream_map_layout stream_map::current_layout() const
{
    return lay_out_stream_map(segments_, file_size_, bar_rect().width(), min_mark_width);
}

QStringList stream_map::legend() const
{
    QStringList entries;
    for (const auto& segment : segments_) {
        const auto title = from_utf8(segment_title(segment.name));
        if (!entries.contains(title)) {
            entries << title;
        }
    }
    // Only whether the lists are empty matters here, so any width would do.
    const auto layout = lay_out_stream_map(segments_, file_size_, 100, 0);
    if (!layout.overlaps.empty()) {
        entries << QStringLiteral("overlap");
    }
    if (!layout.gaps.empty()) {
        entries << QStringLiteral("gap");
    }
    if (!layout.past_end.empty()) {
        entries << QStringLiteral("past the end");
    }
    return entries;
}

int stream_map::legend_rows_height() const
{
    // Room for two rows, each as high as the step paintEvent takes from one row to the next.
    return 2 * (fontMetrics().height() + 4);
}

QSize stream_map::sizeHint() const
{
    return {600, minimumSizeHint().height()};
}

QSize stream_map::minimumSizeHint() const
{
    // Adds up paintEvent's vertical steps: bar, label, legend and the spaces between them. With a
    // font 16 pixels high this is 6 + 26 + 4 + 16 + 6 + 40 + 6 = 104. A space changed there must
    // change here too.
    return {200, margin + bar_height + 4 + fontMetrics().height() + 6 + legend_rows_height() + margin};
}

bool stream_map::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const auto bar = bar_rect();
        // Marks count from the bar's left, the event's position from the widget's, so the margin
        // comes off first.
        const double x = help->pos().x() - bar.left();
        const auto tip = help->pos().y() <= bar.bottom() + 2 && x >= 0 && x <= bar.width()
                             ? from_utf8(stream_map_tip(current_layout(), segments_, file_size_, x))
                             : QString();
        if (tip.isEmpty()) {
            QToolTip::hideText();
        } else {
            QToolTip::showText(help->globalPos(), tip, this);
        }
        return true;
    }
    // Colours are picked from the palette at each paint, so a repaint is enough to follow a new
    // one.
    if (event->type() == QEvent::PaletteChange) {
        update();
    }
    return QWidget::event(event);
}

// Paints in layers, later ones covering earlier ones: gaps, segments, the hatching past the end,
// overlaps, then the end line. Reordering them would hide overlaps under the segments that cause
// them.
void stream_map::paintEvent(QPaintEvent*)
{
    const auto colours = chart_colours_for(palette());
    QPainter p(this);
    p.fillRect(rect(), colours.background);
    const auto bar = bar_rect();
    const auto layout = current_layout();
    const auto span_rect = [&](const map_mark& m) {
        return QRectF(bar.left() + m.x0, bar.top(), m.x1 - m.x0, bar.height());
    };

    // Gaps stay empty: only their outline shows.
    p.setPen(QPen(colours.text, 1, Qt::DotLine));
    for (const auto& m : layout.gaps) {
        // Moved in by half a pixel so that the one-pixel outline falls inside the mark.
        p.drawRect(span_rect(m).adjusted(0.5, 0.5, -0.5, -0.5));
    }
    // Larger ranges first, so that a small one drawn at its least width stays on top.
    std::vector<map_mark> order = layout.segments;
    // Stable, so ranges of equal width keep the report's order and the later one ends up on top.
    std::stable_sort(order.begin(), order.end(),
                     [](const map_mark& a, const map_mark& b) { return a.x1 - a.x0 > b.x1 - b.x0; });
    for (const auto& m : order) {
        const auto colour = colours.segment(segments_[static_cast<std::size_t>(m.segment)].name);
        p.fillRect(span_rect(m), colour);
        p.setPen(QPen(colours.background, 1));
        p.drawLine(span_rect(m).topLeft(), span_rect(m).bottomLeft());
    }
    for (const auto& m : layout.past_end) {
        p.fillRect(span_rect(m), QBrush(colours.past_end, Qt::DiagCrossPattern));
    }
    for (const auto& m : layout.overlaps) {
        const auto r = span_rect(m);
        // The hatching lets what is below show through, so the segments' colours are cleared
        // first.
        p.fillRect(r, colours.background);
        p.fillRect(r, QBrush(colours.text, Qt::BDiagPattern));
        p.setPen(QPen(colours.text, 1));
        p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    // The file's end: a heavy line across the bar, in the colour of what lies past it.
    p.setPen(QPen(colours.past_end, 3));
    const double end_x = bar.left() + layout.file_end;
    p.drawLine(QPointF(end_x, bar.top() - 4), QPointF(end_x, bar.bottom() + 4));
    if (layout.cut) {
        p.setPen(QPen(colours.past_end, 2));
        const double right = bar.right();
        p.drawLine(QPointF(right - 8, bar.top() + 4), QPointF(right, bar.center().y()));
        p.drawLine(QPointF(right, bar.center().y()), QPointF(right - 8, bar.bottom() - 4));
    }

    const auto metrics = fontMetrics();
    p.setPen(colours.text);
    const double label_y = bar.bottom() + 4;
    const QString start = QStringLiteral("0");
    p.drawText(QRectF(bar.left(), label_y, 40, metrics.height()), Qt::AlignLeft, start);
    const QString end = from_utf8("end of file: " + bytes_text(file_size_) + " bytes");
    const double end_width = metrics.horizontalAdvance(end) + 2;
    const double end_left = std::clamp(end_x - end_width / 2, bar.left() + metrics.horizontalAdvance(start) + 8,
                                       std::max(bar.left(), bar.right() - end_width));
    p.drawText(QRectF(end_left, label_y, end_width, metrics.height()), Qt::AlignLeft, end);

    // The legend flows over as many rows as it needs.
    double x = bar.left();
    double y = label_y + metrics.height() + 6;
    for (const auto& entry : legend()) {
        const double entry_width = swatch + 4 + metrics.horizontalAdvance(entry) + 14;
        // The second condition keeps an entry wider than the bar from leaving an empty row before
        // it.
        if (x + entry_width > bar.right() && x > bar.left()) {
            x = bar.left();
            y += metrics.height() + 4;
        }
        const QRectF box(x, y + (metrics.height() - swatch) / 2.0, swatch, swatch);
        if (entry == QStringLiteral("overlap")) {
            p.fillRect(box, QBrush(colours.text, Qt::BDiagPattern));
            p.setPen(colours.text);
            p.drawRect(box);
        } else if (entry == QStringLiteral("gap")) {
            p.setPen(QPen(colours.text, 1, Qt::DotLine));
            p.drawRect(box);
        } else if (entry == QStringLiteral("past the end")) {
            p.fillRect(box, QBrush(colours.past_end, Qt::DiagCrossPattern));
        } else {
            const auto name = entry == QStringLiteral("GOP list") ? std::string("gop-list") : to_utf8(entry);
            p.fillRect(box, colours.segment(name));
        }
        p.setPen(colours.text);
        // Text drawn at a point sits on its baseline, so the ascent brings its top to y.
        p.drawText(QPointF(x + swatch + 4, y + metrics.ascent()), entry);
        x += entry_width;
    }
}
