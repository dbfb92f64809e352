#pragma once

#include <QString>

namespace preview {

// The window that shows how far the cache rebuild has come. The rebuild blocks the user-interface
// thread, so nothing appears on screen until repaint() is called.
class progress_view {
public:
    virtual ~progress_view() = default;

    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void set_caption(const QString& text) = 0;
    virtual void set_value(int value) = 0; // 0 to 100
    virtual void repaint() = 0;
};

} // namespace preview
