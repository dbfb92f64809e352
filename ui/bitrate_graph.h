#pragma once

#include "chart_colours.h"

#include "streams/check.h"

#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <cstdint>
#include <vector>

// The check window's bitrate graph: the video stream's bytes of each second of display time, and the
// audio's, in kbit/s along a time axis in seconds, with the I pictures and the GOP list's entries as
// ticks below the axis. A jump, a frozen tail or a list that stops half-way shows at a glance.

// An axis from 0 to `max`, labelled every `step`.
struct graph_axis {
    double max = 1;
    double step = 1;

    bool operator==(const graph_axis&) const = default;
};

// 1, 2 or 5 times a power of ten: the least such step that labels `largest` with at most `most_ticks` steps.
graph_axis axis_for(double largest, int most_ticks);

double kbit_per_second(std::int64_t bytes_per_second);

// A line of steps: second i's value from x(i) to x(i + 1), in pixels of `plot`.
std::vector<QPointF> step_line(const std::vector<std::int64_t>& bytes_per_second, const graph_axis& seconds,
                               const graph_axis& kbps, const QRectF& plot);

struct graph_layout {
    graph_axis seconds;
    graph_axis kbps;
    std::vector<QPointF> video;
    std::vector<QPointF> audio;
    std::vector<double> intra_x; // the ticks' x in pixels
    std::vector<double> gop_x;
};

graph_layout lay_out_graph(const streams::check_report& report, const QRectF& plot);

class bitrate_graph : public QWidget {
    Q_OBJECT

public:
    explicit bitrate_graph(QWidget* parent = nullptr);

    void set_report(const streams::check_report& report);
    bool has_data() const;
    // The plot's area and what is drawn in it at the widget's present size.
    QRectF plot_rect() const;
    graph_layout current_layout() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    streams::check_report report_; // only the series are kept
};
