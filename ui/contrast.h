#pragma once

#include <QColor>

// WCAG 2 relative luminance of an sRGB colour, and the contrast ratio of two colours (1 to 21). Text
// asks at least 4.5:1 against what it is painted on; lines and marks of a graph at least 3:1.
double relative_luminance(const QColor& colour);
double contrast_ratio(const QColor& a, const QColor& b);

inline constexpr double text_contrast = 4.5;
inline constexpr double graphics_contrast = 3.0;
