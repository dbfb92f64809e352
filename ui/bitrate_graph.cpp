/*
 * Draws a check report's per-second byte counts as two stepped lines, with two rows of ticks below
 * the time axis. set_report keeps the series and asks for a repaint; painting and tooltips then
 * both compute the layout afresh from those series and the widget's present size, so nothing goes
 * stale on a resize. The free functions turn values into axes and pixel positions without needing
 * a widget. Axis maxima stay above zero and the plot is at least one pixel each way, which the
 * divisions throughout rely on.
 */
#include "bitrate_graph.h"

#include "qt_text.h"

#include "dpg/text_forms.h"
#include "streams/messages.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {

constexpr int margin = 6;
constexpr int tick_row = 8; // each row of ticks below the axis

QString number_text(double value)
{
    return from_utf8(streams::text::rate_text(value));
}

// In kbit/s, and 0 for an empty series, which axis_for turns into its default axis.
double largest_of(const std::vector<std::int64_t>& values)
{
    return values.empty() ? 0.0 : kbit_per_second(*std::max_element(values.begin(), values.end()));
}

double last_of(const std::vector<double>& values)
{
    // Takes the greatest time and not the final element, so the times need not be sorted.
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

// One sentence of the description for screen readers. Each element is one second, so the values
// 1000 and 2500 are told as 2 seconds, from 8 to 20 kbit/s.
std::string series_text(const char* name, const std::vector<std::int64_t>& values)
{
    if (values.empty()) {
        return std::string("No ") + name + " bytes. ";
    }
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return std::string(name) + ": " + dpg::integer_text(static_cast<std::int64_t>(values.size())) + " seconds, from " +
           streams::text::rate_text(kbit_per_second(*low)) + " to " + streams::text::rate_text(kbit_per_second(*high)) +
           " kbit/s. ";
}

} // namespace

// Tries steps of 1, 2 and 5 times a power of ten, from small to large, and rounds the maximum up
// to a whole number of steps. For 730 and at most 5 ticks, 100 would need 8 steps and 200 needs 4,
// so the result is a maximum of 800 with a step of 200.
graph_axis axis_for(double largest, int most_ticks)
{
    // Written as a negation so that NaN is caught along with zero and negative values; the
    // logarithm below needs a positive, finite number.
    if (!(largest > 0) || !std::isfinite(largest)) {
        return {1, 1};
    }
    most_ticks = std::max(most_ticks, 1);
    // The power of ten at or below the ideal step. For 730 / 5 = 146 it is 100, and no smaller
    // power could keep within the ticks allowed.
    double power = std::pow(10.0, std::floor(std::log10(largest / most_ticks)));
    for (;;) {
        for (const double factor : {1.0, 2.0, 5.0}) {
            const double step = factor * power;
            // The small allowance keeps a quotient that rounding left a hair above a whole number
            // from costing one more step.
            if (std::ceil(largest / step - 1e-9) <= most_ticks) {
                return {std::max(step, std::ceil(largest / step - 1e-9) * step), step};
            }
        }
        // Reached when even five times the power is too small. For 4000 and 5 ticks the power is
        // 100 and a step of 500 needs 8, so the next round takes 1000 with 4 steps.
        power *= 10;
    }
}

double kbit_per_second(std::int64_t bytes_per_second)
{
    return static_cast<double>(bytes_per_second) * 8.0 / 1000.0;
}

std::vector<QPointF> step_line(const std::vector<std::int64_t>& bytes_per_second, const graph_axis& seconds,
                               const graph_axis& kbps, const QRectF& plot)
{
    const auto x_of = [&](double second) { return plot.left() + plot.width() * second / seconds.max; };
    // Pixels count downwards, so a greater value is taken off the bottom edge. On a plot 300 high
    // with a maximum of 800, a value of 200 lies 75 pixels above the bottom.
    const auto y_of = [&](double value) { return plot.bottom() - plot.height() * value / kbps.max; };
    std::vector<QPointF> points;
    for (std::size_t i = 0; i < bytes_per_second.size(); ++i) {
        const double y = y_of(kbit_per_second(bytes_per_second[i]));
        // Two points a second, at its start and its end. The end shares its x with the start of
        // the next second, so joining the points gives the upright part of the step.
        points.emplace_back(x_of(static_cast<double>(i)), y);
        points.emplace_back(x_of(static_cast<double>(i + 1)), y);
    }
    return points;
}

