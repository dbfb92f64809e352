/*
 * Lists the DPG files below the given paths as a table with a total, or as a JSON array. run_scan
 * lets streams::scan_folder walk each path and receives its rows through a callback, which drops
 * files already listed, adds the findings of a full check when asked, and updates the totals and
 * the exit code. listed_paths remembers the files across all given paths. Output waits until the
 * last walk has ended, because the column widths depend on all rows.
 */
#include "scan.h"

#include "terminal_text.h"
#include "texts.h"

#include "dpg/dpg_file.h"
#include "dpg/text_forms.h"
#include "io/file_io.h"
#include "outcomes/words.h"
#include "streams/check.h"
#include "streams/messages.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <unordered_set>

namespace velmux_cli {
namespace {

namespace fs = std::filesystem;

struct table_row {
    std::array<std::string, 8> cells;
};

// Goes into the table as its first row, so the titles count towards the column widths. Their order
// is that of the cells filled in row_cells.
const table_row heading{{"NAME", "VERSION", "LENGTH", "PICTURE", "FPS", "SEEKING", "THUMBNAIL", "HEALTH"}};

table_row row_cells(const streams::scanned_file& row, const std::string& name)
{
    table_row cells;
    cells.cells[0] = shell_quoted(name);
    if (row.is_dpg) {
        cells.cells[1] = std::to_string(row.version);
        cells.cells[2] = streams::length_text(row.seconds);
        // A width of 0 stands for a picture size that was not read.
        cells.cells[3] = row.width > 0 ? std::to_string(row.width) + "x" + std::to_string(row.height) : "-";
        cells.cells[4] = streams::text::rate_text(row.fps);
        cells.cells[5] = std::string(streams::gop_list_state_name(row.gop_list));
        cells.cells[6] = row.thumbnail ? "yes" : "no";
    } else {
        // A file that is no DPG keeps its name and health cells; the six between them hold a dash.
        for (std::size_t i = 1; i < 7; ++i) {
            cells.cells[i] = "-";
        }
    }
    cells.cells[7] = std::string(streams::health_name(row.health()));
    // The health cell also names the code of the worst finding, and stays a single word when there
    // is none.
    if (const auto* worst = row.worst_finding()) {
        cells.cells[7] += " " + worst->code;
    }
    return cells;
}

// Columns as wide as their widest cell on a terminal, where a CJK character takes two columns and a
// combining accent none.
void print_table(const std::vector<table_row>& rows, std::ostream& out)
{
    std::array<std::size_t, 8> widths{};
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < widths.size(); ++i) {
            widths[i] = std::max(widths[i], display_width(row.cells[i]));
        }
    }
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < widths.size(); ++i) {
            line += row.cells[i];
            if (i + 1 < widths.size()) {
                // Two spaces part the columns: in a column 10 wide, a cell 4 wide is followed by
                // 8. The last column is not padded, so lines do not end in spaces.
                line.append(widths[i] - display_width(row.cells[i]) + 2, ' ');
            }
        }
        out << line << '\n';
    }
}

// The name a row shows: the path below the folder that was given, else the path as given.
std::string shown_name(const std::string& path, const std::string& given, bool folder)
{
    if (!folder) {
        return path;
    }
    // Works on the paths' text without asking the disk. The result is empty when one path cannot
    // be expressed from the other, and the path is then shown in full.
    const auto relative = io::to_fs_path(path).lexically_relative(io::to_fs_path(given)).generic_u8string();
    return relative.empty() ? path : std::string(relative.begin(), relative.end());
}

bool is_separator(char c)
{
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    // Elsewhere a backslash is an ordinary character of a file name.
    return c == '/';
#endif
}

