/*
 * Serves a fixed list of check findings to a table view, one row per finding, and writes out one
 * finding as text for a details pane. The list is taken over at construction and not changed
 * after, so a row number stays a valid index for finding_at(). data() answers by role: words, icon
 * and tooltip to show, and separate values for sorting and for finding the way back.
 */
#include "findings_model.h"

#include "qt_text.h"

#include "dpg/text_forms.h"
#include "streams/messages.h"

#include <QStyle>

// The icons stand in the order of the severity levels, because data() uses the level's number as
// the index.
findings_model::findings_model(std::vector<streams::finding> findings, const QStyle& style, QObject* parent)
    : QAbstractTableModel(parent),
      findings_(std::move(findings)), icons_{style.standardIcon(QStyle::SP_MessageBoxCritical),
                                             style.standardIcon(QStyle::SP_MessageBoxWarning),
                                             style.standardIcon(QStyle::SP_MessageBoxInformation)}
{
}

int findings_model::rowCount(const QModelIndex& parent) const
{
    // A table's cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : static_cast<int>(findings_.size());
}

int findings_model::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : column_count;
}

QVariant findings_model::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const auto& f = findings_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case severity_column: return from_utf8(streams::severity_name(f.level));
        case code_column: return from_utf8(f.code);
        case message_column: return from_utf8(f.message);
        default: return {};
        }
    case Qt::DecorationRole:
        return index.column() == severity_column ? QVariant(icons_[static_cast<std::size_t>(f.level)]) : QVariant();
    case Qt::ToolTipRole:
        // The numbers come as one text parted by ", "; each is put on its own line.
        return f.numbers.empty() ? QVariant() : QVariant(from_utf8(streams::numbers_text(f)).replace(", ", "\n"));
    case sort_role:
        switch (index.column()) {
        // Sorts by the level's number, as the words would sort alphabetically.
        case severity_column: return static_cast<int>(f.level);
        case code_column: return from_utf8(f.code);
        case message_column: return from_utf8(f.message);
        default: return {};
        }
    // Read through a sorting proxy, this still gives the row in findings_, whatever place the
    // finding has in the view.
    case finding_role: return index.row();
    case Qt::TextAlignmentRole: return QVariant::fromValue(Qt::AlignLeft | Qt::AlignTop);
    default: return {};
    }
}

QVariant findings_model::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    switch (section) {
    case severity_column: return QStringLiteral("Severity");
    case code_column: return QStringLiteral("Code");
    case message_column: return QStringLiteral("Message");
    default: return {};
    }
}

QString finding_details(const streams::finding& finding)
{
    QString text = from_utf8(streams::severity_name(finding.level)) + QStringLiteral(" \u2014 ") +
                   from_utf8(finding.code) + QStringLiteral("\n") + from_utf8(finding.message);
    // A blank line parts the message from the numbers, and is left out when there are none.
    if (!finding.numbers.empty()) {
        text += QStringLiteral("\n");
        for (const auto& line : from_utf8(streams::numbers_text(finding)).split(QStringLiteral(", "))) {
            text += QStringLiteral("\n") + line;
        }
    }
    return text;
}
