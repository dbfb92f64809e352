#pragma once

#include <QColor>
#include <QPalette>

#include <string_view>

// The colours of the check window's stream map and bitrate graph. Both paint on the palette's Base
// with its Text; the marks take one of two sets, chosen by the lightness of Base, so that each keeps a
// contrast of at least 3:1 to the background on light, dark and high-contrast schemes alike.
struct chart_colours {
    QColor background;
    QColor text;
    QColor header;
    QColor thumbnail;
    QColor audio;
    QColor video;
    QColor gop_list;
    QColor past_end; // the file's end, and what the header places beyond it

    QColor segment(std::string_view name) const;
};

chart_colours chart_colours_for(const QPalette& palette);
