#pragma once

#include "flow/library_scan.h"
#include "streams/collection_scan.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QPixmap>

#include <string>
#include <unordered_map>
#include <vector>

// The rows of the library window: one scanned file each, in the order they arrived. The small
// thumbnail is decoded when a view first asks for it, so only rows in view are ever decoded.
class library_model : public QAbstractTableModel {
    Q_OBJECT

public:
    enum column {
        thumbnail,
        name,
        folder,
        length,
        version,
        picture,
        fps,
        audio,
        seeking,
        health,
        date,
        size,
        column_count
    };
    // Numbers to sort by, where the shown text does not sort right.
    static constexpr int sort_role = Qt::UserRole;

    explicit library_model(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The folder the Folder column is below; the rows go with it.
    void set_root(const std::string& root);

    // A row for a file not yet listed, or its row replaced.
    void put(streams::scanned_file row);
    // The same for many rows at once, the new ones added in one insertion: a scan of thousands of files
    // hands its rows over in batches, and each insertion costs the views a pass of their own.
    void put_all(std::vector<streams::scanned_file> rows);
    // The full check's findings into the rows that still show the checked files (flow::take_check);
    // the paths of those taken.
    std::vector<std::string> take_checks(const std::vector<flow::checked_file>& checked);
    void remove(const std::string& path);
    // Many rows at once: each run of neighbouring rows in one removal, the index made again once.
    void remove_all(const std::vector<std::string>& paths);
    void clear();

    const streams::scanned_file& row(int index) const { return rows_[static_cast<std::size_t>(index)]; }
    const std::vector<streams::scanned_file>& rows() const { return rows_; }
    int row_of(const std::string& path) const;

    // Whether the row's name or folder holds `key`, a search_key.
    bool matches(int index, const QString& key) const;

private:
    QPixmap small_thumbnail(const streams::scanned_file& row) const;
    void changed(std::vector<int> rows, int first_column, int last_column);

    std::string root_;
    std::vector<streams::scanned_file> rows_;
    // Each row's file name and folder as shown, and what the search looks in, made once: the sorted
    // view compares names thousands of times, and the search looks at every row at each key typed.
    struct shown_texts {
        QString name;
        QString folder;
        QString search;
    };
    std::vector<shown_texts> shown_;
    std::unordered_map<std::string, int> row_index_; // path to row, for the rows that thousands of files make
    mutable QHash<QString, QPixmap> thumbnails_;
};

// `text` as the search compares it: without accents (the marks that a compatibility decomposition
// separates from their letters), in case-folded letters, so that "cafe" finds "Café" and the other
// way round.
QString search_key(const QString& text);
