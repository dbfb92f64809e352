#pragma once

#include "media/check_json.h"

#include <QDialog>

#include <memory>
#include <string>

namespace dpg {
class dialog_service;
}

namespace Ui {
class frm_check;
}

// The check's report of one file: every finding as selectable text, a Save button that writes the
// report as JSON, and Close. The window keeps its report, whatever is opened afterwards.
class frm_check : public QDialog {
    Q_OBJECT

public:
    frm_check(dpg::dialog_service& dialogs, std::string title, media::checked_file report, QWidget* parent = nullptr);
    ~frm_check() override;

    const media::checked_file& report() const { return report_; }

private:
    void save();

    std::unique_ptr<Ui::frm_check> ui;
    dpg::dialog_service& dialogs_;
    std::string title_;
    media::checked_file report_;
};
