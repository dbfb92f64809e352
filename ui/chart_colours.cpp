/*
 * Picks the chart colours that suit a palette: background and text come straight from it, the
 * marks from one of two fixed sets chosen by the background's luminance.
 */
#include "chart_colours.h"

#include "contrast.h"

namespace {

// Luminance below which a background counts as dark: the point where white and black text have the
// same contrast to it.
constexpr double dark_below = 0.18;

} // namespace

// The match is exact, case included; a name that is none of the five gets the text colour, so its
// segment still shows.
QColor chart_colours::segment(std::string_view name) const
{
    if (name == "header") {
        return header;
    }
    if (name == "thumbnail") {
        return thumbnail;
    }
    if (name == "audio") {
        return audio;
    }
    if (name == "video") {
        return video;
    }
    if (name == "gop-list") {
        return gop_list;
    }
    return text;
}

chart_colours chart_colours_for(const QPalette& palette)
{
    chart_colours c;
    c.background = palette.color(QPalette::Base);
    c.text = palette.color(QPalette::Text);
    // A grey of 0x80 in each channel has a luminance of about 0.216 and so takes the set for light
    // backgrounds.
    if (relative_luminance(c.background) < dark_below) {
        c.header = QColor(0xc8, 0xc8, 0xc8);
        c.thumbnail = QColor(0xd7, 0xa6, 0xf0);
        c.audio = QColor(0x7f, 0xdc, 0x98);
        c.video = QColor(0x8c, 0xb4, 0xff);
        c.gop_list = QColor(0xff, 0xb2, 0x66);
        c.past_end = QColor(0xff, 0x7b, 0x6b);
    } else {
        c.header = QColor(0x55, 0x55, 0x55);
        c.thumbnail = QColor(0x8e, 0x44, 0xad);
        c.audio = QColor(0x1e, 0x7b, 0x34);
        c.video = QColor(0x1f, 0x5f, 0xbf);
        c.gop_list = QColor(0xa8, 0x50, 0x00);
        c.past_end = QColor(0xc0, 0x20, 0x20);
    }
    return c;
}
