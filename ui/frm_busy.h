#pragma once

#include "preview/progress_view.h"

#include <QWidget>

#include <memory>

namespace Ui {
class frm_busy;
}

// The small progress window of the preview's cache rebuild. Its close box stops the rebuild.
class frm_busy : public QWidget, public preview::progress_view {
    Q_OBJECT

public:
    explicit frm_busy(QWidget* parent = nullptr);
    ~frm_busy() override;

    void show() override;
    void hide() override;
    void set_caption(const QString& text) override;
    void set_value(int value) override;
    void repaint() override;
    void set_close_action(std::function<void()> action) override { close_action_ = std::move(action); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::unique_ptr<Ui::frm_busy> ui;
    std::function<void()> close_action_;
};