// What tells two rows of one path apart from two files: the given path made absolute, through its
// links (so that "card", "./card/" and a link to the card's folder are one), and the row's path below
// it. A walk's rows begin with the path as given, which is cut off as text: a scan of thousands of
// files pays no path arithmetic per row.
class listed_paths {
public:
    // False for a path given before.
    bool start(const std::string& given)
    {
        std::error_code error;
        // Unlike canonical, weakly_canonical accepts a path whose last parts do not exist.
        const auto real = fs::weakly_canonical(fs::absolute(io::to_fs_path(given), error), error);
        const auto text = real.generic_u8string();
        base_.assign(text.begin(), text.end());
        // "card/" and "card" must give one base. The size test keeps a lone "/" from becoming
        // empty.
        while (base_.size() > 1 && base_.back() == '/') {
            base_.pop_back();
        }
        given_ = given;
        while (given_.size() > 1 && is_separator(given_.back())) {
            given_.pop_back();
        }
        // Must be called before first_time for the files of this path, which are measured against
        // base_ and given_; the two sets stay filled from one path to the next.
        return bases_.insert(base_).second;
    }
    // False for a path listed before.
    bool first_time(const std::string& path)
    {
        std::string_view below(path);
        // The character after the prefix must be a separator, or "card" would also match
        // "card2/a.dpg".
        if (below.starts_with(given_) && (below.size() == given_.size() || is_separator(below[given_.size()]))) {
            below.remove_prefix(given_.size());
        } else {
            // Not below the path as given (which a walk's rows always are): by the paths themselves.
            const auto relative = io::to_fs_path(path).lexically_relative(io::to_fs_path(given_)).generic_u8string();
            const std::string text(relative.begin(), relative.end());
            // A path equal to the given one comes out as ".", and its key is then the base alone.
            return seen_.insert(text.empty() || text == "." ? base_ : base_ + "/" + text).second;
        }
        while (!below.empty() && is_separator(below.front())) {
            below.remove_prefix(1);
        }
        // With "card" given, "card/sub/a.dpg" leaves "sub/a.dpg" behind the base. With "card/sub"
        // given, the base already ends in "/sub" and "a.dpg" follows, so both walks arrive at the
        // same key. A file given by itself leaves nothing, and its key is the base.
        std::string key = base_;
        if (!below.empty()) {
            key += '/';
            key += below;
        }
#ifdef _WIN32
        // The base already has forward slashes from generic_u8string, so only the part behind it
        // is changed.
        std::replace(key.begin() + static_cast<std::ptrdiff_t>(base_.size()), key.end(), '\\', '/');
#endif
        return seen_.insert(std::move(key)).second;
    }

private:
    // The current path, absolute and with its links resolved: the front of the keys in seen_.
    std::string base_;
    // The current path as typed, without trailing separators: the prefix that is cut from a walk's
    // rows.
    std::string given_;
    std::unordered_set<std::string> bases_;
    std::unordered_set<std::string> seen_;
};

} // namespace

// A file that could not be read is an input failure, not a wrong format, although both have is_dpg
// false. For a DPG file only errors change the code; lesser findings leave it at done.
exit_code scan_code(const streams::scanned_file& row)
{
    if (!row.is_dpg) {
        const bool unreadable = std::any_of(row.findings.begin(), row.findings.end(),
                                            [](const auto& f) { return f.code == "file-unreadable"; });
        return unreadable ? io_failure : not_dpg_data;
    }
    return streams::has_errors(row.findings) ? check_finding : done;
}

nlohmann::ordered_json scan_row_json(const streams::scanned_file& row)
{
    nlohmann::ordered_json object;
    // A value that does not apply becomes null instead of being left out, so that all rows have
    // the same keys.
    const auto when_dpg = [&](const auto& value) { return row.is_dpg ? nlohmann::ordered_json(value) : nullptr; };
    // The picture size has its own test: a DPG file whose size was not read gets null here while
    // its other values stand.
    const auto when_read = [&](int value) { return row.width > 0 ? nlohmann::ordered_json(value) : nullptr; };
    object["path"] = row.path;
    // A name need not be UTF-8, and "path" then holds U+FFFD for its other bytes: here are the bytes.
    if (is_utf8(row.path)) {
        object["path_bytes"] = nullptr;
    } else {
        object["path_bytes"] = std::vector<unsigned char>(row.path.begin(), row.path.end());
    }
    object["is_dpg"] = row.is_dpg;
    object["version"] = when_dpg(row.version);
    object["frames"] = when_dpg(row.frames);
    object["fps"] = when_dpg(row.fps);
    object["seconds"] = when_dpg(row.seconds);
    object["width"] = when_read(row.width);
    object["height"] = when_read(row.height);
    object["audio_rate"] = when_dpg(row.audio_rate);
    object["audio_channels"] = when_dpg(row.audio_channels);
    object["bytes"] = row.bytes;
    object["gop_list"] = when_dpg(std::string(streams::gop_list_state_name(row.gop_list)));
    object["thumbnail"] = row.thumbnail;
    object["health"] = std::string(streams::health_name(row.health()));
    auto codes = nlohmann::ordered_json::array();
    for (const auto& f : row.findings) {
        codes.push_back(f.code);
    }
    object["codes"] = std::move(codes);
    return object;
}

