#include "library_model.h"

#include "qt_text.h"

#include "dpg/thumbnail.h"
#include "io/file_io.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <iterator>

namespace {

// A quarter of the console's thumbnail.
constexpr int small_width = dpg::thumbnail_width / 4;
constexpr int small_height = dpg::thumbnail_height / 4;

QStyle::StandardPixmap health_pixmap(streams::health level)
{
    switch (level) {
    case streams::health::error: return QStyle::SP_MessageBoxCritical;
    case streams::health::warning: return QStyle::SP_MessageBoxWarning;
    case streams::health::info: return QStyle::SP_MessageBoxInformation;
    case streams::health::ok: break;
    }
    return QStyle::SP_DialogApplyButton;
}

// A pixmap, not an icon: the view draws icons at its icon size, which the thumbnails set, and the
// health mark beside its word should be the size of the text, as in a file manager's details view.
QPixmap health_icon(streams::health level)
{
    const auto* style = QApplication::style();
    const int side = style->pixelMetric(QStyle::PM_SmallIconSize);
    return style->standardIcon(health_pixmap(level)).pixmap(QSize(side, side));
}

QPixmap placeholder()
{
    QPixmap pixmap(small_width, small_height);
    pixmap.fill(QApplication::palette().color(QPalette::Mid));
    return pixmap;
}

QString file_name(const std::string& path)
{
    return from_utf8(io::to_utf8(io::to_fs_path(path).filename()));
}

} // namespace

library_model::library_model(QObject* parent) : QAbstractTableModel(parent)
{
}

int library_model::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int library_model::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : column_count;
}

QVariant library_model::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    switch (section) {
    case thumbnail: return QString();
    case name: return QStringLiteral("Name");
    case length: return QStringLiteral("Length");
    case version: return QStringLiteral("Version");
    case picture: return QStringLiteral("Picture");
    case fps: return QStringLiteral("FPS");
    case seeking: return QStringLiteral("Seeking");
    case health: return QStringLiteral("Health");
    case size: return QStringLiteral("Size");
    default: return {};
    }
}

QPixmap library_model::small_thumbnail(const streams::scanned_file& row) const
{
    const auto key = from_utf8(row.path);
    if (const auto found = thumbnails_.constFind(key); found != thumbnails_.constEnd()) {
        return *found;
    }
    QPixmap pixmap = placeholder();
    std::optional<std::vector<std::uint8_t>> packed;
    io::input_file input;
    if (row.thumbnail && !input.open(row.path) && !dpg::read_thumbnail(input, packed) && packed) {
        const auto rgb = dpg::unpack_thumbnail(
            std::span<const std::uint8_t, dpg::thumbnail_size>(packed->data(), dpg::thumbnail_size));
        const QImage image(rgb.data(), dpg::thumbnail_width, dpg::thumbnail_height, dpg::thumbnail_width * 3,
                           QImage::Format_RGB888);
        pixmap =
            QPixmap::fromImage(image.scaled(small_width, small_height, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    thumbnails_.insert(key, pixmap);
    return pixmap;
}

QVariant library_model::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const auto& r = rows_[static_cast<std::size_t>(index.row())];
    const bool dpg = r.is_dpg;
    if (role == Qt::DecorationRole && index.column() == thumbnail) {
        return small_thumbnail(r);
    }
    if (role == Qt::DecorationRole && index.column() == health) {
        return health_icon(r.health());
    }
    if (role == Qt::ToolTipRole && index.column() == health) {
        const auto* worst = r.worst_finding();
        return worst != nullptr ? from_utf8(worst->message) : QString();
    }
    if (role == Qt::AccessibleTextRole && index.column() == thumbnail) {
        return r.thumbnail ? QStringLiteral("Thumbnail") : QStringLiteral("No thumbnail");
    }
    if (role == sort_role) {
        switch (index.column()) {
        case length: return r.seconds;
        case version: return r.version;
        case picture: return r.width * 100000 + r.height;
        case fps: return r.fps;
        case health: return static_cast<int>(r.health());
        case size: return static_cast<qlonglong>(r.bytes);
        default: return data(index, Qt::DisplayRole);
        }
    }
    if (role != Qt::DisplayRole) {
        return {};
    }
    const QString none = QStringLiteral("-");
    switch (index.column()) {
    case name: return names_[static_cast<std::size_t>(index.row())];
    case length: return dpg ? from_utf8(streams::length_text(r.seconds)) : none;
    case version: return dpg ? QString::number(r.version) : none;
    case picture: return r.width > 0 ? QStringLiteral("%1x%2").arg(r.width).arg(r.height) : none;
    case fps: return dpg ? QString::number(r.fps, 'g', 6) : none;
    case seeking: return dpg ? from_utf8(streams::gop_list_state_name(r.gop_list)) : none;
    case health: return from_utf8(streams::health_name(r.health()));
    case size: return from_utf8(streams::size_text(static_cast<std::uint64_t>(r.bytes)));
    default: return {};
    }
}

int library_model::row_of(const std::string& path) const
{
    const auto found = row_index_.find(path);
    return found == row_index_.end() ? -1 : found->second;
}

void library_model::put(streams::scanned_file row)
{
    std::vector<streams::scanned_file> one;
    one.push_back(std::move(row));
    put_all(std::move(one));
}

void library_model::put_all(std::vector<streams::scanned_file> rows)
{
    std::vector<streams::scanned_file> added;
    for (auto& row : rows) {
        if (!thumbnails_.isEmpty()) {
            thumbnails_.remove(from_utf8(row.path));
        }
        const int at = row_of(row.path);
        if (at < 0) {
            row_index_.emplace(row.path, rowCount() + static_cast<int>(added.size()));
            added.push_back(std::move(row));
        } else if (at >= rowCount()) {
            // Twice in one batch: the later scan of the file counts.
            added[static_cast<std::size_t>(at - rowCount())] = std::move(row);
        } else {
            rows_[static_cast<std::size_t>(at)] = std::move(row);
            emit dataChanged(index(at, 0), index(at, column_count - 1));
        }
    }
    if (added.empty()) {
        return;
    }
    const int first = rowCount();
    beginInsertRows({}, first, first + static_cast<int>(added.size()) - 1);
    for (auto& row : added) {
        names_.push_back(file_name(row.path));
        rows_.push_back(std::move(row));
    }
    endInsertRows();
}

void library_model::remove(const std::string& path)
{
    remove_all({path});
}

void library_model::remove_all(const std::vector<std::string>& paths)
{
    std::vector<int> at;
    for (const auto& path : paths) {
        const int row = row_of(path);
        if (row >= 0) {
            at.push_back(row);
            thumbnails_.remove(from_utf8(path));
        }
    }
    if (at.empty()) {
        return;
    }
    std::sort(at.begin(), at.end());
    at.erase(std::unique(at.begin(), at.end()), at.end());
    // From the last run to the first, so that the rows of each run keep their numbers until it goes.
    for (auto last = at.rbegin(); last != at.rend();) {
        auto first = last;
        while (std::next(first) != at.rend() && *std::next(first) == *first - 1) {
            ++first;
        }
        beginRemoveRows({}, *first, *last);
        rows_.erase(rows_.begin() + *first, rows_.begin() + *last + 1);
        names_.erase(names_.begin() + *first, names_.begin() + *last + 1);
        endRemoveRows();
        last = std::next(first);
    }
    row_index_.clear();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        row_index_.emplace(rows_[i].path, static_cast<int>(i));
    }
}

void library_model::clear()
{
    beginResetModel();
    rows_.clear();
    names_.clear();
    row_index_.clear();
    thumbnails_.clear();
    endResetModel();
}