graph_layout lay_out_graph(const streams::check_report& report, const QRectF& plot)
{
    graph_layout layout;
    // The time axis has to cover the longer series and the last tick of either kind. Tick times
    // are rounded up, so one at 12.3 asks for 13 seconds.
    const double seconds =
        std::max({static_cast<double>(report.video_bytes_per_second.size()),
                  static_cast<double>(report.audio_bytes_per_second.size()), std::ceil(last_of(report.intra_seconds)),
                  std::ceil(last_of(report.gop_entry_seconds))});
    // About one label per 70 pixels across and per 30 up.
    layout.seconds = axis_for(seconds, std::max(1, static_cast<int>(plot.width() / 70)));
    // Both streams share one vertical axis, so the heights of their lines can be compared
    // directly.
    layout.kbps =
        axis_for(std::max(largest_of(report.video_bytes_per_second), largest_of(report.audio_bytes_per_second)),
                 std::max(1, static_cast<int>(plot.height() / 30)));
    // The lines need both finished axes, so this cannot move above them.
    layout.video = step_line(report.video_bytes_per_second, layout.seconds, layout.kbps, plot);
    layout.audio = step_line(report.audio_bytes_per_second, layout.seconds, layout.kbps, plot);
    // The same mapping as in step_line; if one changes, the other has to follow, or the ticks no
    // longer stand under their seconds.
    const auto x_of = [&](double second) { return plot.left() + plot.width() * second / layout.seconds.max; };
    for (const double second : report.intra_seconds) {
        layout.intra_x.push_back(x_of(second));
    }
    for (const double second : report.gop_entry_seconds) {
        layout.gop_x.push_back(x_of(second));
    }
    return layout;
}

bitrate_graph::bitrate_graph(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAccessibleName(QStringLiteral("Bitrate graph"));
}

void bitrate_graph::set_report(const streams::check_report& report)
{
    // Only what the graph draws is copied. The other fields of `report_` keep their defaults and
    // must not be read as the report's.
    report_.video_bytes_per_second = report.video_bytes_per_second;
    report_.audio_bytes_per_second = report.audio_bytes_per_second;
    report_.intra_seconds = report.intra_seconds;
    report_.gop_entry_seconds = report.gop_entry_seconds;
    const auto described =
        series_text("Video", report.video_bytes_per_second) + series_text("Audio", report.audio_bytes_per_second) +
        dpg::integer_text(static_cast<std::int64_t>(report.intra_seconds.size())) + " I pictures, " +
        dpg::integer_text(static_cast<std::int64_t>(report.gop_entry_seconds.size())) + " GOP list entries.";
    setAccessibleDescription(from_utf8(described));
    update();
}

bool bitrate_graph::has_data() const
{
    // Ticks alone count as data, so a report without byte counts still gets its marks drawn.
    return !report_.video_bytes_per_second.empty() || !report_.audio_bytes_per_second.empty() ||
           !report_.intra_seconds.empty() || !report_.gop_entry_seconds.empty();
}

QRectF bitrate_graph::plot_rect() const
{
    // Margins follow the font: five digits of room on the left, the legend's row on top, two tick
    // rows and two lines of text below, and on the right half of a three-digit label, since labels
    // are centred on their tick.
    const auto metrics = fontMetrics();
    const double left = margin + metrics.horizontalAdvance(QStringLiteral("00000")) + 6;
    const double top = margin + metrics.height() + 8;
    const double bottom = height() - margin - 2 * metrics.height() - 2 * tick_row - 6;
    const double right = width() - margin - metrics.horizontalAdvance(QStringLiteral("000")) / 2.0;
    // In a widget too small for its margins the edges would cross; a plot of at least one pixel
    // keeps width and height above zero.
    return QRectF(QPointF(left, top), QPointF(std::max(left + 1, right), std::max(top + 1, bottom)));
}

graph_layout bitrate_graph::current_layout() const
{
    return lay_out_graph(report_, plot_rect());
}

QSize bitrate_graph::sizeHint() const
{
    return {600, 16 * fontMetrics().height()};
}

QSize bitrate_graph::minimumSizeHint() const
{
    return {240, 11 * fontMetrics().height() + 2 * tick_row};
}

bool bitrate_graph::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const auto plot = plot_rect();
        const auto layout = current_layout();
        // The time axis read backwards. With the plot from 60, 600 wide and 60 seconds long, a
        // pointer at 185 is at 12.5, which is second 12.
        const double at = (help->pos().x() - plot.left()) / plot.width() * layout.seconds.max;
        // Only the horizontal position counts, so the tip also works over the ticks below the
        // plot. Negative times must be sorted out before the cast to an unsigned type.
        if (!has_data() || at < 0 || help->pos().x() > plot.right()) {
            QToolTip::hideText();
            return true;
        }
        const auto second = static_cast<std::size_t>(at);
        QString tip = QStringLiteral("Second %1").arg(second);
        const auto value = [&](const std::vector<std::int64_t>& values) {
            // A second can lie past the end of a series, because the axis is rounded up and one
            // stream may be shorter than the other.
            return second < values.size() ? number_text(kbit_per_second(values[second])) + QStringLiteral(" kbit/s")
                                          : QStringLiteral("none");
        };
        tip += QStringLiteral("\nvideo: ") + value(report_.video_bytes_per_second);
        tip += QStringLiteral("\naudio: ") + value(report_.audio_bytes_per_second);
        const auto count_in = [&](const std::vector<double>& times) {
            // The second includes its start and not its end, so a picture at exactly 13.0 counts
            // for second 13 and not for 12 as well.
            return std::count_if(times.begin(), times.end(), [&](double t) { return t >= second && t < second + 1.0; });
        };
        tip += QStringLiteral("\nI pictures: %1").arg(count_in(report_.intra_seconds));
        tip += QStringLiteral("\nGOP list entries: %1").arg(count_in(report_.gop_entry_seconds));
        QToolTip::showText(help->globalPos(), tip, this);
        return true;
    }
    // Colours are looked up at each painting, so a repaint is all a new palette needs. The event
    // still goes on to QWidget.
    if (event->type() == QEvent::PaletteChange) {
        update();
    }
    return QWidget::event(event);
}