exit_code run_scan(const scan_options& options, std::ostream& out, std::ostream& err)
{
    // Raised with std::max, so the numeric order of the exit codes decides which one counts as
    // worse.
    exit_code worst = done;
    std::vector<table_row> table{heading};
    auto json = nlohmann::ordered_json::array();
    std::int64_t files = 0;
    double seconds = 0;
    std::uint64_t bytes = 0;
    std::vector<std::string> free_space;
    listed_paths listed;
    bool any_scanned = false;
    for (const auto& given : options.paths) {
        std::error_code error;
        // A path that leads nowhere is no file of the collection: it is told, not listed or counted.
        if (!fs::exists(fs::symlink_status(io::to_fs_path(given), error))) {
            const auto missing =
                outcomes::failure(outcomes::kind::cannot_open, given,
                                  error ? error : std::make_error_code(std::errc::no_such_file_or_directory));
            err << text::problem(outcomes::line(missing)) << '\n';
            worst = std::max(worst, io_failure);
            continue;
        }
        any_scanned = true;
        // A path given twice is walked again, and first_time drops its files. This flag just keeps
        // its free space from being told twice.
        const bool given_before = !listed.start(given);
        const bool folder = fs::is_directory(io::to_fs_path(given), error);
        streams::scan_options walk;
        walk.recursive = options.recursive;
        streams::scan_callbacks callbacks;
        callbacks.file = [&](streams::scanned_file row) {
            // Comes first, so that a repeated file is neither checked again nor counted in the
            // totals.
            if (!listed.first_time(row.path)) {
                return;
            }
            if (options.check && row.is_dpg) {
                const auto opened = dpg::open_dpg(row.path);
                // A file that no longer opens keeps the findings of the scan.
                if (opened.file) {
                    streams::add_check_findings(row, streams::check_file(*opened.file).findings);
                }
            }
            // Taken after the check has added its findings, so that an error found by it reaches
            // the exit code.
            worst = std::max(worst, scan_code(row));
            ++files;
            seconds += row.seconds;
            bytes += static_cast<std::uint64_t>(row.bytes);
            if (options.json) {
                json.push_back(scan_row_json(row));
            } else {
                table.push_back(row_cells(row, shown_name(row.path, given, folder)));
            }
        };
        callbacks.unreadable = [&](const std::string& path, const std::string& reason) {
            err << text::problem(path + ": the folder could not be read: " + reason + "; its files were left out")
                << '\n';
            // A folder that cannot be read makes the run fail even when all listed files are
            // sound.
            worst = std::max(worst, io_failure);
        };
        streams::scan_folder(given, walk, callbacks);
        if (folder && !given_before) {
            const auto space = fs::space(io::to_fs_path(given), error);
            // Free space is an extra: when the volume does not tell it, the total goes without and
            // the exit code stays.
            if (!error) {
                free_space.push_back(streams::size_text(space.available) + " free on the volume of " +
                                     shell_quoted(given));
            }
        }
    }
    if (options.json) {
        // A path need not be UTF-8, and dump would throw on it by default; with replace the bad
        // bytes become U+FFFD. When no path could be scanned the array is empty but still written,
        // while the table is left out.
        out << json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
    } else if (any_scanned) {
        print_table(table, out);
        // Uses the counter and not the table's size, which includes the heading.
        std::string total = "Total: " + dpg::integer_text(files) + (files == 1 ? " file, " : " files, ") +
                            streams::length_text(seconds) + ", " + streams::size_text(bytes);
        for (const auto& space : free_space) {
            total += "; " + space;
        }
        out << total << '\n';
    }
    out.flush();
    return worst;
}

} // namespace velmux_cli
