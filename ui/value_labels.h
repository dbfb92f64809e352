#pragma once

class QWidget;

// Value labels draw their text in blue on a transparent background: the usual dark blue on a light
// window, a light blue on a dark one, so that the text keeps a contrast of at least 4.5:1 to the
// window (WCAG AA). Their caption labels, which have them as buddies, keep the window's text colour.
// Marks every value label below `window`, and again whenever the window's palette changes.
void paint_value_labels(QWidget* window);
