#pragma once

#include <QImage>
#include <QLine>
#include <QSlider>
#include <QWidget>

#include <cstdint>
#include <vector>

// The player window's picture and slider.

// The console's screen, 256 x 192, with the picture centred on black as the console shows one of a
// smaller height. At a whole zoom the pixels stay sharp: the screen is drawn at the largest whole
// multiple that fits the widget, the zoom being the least; or it is fitted to the widget smoothly.
class picture_view : public QWidget {
    Q_OBJECT

public:
    static constexpr int screen_width = 256;
    static constexpr int screen_height = 192;

    explicit picture_view(QWidget* parent = nullptr);
    // Where the next picture's pixels go (32-bit RGB, `size`): the same buffer picture after picture
    // while the size stays; picture_written() then shows it.
    QImage& next_picture(QSize size);
    void picture_written();
    // 1, 2 or 3: sharp, at that multiple or a larger one; 0 fits the screen to the widget smoothly.
    void set_zoom(int zoom);
    int zoom() const { return zoom_; }
    // Where the screen lies in the widget as it is drawn now.
    QRect screen_rect() const;
    QSize sizeHint() const override;
    const QImage& picture() const { return picture_; }

signals:
    void double_clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QImage picture_;
    int zoom_ = 2;
};

// The picture as the console's screen shows it: each of red, green and blue cut to its top 5 bits, and
// shown again in 8 (the 5 bits repeated into the low ones, so that 31 is full brightness).
void to_console_colours(QImage& image);

// A slider over the pictures with a tick at every GOP-list entry: the places the console's seek lands.
class gop_slider : public QSlider {
    Q_OBJECT

public:
    explicit gop_slider(QWidget* parent = nullptr);
    void set_entries(std::vector<std::int64_t> frames);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void sliderChange(SliderChange change) override;
    void changeEvent(QEvent* event) override;

private:
    std::vector<std::int64_t> entries_;
    // The ticks' lines, one per column that has an entry: a file has thousands of entries and the
    // slider is painted again with every picture.
    std::vector<QLine> ticks_;
    bool ticks_valid_ = false;
};
