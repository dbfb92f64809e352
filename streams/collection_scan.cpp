#include "collection_scan.h"

#include "messages.h"
#include "mpeg_audio.h"
#include "salvage.h"
#include "stream_rules.h"

#include "dpg/byte_order.h"
#include "dpg/dpg_file.h"
#include "dpg/gop_list.h"
#include "dpg/text_forms.h"
#include "io/file_io.h"
#include "outcomes/words.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>

namespace streams {
namespace {

namespace fs = std::filesystem;

// How much of the video stream is looked through for its sequence header: an AVI header block of
// 160 bytes and an encoder's padding fit many times over.
constexpr std::int64_t sequence_search_bytes = 4096;
// What is fed to the GOP list's walk from an entry's offset: a sequence header with both matrices,
// a GOP header and a picture header with room to spare.
constexpr std::size_t entry_probe_bytes = 1024;
// A GOP list leaves the end of a file uncovered when the pictures after its last entry last longer than
// this, and longer than two of the gaps between its entries: a seek there lands that far early. Encoders
// start a GOP every second or so; a gap of ten seconds is no encoder's choice of GOP.
constexpr double uncovered_seconds = 10.0;

finding_number num(std::string name, std::int64_t value)
{
    return {std::move(name), value};
}

void add(scanned_file& row, severity level, std::string code, std::string message,
         std::vector<finding_number> numbers = {})
{
    row.findings.push_back(finding{level, std::move(code), std::move(message), std::move(numbers)});
}

// The check's own rule on the console's limits; a row keeps only what is wrong, not the limits met.
void add_console_findings(scanned_file& row, const console_facts& facts)
{
    for (auto& f : console_findings(facts, false)) {
        row.findings.push_back(std::move(f));
    }
}

std::string header_cut_text(std::int64_t header_size, std::int64_t file_size)
{
    return "The file of " + dpg::integer_text(file_size) + " bytes ends inside its DPG header of " +
           dpg::integer_text(header_size) + " bytes.";
}

constexpr std::string_view not_dpg_text =
    "The file is not a DPG file: it does not begin with \"DPG\" and a version digit.";
constexpr std::string_view no_gop_list_text =
    "The file has no GOP list (versions 0 and 1 have none): the console cannot seek in it.";

// A decoder can start at `offset` when the GOP list's own walk, started there, finds an I picture
// whose entry point is that very offset.
io::io_status starts_decoding(io::input_file& input, dpg::byte_range video, std::int64_t offset, bool& starts)
{
    std::array<std::uint8_t, entry_probe_bytes> bytes{};
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(video.size - offset, std::ssize(bytes)));
    std::size_t got = 0;
    if (auto failure = input.read_at(video.offset + offset, std::span(bytes).first(want), got)) {
        return failure;
    }
    dpg::gop_list_builder walk;
    walk.feed(std::span<const std::uint8_t>(bytes).first(got));
    walk.finish();
    const auto& entries = walk.facts().gop_list;
    starts = !entries.empty() && entries.front().offset == 0;
    return std::nullopt;
}

io::io_status read_entry(io::input_file& input, dpg::byte_range list, std::int64_t index, dpg::gop_entry& entry)
{
    std::array<std::uint8_t, dpg::gop_entry_size> bytes{};
    std::size_t got = 0;
    if (auto failure = input.read_at(list.offset + index * std::ssize(bytes), bytes, got)) {
        return failure;
    }
    const auto decoded = dpg::decode_gop_list(std::span<const std::uint8_t>(bytes).first(got));
    if (decoded.empty()) {
        return outcomes::failure(outcomes::kind::ended_early, input.path());
    }
    entry = decoded.front();
    return std::nullopt;
}

// False, with a warning, when the pictures after the list's last entry (by the header's FramesTotal
// and rate) last longer than a GOP can: the check finds the I pictures there that have no entry.
bool judge_coverage(const dpg::dpg_file& file, std::int64_t count, dpg::gop_entry last, scanned_file& row)
{
    const auto frames = static_cast<std::int64_t>(file.header.FramesTotal);
    const double fps = file.header.Fps / 256.0;
    if (fps <= 0 || frames <= last.frame || last.frame < 0) {
        return true;
    }
    const std::int64_t after = frames - last.frame;
    const bool beyond_spacing = count == 1 || after > 2 * last.frame / (count - 1);
    if (static_cast<double>(after) / fps <= uncovered_seconds || !beyond_spacing) {
        return true;
    }
    add(row, severity::warning, "gop-list-ends-early", text::gop_list_ends_early(last.frame, frames, fps),
        {num("last_entry_frame", last.frame), num("frames_total", frames), num("entries", count)});
    return false;
}

// The GOP list judged by its first and last entries, with the check's codes for what they show.
io::io_status judge_gop_list(const dpg::dpg_file& file, io::input_file& input, scanned_file& row)
{
    const auto list = dpg::gop_list_range(file);
    if (!list) {
        row.gop_list = gop_list_state::none;
        add(row, severity::info, "gop-list-none", std::string(no_gop_list_text));
        return std::nullopt;
    }
    if (list->size <= 0) {
        row.gop_list = gop_list_state::none;
        add(row, severity::warning, "gop-list-empty", text::gop_list_empty(list->size),
            {num("gop_list_size", list->size)});
        return std::nullopt;
    }
    // header_faults has told how it lies outside.
    row.gop_list = gop_list_state::broken;
    if (!io::range_fits(list->offset, list->size, file.file_size)) {
        return std::nullopt;
    }
    const std::int64_t count = list->size / std::int64_t{dpg::gop_entry_size};
    if (list->size % std::int64_t{dpg::gop_entry_size} != 0) {
        add(row, severity::warning, "gop-list-size", text::gop_list_size(list->size),
            {num("gop_list_size", list->size), num("entry_size", std::int64_t{dpg::gop_entry_size})});
    }
    if (count == 0) {
        return std::nullopt;
    }
    const auto video = dpg::stream_range(file.header, dpg::stream_kind::video);
    const bool video_readable = io::range_fits(video.offset, video.size, file.file_size);
    bool sound = true;
    const std::vector<std::int64_t> judged =
        count == 1 ? std::vector<std::int64_t>{0} : std::vector<std::int64_t>{0, count - 1};
    dpg::gop_entry last;
    for (const auto index : judged) {
        dpg::gop_entry entry;
        if (auto failure = read_entry(input, *list, index, entry)) {
            return failure;
        }
        last = entry;
        if (entry.offset < 0 || entry.offset >= video.size) {
            add(row, severity::error, "gop-list-offset-outside-video",
                text::gop_offset_outside_video(index, entry.offset, video.size, 1),
                {num("entry", index), num("offset", entry.offset), num("video_size", video.size),
                 num("entries_affected", 1)});
            sound = false;
            continue;
        }
        bool starts = true;
        if (video_readable) {
            if (auto failure = starts_decoding(input, video, entry.offset, starts)) {
                return failure;
            }
        }
        if (!starts) {
            add(row, severity::error, "gop-list-entry-offset", text::gop_entry_offset(index, entry.offset, 1),
                {num("entry", index), num("frame", entry.frame), num("offset", entry.offset),
                 num("entries_affected", 1)});
            sound = false;
        }
    }
    if (sound) {
        row.gop_list = judge_coverage(file, count, last, row) ? gop_list_state::ok : gop_list_state::partial;
    }
    return std::nullopt;
}

// The first MPEG audio frame's header, when the audio stream begins with one.
io::io_status first_audio_frame(const dpg::dpg_file& file, io::input_file& input,
                                std::optional<audio_frame_header>& frame)
{
    const auto audio = dpg::stream_range(file.header, dpg::stream_kind::audio);
    if (!io::range_fits(audio.offset, audio.size, file.file_size) || audio.size < 4) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 4> bytes{};
    std::size_t got = 0;
    if (auto failure = input.read_at(audio.offset, bytes, got)) {
        return failure;
    }
    frame = parse_layer2_header(std::span<const std::uint8_t>(bytes).first(got));
    return std::nullopt;
}

io::io_status judge_video(const dpg::dpg_file& file, io::input_file& input, scanned_file& row)
{
    auto video = dpg::stream_range(file.header, dpg::stream_kind::video);
    if (!io::range_fits(video.offset, video.size, file.file_size)) {
        // A cut copy's picture is in the part of its video that is there.
        if (!row.cut || video.offset < 0 || video.offset >= file.file_size || video.size <= 0) {
            return std::nullopt;
        }
        video.size = file.file_size - video.offset;
    }
    std::vector<file_fault> faults;
    std::optional<found_sequence_header> sequence;
    if (auto failure = find_sequence_header_faults(input, video, sequence_search_bytes, faults, sequence)) {
        return failure;
    }
    add_fault_findings(row.findings, faults);
    if (!sequence) {
        return std::nullopt;
    }
    row.width = sequence->header.width;
    row.height = sequence->header.height;
    add_console_findings(row, {.width = row.width, .height = row.height});
    return std::nullopt;
}

// Every read goes through the one opened `input`, which the header was read from too.
io::io_status judge_streams(const dpg::dpg_file& file, io::input_file& input, scanned_file& row)
{
    if (auto failure = judge_video(file, input, row)) {
        return failure;
    }
    add_console_findings(row, {.fps = row.fps});
    std::optional<audio_frame_header> audio;
    if (auto failure = first_audio_frame(file, input, audio)) {
        return failure;
    }
    if (audio) {
        row.audio_channels = audio->channels();
        add_console_findings(row, {.sample_rate = audio->sample_rate});
    }
    if (auto failure = judge_gop_list(file, input, row)) {
        return failure;
    }
    if (file.thumbnail) {
        const auto& tag = file.thumbnail->ThumbnailTag;
        row.thumbnail = tag == dpg::thumbnail_tag;
        if (!row.thumbnail) {
            add(row, severity::warning, "thumbnail-tag", text::thumbnail_tag(std::string_view(tag.data(), tag.size())));
        }
    }
    return std::nullopt;
}

std::string utf8_path(const fs::path& path)
{
    return io::to_utf8(path);
}

} // namespace

