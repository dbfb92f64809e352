#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class frm_about;
}

// The About window: modal while shown, kept hidden between showings.
class frm_about : public QDialog {
    Q_OBJECT

public:
    explicit frm_about(QWidget* parent = nullptr);
    ~frm_about() override;

private:
    std::unique_ptr<Ui::frm_about> ui;
};
