#pragma once

#include "streams/check_json.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <string>

class QSortFilterProxyModel;
class findings_model;

namespace flow {
class dialog_service;
}

namespace Ui {
class frm_check;
}

// The check's report of one file: its verdict in one line (with Repair where a rebuild mends what was
// found), a map of the file's bytes and the ranges its header names, a graph of the streams' bitrate
// along their time, and the findings as a table, errors first, with the selected finding's numbers
// below. Copy puts the selected findings on the clipboard as text; Save writes the report as JSON,
// Save as PNG the map and the graph. The window keeps its report, whatever is opened afterwards.
class frm_check : public QDialog {
    Q_OBJECT

public:
    // `path` is the checked file's full path, `title` its name.
    frm_check(flow::dialog_service& dialogs, std::string title, std::string path, streams::check_report report,
              QWidget* parent = nullptr);
    ~frm_check() override;

    const streams::check_report& report() const { return report_; }
    // What Save writes.
    streams::checked_file checked() const { return {path_, report_.findings}; }

    // The selected findings as text, one line each, in the table's order.
    QString selected_text() const;
    void copy_selection() const;

    // What Repair runs: the window's Rebuild of the checked file. Repair is offered when one is set and
    // a rebuild mends what the check found.
    void set_repair(std::function<void()> repair);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void show_details();
    void fit_rows_later();
    void save();
    void save_picture();

    std::unique_ptr<Ui::frm_check> ui;
    flow::dialog_service& dialogs_;
    std::string title_;
    std::string path_;
    streams::check_report report_;
    findings_model* model_;
    QSortFilterProxyModel* sorted_;
    bool rows_fit_pending_ = false;
    bool rebuild_mends_ = false;
    std::function<void()> repair_;
};
