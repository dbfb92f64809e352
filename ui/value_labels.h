#pragma once

class QWidget;

// Value labels draw their text in dark blue on a transparent background; their caption labels, which
// have them as buddies, keep the window's text colour. Marks every value label below `window`.
void paint_value_labels(QWidget* window);
