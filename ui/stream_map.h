#pragma once

#include "chart_colours.h"

#include "streams/check.h"

#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

// The check window's stream map: one bar standing for the file's bytes from 0 to its size, the ranges
// its header names drawn on it in proportion, with what no range covers, what two ranges claim and what
// lies past the file's end drawn as such.

// Bytes [begin, end).
struct byte_span {
    std::int64_t begin = 0;
    std::int64_t end = 0;

    bool operator==(const byte_span&) const = default;
};

// A span of bytes and where the bar draws it: x0 to x1 pixels from the bar's left.
struct map_mark {
    byte_span bytes;
    double x0 = 0;
    double x1 = 0;
    int segment = -1; // index of the segment it belongs to; -1 for overlaps and gaps
};

struct stream_map_layout {
    std::int64_t extent = 1;        // the bytes the bar's width stands for
    double file_end = 0;            // x of the file's end
    bool cut = false;               // a range goes on past the bar's right end
    std::vector<map_mark> segments; // one per segment, in the report's order
    std::vector<map_mark> past_end; // the part of each segment past the file's end
    std::vector<map_mark> overlaps; // bytes two segments claim
    std::vector<map_mark> gaps;     // bytes of the file no segment names
};

// The bytes a segment names, as far as they can be drawn: a negative offset starts at 0, a negative
// size is empty.
byte_span segment_span(const streams::stream_segment& segment);
std::vector<byte_span> overlapping_spans(const std::vector<streams::stream_segment>& segments);
std::vector<byte_span> uncovered_spans(const std::vector<streams::stream_segment>& segments, std::int64_t file_size);

// Marks are at least min_width pixels wide, so that a 52-byte header shows in a file of megabytes.
stream_map_layout lay_out_stream_map(const std::vector<streams::stream_segment>& segments, std::int64_t file_size,
                                     double width, double min_width);

// What the map tells at x pixels from the bar's left: every range there, one line each.
std::string stream_map_tip(const stream_map_layout& layout, const std::vector<streams::stream_segment>& segments,
                           std::int64_t file_size, double x);

// "header", "thumbnail", "audio", "video", "GOP list".
std::string segment_title(const std::string& name);

class stream_map : public QWidget {
    Q_OBJECT

public:
    explicit stream_map(QWidget* parent = nullptr);

    void set_report(const std::vector<streams::stream_segment>& segments, std::int64_t file_size);
    // The layout as the bar is drawn at the widget's present width.
    stream_map_layout current_layout() const;
    // The legend's entries in the order drawn.
    QStringList legend() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr double min_mark_width = 4;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF bar_rect() const;
    int legend_rows_height() const;

    std::vector<streams::stream_segment> segments_;
    std::int64_t file_size_ = 0;
};
