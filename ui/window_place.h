#pragma once

class QWidget;

// Where the main window stood when the program last ended, kept in the user's settings, so that the
// window reopens there. A place that no screen shows any more (a monitor unplugged) is ignored and
// the window keeps the place it was given.
void restore_window_place(QWidget& window);
void save_window_place(const QWidget& window);
