/*
 * Drives one library window through its own widgets, so a test goes the way a user does. A test
 * opens a folder and waits for its scan, selects rows by file name, clicks a button, then reads
 * the table and labels back. Answers to dialogs are queued in the scripted service before the
 * click that asks for them.
 */
#pragma once

// The library window with a scripted dialog service, and what its tests read off it and do with it.
#include "scripted_dialogs.h"

#include "flow/media_rebuild.h"
#include "ui/frm_library.h"
#include "ui/library_model.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

#include <filesystem>

namespace library_window_support {

struct library_window {
    velmux_test::scripted_dialogs dialogs;
    // Declared after the dialogs because members are built in that order, and the window's
    // constructor is handed them.
    frm_library window;

    explicit library_window(flow::rebuild_function rebuild = flow::media_rebuild())
        : window(dialogs, std::move(rebuild))
    {
    }

    // Widgets are looked up by object name, so a renamed widget gives null here.
    QTableView* files() const { return window.findChild<QTableView*>("files"); }
    QCheckBox* problems_only() const { return window.findChild<QCheckBox*>("problems_only"); }
    QLineEdit* search() const { return window.findChild<QLineEdit*>("search"); }
    QPushButton* button(const char* name) const { return window.findChild<QPushButton*>(name); }
    QString total() const { return window.findChild<QLabel*>("total_line")->text(); }
    QString progress() const { return window.findChild<QLabel*>("progress_line")->text(); }

    void open(const std::filesystem::path& folder)
    {
        // The spy is connected before the scan starts, so the signal cannot be missed. The full
        // checks may still be running when this returns.
        QSignalSpy finished(&window, &frm_library::scan_finished);
        window.open_folder(folder.string());
        QVERIFY(finished.wait(10000));
    }

    // Until every row has its full check's health.
    void wait_for_checks() const { QTRY_VERIFY_WITH_TIMEOUT(!window.checking(), 10000); }

    // The names the table shows, top to bottom.
    QStringList names() const
    {
        QStringList shown;
        // The view's model holds only the rows that pass the filter and the search, in the order
        // shown.
        const auto* model = files()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            shown << model->index(row, library_model::name).data().toString();
        }
        return shown;
    }

    bool has_row(const QString& folder, const QString& name) const
    {
        // A file in the opened folder itself has an empty folder cell, and so does a missing row,
        // so the name is checked first.
        return names().contains(name) && cell(name, library_model::folder) == folder;
    }

    // The first row of that name counts; an absent name gives an empty string.
    QString cell(const QString& name, int column) const
    {
        const auto* model = files()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row, library_model::name).data().toString() == name) {
                return model->index(row, column).data().toString();
            }
        }
        return {};
    }

    // Remux to Matroska of the rows `names` into `folder`, answering the question about outputs there
    // with `replace`, should it come.
    void remux(const QStringList& names, const std::filesystem::path& folder, flow::answer replace)
    {
        select(names);
        dialogs.file_answers.push_back(folder.string());
        dialogs.message_answers.push_back(replace);
        button("remux_button")->click();
    }

    void select(const QStringList& wanted) const
    {
        const auto* model = files()->model();
        files()->clearSelection();
        for (int row = 0; row < model->rowCount(); ++row) {
            if (wanted.contains(model->index(row, library_model::name).data().toString())) {
                // Select adds to the selection, so several names build up; Rows widens column 0 to
                // the whole row.
                files()->selectionModel()->select(model->index(row, 0),
                                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
            }
        }
    }
};

} // namespace library_window_support