std::string_view gop_list_state_name(gop_list_state state)
{
    switch (state) {
    case gop_list_state::ok: return "ok";
    case gop_list_state::broken: return "broken";
    case gop_list_state::partial: return "partial";
    case gop_list_state::none: break;
    }
    return "none";
}

std::string_view health_name(health level)
{
    switch (level) {
    case health::info: return "info";
    case health::warning: return "warning";
    case health::error: return "error";
    case health::ok: break;
    }
    return "ok";
}

health scanned_file::health() const
{
    auto worst = health::ok;
    for (const auto& f : findings) {
        const auto level = f.level == severity::error     ? health::error
                           : f.level == severity::warning ? health::warning
                                                          : health::info;
        worst = std::max(worst, level);
    }
    return worst;
}

const finding* scanned_file::worst_finding() const
{
    const finding* worst = nullptr;
    for (const auto& f : findings) {
        if (worst == nullptr || f.level < worst->level) {
            worst = &f;
        }
    }
    return worst;
}

scanned_file scan_file(const std::string& path)
{
    scanned_file row;
    row.path = path;
    // One open for the header and the streams: a folder of thousands pays for each system call.
    io::input_file input;
    auto opened = dpg::open_result{};
    if (auto failure = input.open(path)) {
        opened.failure = std::move(failure);
    } else {
        opened = dpg::open_dpg(input);
    }
    if (!opened.file) {
        std::int64_t size = input.size();
        // A file that cannot be opened may still show its length.
        if (!input.is_open() && io::regular_file_size(path, size)) {
            size = 0;
        }
        row.bytes = size;
        if (input.is_open()) {
            row.modified_ns = input.identity().modified_ns;
        }
        switch (opened.failure->kind) {
        case outcomes::kind::not_dpg: add(row, severity::error, "file-not-dpg", std::string(not_dpg_text)); break;
        case outcomes::kind::short_header: {
            const auto header = opened.failure->total;
            add(row, severity::error, "file-header-short", header_cut_text(header, size),
                {num("header_size", header), num("file_size", size)});
            break;
        }
        default: add(row, severity::error, "file-unreadable", outcomes::line(*opened.failure)); break;
        }
        return row;
    }
    const auto& file = *opened.file;
    const auto& header = file.header;
    row.is_dpg = true;
    row.version = dpg::version_value(header.Version);
    row.frames = header.FramesTotal;
    row.fps = header.Fps / 256.0;
    row.seconds = header.Fps > 0 ? static_cast<double>(header.FramesTotal) / row.fps : 0.0;
    row.audio_rate = header.AudioSampleRate;
    row.audio_channels = header.AudioChannels;
    row.bytes = file.file_size;
    row.modified_ns = input.identity().modified_ns;
    row.cut = is_cut_copy(file);
    add_fault_findings(row.findings, header_faults(file));
    if (auto failure = judge_streams(file, input, row)) {
        add(row, severity::error, "file-unreadable", outcomes::line(*failure));
    }
    return row;
}

