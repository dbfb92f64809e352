/*
 * Serves scanned files to Qt views as a table, one file to a row, with data() answering for each
 * cell by role. rows_ and shown_ run in parallel under one row number, and row_index_ leads from a
 * path to that number, so a change to one has to be carried into the others. New and rescanned
 * files come in through put_all, a later check updates rows in place through take_checks, and
 * remove_all closes the gaps and renumbers. Thumbnails are kept by path and dropped when their
 * file is put again or removed, or the model is cleared.
 */
#include "library_model.h"

#include "qt_text.h"

#include "dpg/thumbnail.h"
#include "flow/library_texts.h"
#include "io/file_io.h"

#include <QApplication>
#include <QDateTime>
#include <QIcon>
#include <QImage>
#include <QLocale>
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

// The folder of `path` below `root`, empty for the root itself.
QString folder_below(const std::string& path, const std::string& root)
{
    // Worked out from the text of the paths, without touching the disk: below /v, /v/a/b.dpg gives
    // "a", and /v/b.dpg gives ".", which is shown as empty.
    const auto relative = io::to_fs_path(path).parent_path().lexically_relative(io::to_fs_path(root));
    if (relative.empty() || relative == ".") {
        return {};
    }
    return from_utf8(io::to_utf8(relative));
}

constexpr std::int64_t nanoseconds_per_millisecond = 1000000;

} // namespace

QString search_key(const QString& text)
{
    QString key;
    // The compatibility form splits an accented letter into letter and mark, and a ligature into
    // its letters, so a name with the single character for "fi" is found by typing f and i.
    const QString parts = text.normalized(QString::NormalizationForm_KD);
    key.reserve(parts.size());
    for (const QChar c : parts) {
        if (!c.isMark()) {
            key += c;
        }
    }
    return key.toCaseFolded();
}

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
    case folder: return QStringLiteral("Folder");
    case length: return QStringLiteral("Length");
    case version: return QStringLiteral("Version");
    case picture: return QStringLiteral("Picture");
    case fps: return QStringLiteral("FPS");
    case audio: return QStringLiteral("Audio");
    case seeking: return QStringLiteral("Seeking");
    case health: return QStringLiteral("Health");
    case date: return QStringLiteral("Date");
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
        // The image borrows rgb's memory, which is enough here because scaling makes a picture of
        // its own. The line length is given since QImage would otherwise take the lines to be
        // padded to four bytes.
        const QImage image(rgb.data(), dpg::thumbnail_width, dpg::thumbnail_height, dpg::thumbnail_width * 3,
                           QImage::Format_RGB888);
        pixmap =
            QPixmap::fromImage(image.scaled(small_width, small_height, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    // The placeholder is kept too, so a file whose thumbnail cannot be read is not opened again at
    // every repaint, but only once its entry has been dropped.
    thumbnails_.insert(key, pixmap);
    return pixmap;
}

QVariant library_model::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const auto& r = rows_[static_cast<std::size_t>(index.row())];
    const auto& texts = shown_[static_cast<std::size_t>(index.row())];
    const bool dpg = r.is_dpg;
    // Until the full check has read the whole file, the health is what its header shows.
    const bool provisional = dpg && !r.checked;
    if (role == Qt::DecorationRole && index.column() == thumbnail) {
        return small_thumbnail(r);
    }
    if (role == Qt::DecorationRole && index.column() == health) {
        return health_icon(r.health());
    }
    if (role == Qt::ToolTipRole && index.column() == health) {
        const auto* worst = r.worst_finding();
        QString tip = worst != nullptr ? from_utf8(worst->message) : QString();
        if (provisional) {
            tip += (tip.isEmpty() ? QString() : QStringLiteral("\n\n")) +
                   QStringLiteral("From the header alone: the whole file is checked next.");
        }
        return tip;
    }
    if (role == Qt::ForegroundRole && index.column() == health && provisional) {
        return QApplication::palette().color(QPalette::PlaceholderText);
    }
    if (role == Qt::AccessibleTextRole && index.column() == thumbnail) {
        return r.thumbnail ? QStringLiteral("Thumbnail") : QStringLiteral("No thumbnail");
    }
    // Raw values, so that 9 comes before 10. Two-part keys put the first part in front: 256x192
    // becomes 25600192, so width decides and height breaks ties while it stays below 100000; a
    // rate of 32000 with 2 channels becomes 3200002. Health follows the order of its enumerators.
    if (role == sort_role) {
        switch (index.column()) {
        case length: return r.seconds;
        case version: return r.version;
        case picture: return r.width * 100000 + r.height;
        case fps: return r.fps;
        case audio: return r.audio_rate * 100 + r.audio_channels;
        case health: return static_cast<int>(r.health());
        case date: return static_cast<qlonglong>(r.modified_ns);
        case size: return static_cast<qlonglong>(r.bytes);
        // Folder by folder, and by name in each.
        case folder: return texts.folder + QChar(0) + texts.name;
        default: return data(index, Qt::DisplayRole);
        }
    }
    if (role != Qt::DisplayRole) {
        return {};
    }
    // Stands where a file has no value to show. Picture goes by the width rather than by is_dpg,
    // so another kind of file whose size is known still shows it.
    const QString none = QStringLiteral("-");
    switch (index.column()) {
    case name: return texts.name;
    case folder: return texts.folder;
    case length: return dpg ? from_utf8(streams::length_text(r.seconds)) : none;
    case version: return dpg ? QString::number(r.version) : none;
    case picture: return r.width > 0 ? QStringLiteral("%1x%2").arg(r.width).arg(r.height) : none;
    // Six significant digits without trailing zeros: 24000/1001 shows as 23.976, and 24 as 24.
    case fps: return dpg ? QString::number(r.fps, 'g', 6) : none;
    case audio: return dpg ? from_utf8(flow::text::audio_text(r.audio_rate, r.audio_channels)) : none;
    case seeking: return dpg ? from_utf8(streams::gop_list_state_name(r.gop_list)) : none;
    case health: return from_utf8(streams::health_name(r.health()));
    case date:
        return r.modified_ns == 0
                   ? none
                   : QLocale().toString(QDateTime::fromMSecsSinceEpoch(r.modified_ns / nanoseconds_per_millisecond),
                                        QLocale::ShortFormat);
    case size: return from_utf8(streams::size_text(static_cast<std::uint64_t>(r.bytes)));
    default: return {};
    }
}

