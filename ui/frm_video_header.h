#pragma once

#include <QWidget>

#include <memory>

namespace flow {
class mod_dpg;
}

namespace Ui {
class frm_video_header;
}

// The details window: the fields of the video header block, read from the records each time the
// window becomes active, so that it shows the block of whichever file was opened last.
class frm_video_header : public QWidget {
    Q_OBJECT

public:
    explicit frm_video_header(const flow::mod_dpg& module, QWidget* parent = nullptr);
    ~frm_video_header() override;

protected:
    bool event(QEvent* event) override;

private:
    void fill();
    // Sizes the columns and the window for the present font.
    void fit_columns();

    std::unique_ptr<Ui::frm_video_header> ui;
    const flow::mod_dpg& module_;
};