void add_check_findings(scanned_file& row, const std::vector<finding>& checked)
{
    std::vector<finding> findings;
    for (const auto& f : checked) {
        if (f.level != severity::info) {
            findings.push_back(f);
        }
    }
    for (auto& f : row.findings) {
        if (f.level == severity::info) {
            findings.push_back(std::move(f));
        }
    }
    row.findings = std::move(findings);
    row.checked = true;
}

std::string length_text(double seconds)
{
    const auto whole = static_cast<std::int64_t>(std::floor(std::max(seconds, 0.0)));
    char text[48];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(whole / 3600),
                      static_cast<long long>(whole / 60 % 60), static_cast<long long>(whole % 60));
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(whole / 60),
                      static_cast<long long>(whole % 60));
    }
    return text;
}

// Bytes in the largest binary unit that leaves at least 1, with one decimal.
std::string size_text(std::uint64_t bytes)
{
    constexpr std::array<const char*, 5> units{"bytes", "KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < units.size()) {
        value /= 1024.0;
        ++unit;
    }
    if (unit == 0) {
        return dpg::integer_text(static_cast<std::int64_t>(bytes)) + " bytes";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

bool has_dpg_name(std::string_view name)
{
    constexpr std::string_view extension = ".dpg";
    if (name.size() <= extension.size()) {
        return false;
    }
    const auto tail = name.substr(name.size() - extension.size());
    return std::equal(tail.begin(), tail.end(), extension.begin(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

bool scan_folder(const std::string& folder, const scan_options& options, const scan_callbacks& callbacks)
{
    const auto keep_going = [&] { return !options.keep_going || options.keep_going(); };
    const auto unreadable = [&](const fs::path& path, const std::error_code& error) {
        if (callbacks.unreadable) {
            callbacks.unreadable(utf8_path(path), error.message());
        }
    };
    const auto root = io::to_fs_path(folder);
    std::error_code error;
    if (!fs::is_directory(root, error)) {
        if (!keep_going()) {
            return false;
        }
        callbacks.file(scan_file(folder));
        return true;
    }
    // A folder is known by where it really is, so that a link back into the tree, or two links to
    // one folder outside it, lead there once.
    std::set<std::string> visited = options.walked;
    std::vector<fs::path> pending{root};
    while (!pending.empty()) {
        const auto current = std::move(pending.back());
        pending.pop_back();
        const auto real = fs::canonical(current, error);
        if (error) {
            unreadable(current, error);
            continue;
        }
        if (!visited.insert(utf8_path(real)).second) {
            continue;
        }
        if (callbacks.folder) {
            callbacks.folder(utf8_path(current), utf8_path(real));
        }
        std::vector<fs::path> files;
        std::vector<fs::path> folders;
        fs::directory_iterator entries(current, error);
        if (error) {
            unreadable(current, error);
            continue;
        }
        for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
            if (error) {
                break;
            }
            std::error_code kind_error;
            const bool is_folder = entries->is_directory(kind_error);
            const auto& path = entries->path();
            if (is_folder) {
                if (options.recursive) {
                    folders.push_back(path);
                }
            } else if (has_dpg_name(utf8_path(path.filename()))) {
                files.push_back(path);
            }
        }
        if (error) {
            unreadable(current, error);
        }
        // Entries of one folder differ in their names alone, so their whole texts sort as the names do,
        // without path's comparison part by part.
        const auto by_text = [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); };
        std::sort(files.begin(), files.end(), by_text);
        for (const auto& file : files) {
            if (!keep_going()) {
                return false;
            }
            callbacks.file(scan_file(utf8_path(file)));
        }
        // Taken from the back: the first by name is walked first.
        std::sort(folders.rbegin(), folders.rend(), by_text);
        pending.insert(pending.end(), folders.begin(), folders.end());
    }
    return true;
}

} // namespace streams
