#pragma once

#include <QString>

#include <functional>

namespace preview {

// The window that shows how far the cache rebuild has come. Its calls come from the user-interface
// thread between the stages; while a stage copies on the worker, that thread serves the window's
// events, so it repaints by itself.
class progress_view {
public:
    virtual ~progress_view() = default;

    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void set_caption(const QString& text) = 0;
    virtual void set_value(int value) = 0; // 0 to 100
    virtual void repaint() = 0;
    // What closing the window by its close box does: stops the rebuild. Empty when nothing runs.
    virtual void set_close_action(std::function<void()> action) { static_cast<void>(action); }
};

} // namespace preview