void library_model::set_root(const std::string& root)
{
    // The folder texts were made against the old root, so the rows cannot stay; a new root has to
    // be set before its files are put.
    clear();
    root_ = root;
}

bool library_model::matches(int index, const QString& key) const
{
    return key.isEmpty() || shown_[static_cast<std::size_t>(index)].search.contains(key);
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
        // A file put again may have changed, so its thumbnail is decoded anew. While nothing is
        // cached, the path need not be converted for the lookup.
        if (!thumbnails_.isEmpty()) {
            thumbnails_.remove(from_utf8(row.path));
        }
        const int at = row_of(row.path);
        if (at < 0) {
            // A new file is indexed at once under the row it will get, while rowCount() stays put
            // until the insertion. With 10 rows listed and 2 waiting it gets 12, and a repeat in
            // the batch finds 12 and replaces added[12 - 10]. The path is copied here before the
            // row is moved away.
            row_index_.emplace(row.path, rowCount() + static_cast<int>(added.size()));
            added.push_back(std::move(row));
        } else if (at >= rowCount()) {
            // Twice in one batch: the later scan of the file counts.
            added[static_cast<std::size_t>(at - rowCount())] = std::move(row);
        } else {
            // shown_ needs no change: the path is the same, and name and folder come from the path
            // and the root alone.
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
        shown_texts texts{file_name(row.path), folder_below(row.path, root_), {}};
        // A line break no name holds keeps a search from matching across the two.
        texts.search = search_key(texts.name) + QLatin1Char('\n') + search_key(texts.folder);
        shown_.push_back(std::move(texts));
        rows_.push_back(std::move(row));
    }
    endInsertRows();
}

std::vector<std::string> library_model::take_checks(const std::vector<flow::checked_file>& checked)
{
    std::vector<int> taken;
    std::vector<std::string> paths;
    for (const auto& file : checked) {
        const int at = row_of(file.path);
        // A file may have left the list while it was being checked, and take_check may decline the
        // result; neither is reported as taken.
        if (at >= 0 && flow::take_check(rows_[static_cast<std::size_t>(at)], file)) {
            taken.push_back(at);
            paths.push_back(file.path);
        }
    }
    // Only the Health cells are announced; a check that altered another shown column would need a
    // wider range here.
    changed(std::move(taken), health, health);
    return paths;
}

// One signal for each run of neighbouring rows: a check of thousands of rows changes them in the order
// they were listed.
void library_model::changed(std::vector<int> rows, int first_column, int last_column)
{
    std::sort(rows.begin(), rows.end());
    for (std::size_t first = 0; first < rows.size();) {
        std::size_t last = first;
        // A step of 0 or 1 continues the run, so repeated rows do no harm: 3, 4, 4, 7 gives one
        // signal for 3 to 4 and one for 7.
        while (last + 1 < rows.size() && rows[last + 1] <= rows[last] + 1) {
            ++last;
        }
        emit dataChanged(index(rows[first], first_column), index(rows[last], last_column));
        first = last + 1;
    }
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
    // A path given twice must count once, or its row number would be removed a second time and
    // take a neighbour with it.
    at.erase(std::unique(at.begin(), at.end()), at.end());
    // From the last run to the first, so that the rows of each run keep their numbers until it goes.
    for (auto last = at.rbegin(); last != at.rend();) {
        // Walking backwards, `last` is the highest row of a run and `first` moves down to its
        // lowest: 2, 3, 7 removes 7, then 2 to 3.
        auto first = last;
        while (std::next(first) != at.rend() && *std::next(first) == *first - 1) {
            ++first;
        }
        beginRemoveRows({}, *first, *last);
        rows_.erase(rows_.begin() + *first, rows_.begin() + *last + 1);
        shown_.erase(shown_.begin() + *first, shown_.begin() + *last + 1);
        endRemoveRows();
        last = std::next(first);
    }
    // Rows after a gap have moved up, so their old numbers are wrong: with row 2 gone, row 5 is
    // now row 4.
    row_index_.clear();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        row_index_.emplace(rows_[i].path, static_cast<int>(i));
    }
}

void library_model::clear()
{
    // A reset makes the views drop their selection and the indexes they hold. root_ stays, so
    // files put next are still shown below it.
    beginResetModel();
    rows_.clear();
    shown_.clear();
    row_index_.clear();
    thumbnails_.clear();
    endResetModel();
}
