#pragma once

#include "streams/check.h"

#include <QAbstractTableModel>
#include <QIcon>

#include <array>
#include <vector>

class QStyle;

// The check's findings as rows of a table: the severity (its icon and its word), the code and the
// message; each row's numbers in its tooltip. Sorting by sort_role puts errors first, then warnings,
// then the rest.
class findings_model : public QAbstractTableModel {
    Q_OBJECT

public:
    enum column { severity_column, code_column, message_column, column_count };
    static constexpr int sort_role = Qt::UserRole;
    static constexpr int finding_role = Qt::UserRole + 1; // the finding's index in the report

    findings_model(std::vector<streams::finding> findings, const QStyle& style, QObject* parent = nullptr);

    const streams::finding& finding_at(int index) const { return findings_[static_cast<std::size_t>(index)]; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<streams::finding> findings_;
    std::array<QIcon, 3> icons_; // error, warning, info
};

// The details pane's text of one finding: severity, code, the whole message and one line per number.
QString finding_details(const streams::finding& finding);