void bitrate_graph::paintEvent(QPaintEvent*)
{
    const auto colours = chart_colours_for(palette());
    const auto metrics = fontMetrics();
    QPainter p(this);
    p.fillRect(rect(), colours.background);
    p.setRenderHint(QPainter::Antialiasing);
    const auto plot = plot_rect();
    const auto layout = current_layout();

    // Legend and the unit of the vertical axis, in one row above the plot.
    p.setPen(colours.text);
    const double legend_y = margin + metrics.ascent();
    p.drawText(QPointF(margin, legend_y), QStringLiteral("kbit/s"));
    // Each legend entry below moves `x` past its own label, so the entries are placed in the order
    // of the calls.
    double x = plot.left() + 20;
    const auto legend_line = [&](const QPen& pen, const QString& label) {
        p.setPen(pen);
        p.drawLine(QPointF(x, legend_y - metrics.ascent() / 3.0), QPointF(x + 22, legend_y - metrics.ascent() / 3.0));
        p.setPen(colours.text);
        p.drawText(QPointF(x + 26, legend_y), label);
        x += 26 + metrics.horizontalAdvance(label) + 16;
    };
    const auto legend_tick = [&](const QColor& colour, const QString& label) {
        p.setPen(QPen(colours.text == colour ? colours.text : colour, 2));
        p.drawLine(QPointF(x + 4, legend_y - metrics.ascent()), QPointF(x + 4, legend_y));
        p.setPen(colours.text);
        p.drawText(QPointF(x + 12, legend_y), label);
        x += 12 + metrics.horizontalAdvance(label) + 16;
    };
    legend_line(QPen(colours.video, 2), QStringLiteral("video"));
    legend_line(QPen(colours.audio, 2, Qt::DashLine), QStringLiteral("audio"));
    legend_tick(colours.text, QStringLiteral("I pictures"));
    legend_tick(colours.gop_list, QStringLiteral("GOP list entries"));

    // Axes, their labels and a light grid.
    QColor grid = colours.text;
    grid.setAlphaF(0.15);
    // Adding up a fractional step gathers rounding errors; the allowance keeps the topmost line
    // and label from being dropped.
    for (double v = 0; v <= layout.kbps.max + 1e-9; v += layout.kbps.step) {
        const double y = plot.bottom() - plot.height() * v / layout.kbps.max;
        p.setPen(grid);
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        p.setPen(colours.text);
        p.drawText(QRectF(margin, y - metrics.height() / 2.0, plot.left() - margin - 4, metrics.height()),
                   Qt::AlignRight | Qt::AlignVCenter, number_text(v));
    }
    const double labels_y = plot.bottom() + 2 * tick_row + 4;
    for (double s = 0; s <= layout.seconds.max + 1e-9; s += layout.seconds.step) {
        const double sx = plot.left() + plot.width() * s / layout.seconds.max;
        p.setPen(grid);
        p.drawLine(QPointF(sx, plot.top()), QPointF(sx, plot.bottom()));
        p.setPen(colours.text);
        p.drawText(QRectF(sx - 30, labels_y, 60, metrics.height()), Qt::AlignHCenter | Qt::AlignTop, number_text(s));
    }
    p.drawText(QRectF(plot.left(), labels_y + metrics.height(), plot.width(), metrics.height()),
               Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("seconds"));
    p.setPen(QPen(colours.text, 1));
    p.drawLine(plot.bottomLeft(), plot.bottomRight());
    p.drawLine(plot.bottomLeft(), plot.topLeft());

    // The axes are already drawn by now, so an empty graph shows its frame with the message inside
    // it.
    if (!has_data()) {
        p.drawText(plot, Qt::AlignCenter, QStringLiteral("No bitrate data in this report"));
        return;
    }
    p.setPen(QPen(colours.text, 1.5));
    for (const double tx : layout.intra_x) {
        p.drawLine(QPointF(tx, plot.bottom()), QPointF(tx, plot.bottom() + tick_row - 1));
    }
    p.setPen(QPen(colours.gop_list, 1.5));
    for (const double tx : layout.gop_x) {
        p.drawLine(QPointF(tx, plot.bottom() + tick_row + 1), QPointF(tx, plot.bottom() + 2 * tick_row));
    }
    // Clipping starts only now because the ticks and labels lie outside the plot. The slight extra
    // room keeps thick lines at zero and at the maximum from being cut in half.
    p.setClipRect(plot.adjusted(-1, -2, 1, 1));
    p.setPen(QPen(colours.audio, 2, Qt::DashLine));
    p.drawPolyline(layout.audio.data(), static_cast<int>(layout.audio.size()));
    // Video comes last and so lies on top where the two lines meet.
    p.setPen(QPen(colours.video, 2));
    p.drawPolyline(layout.video.data(), static_cast<int>(layout.video.size()));
}
