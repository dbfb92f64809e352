#pragma once

#include "check.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// A collection of DPG files at a glance: each file's header facts and the problems its header shows,
// from a few KB of it (the header, the first bytes of the video stream, the GOP list's first and last
// entries), so that a folder of thousands is listed in about a second. Standard C++ only, no decoding.
namespace streams {

enum class gop_list_state {
    none,    // versions 0 and 1, or a list of size 0: the console cannot seek
    ok,      // the list lies within the file and its first and last entries name a place to start decoding
    broken,  // the list lies outside the file, or an entry it was judged by points elsewhere
    partial, // as ok, but its last entry lies long before the file's end: seeking past it lands there
};
std::string_view gop_list_state_name(gop_list_state state);

// No finding, or the worst of the findings' severities.
enum class health { ok, info, warning, error };
std::string_view health_name(health level);

struct scanned_file {
    std::string path; // UTF-8
    bool is_dpg = false;
    int version = -1;
    std::int64_t frames = 0;
    double fps = 0;     // the header's Fps / 256
    double seconds = 0; // frames / fps, as the console counts; 0 without a positive rate
    int width = 0;      // from the video stream's first sequence header; 0 when none was read
    int height = 0;
    int audio_rate = 0;     // the header's AudioSampleRate
    int audio_channels = 0; // of the first MPEG audio frame; else the header's AudioChannels
    std::int64_t bytes = 0;
    std::int64_t modified_ns = 0; // the file's modification time, nanoseconds since the epoch; 0 when unread
    gop_list_state gop_list = gop_list_state::none;
    bool thumbnail = false; // version 4 with the tag "THM0"
    bool cut = false;       // a stream runs on past the file's end: a cut copy (salvage.h)
    // Errors, warnings and what else a user of a collection needs to know (no seeking); the
    // comparisons that came out right are left out.
    std::vector<finding> findings;
    // The errors and warnings are the full check's (add_check_findings), not those the header shows.
    bool checked = false;

    streams::health health() const;
    // The finding that decides the health: the first of the most severe; nullptr when there is none.
    const finding* worst_finding() const;
};

// The scan of one file, which exists.
scanned_file scan_file(const std::string& path);

// With the check's findings (streams::check) in place of the header-level ones, where the file could be
// checked: the check's errors and warnings, and the scan's own notes that it does not make. The row is
// then checked.
void add_check_findings(scanned_file& row, const std::vector<finding>& checked);

// A length as the console's player shows it: m:ss, or h:mm:ss from an hour on; whole seconds.
std::string length_text(double seconds);
// Bytes in the largest binary unit that leaves at least 1, with one decimal ("148.0 KiB").
std::string size_text(std::uint64_t bytes);

// True for a name that ends in ".dpg" in any case.
bool has_dpg_name(std::string_view name);

struct scan_options {
    bool recursive = false;
    // Whether to go on; asked before each file.
    std::function<bool()> keep_going;
    // Where folders walked before really are (their canonical paths): a later walk of a new subfolder
    // goes into none of them again, through a link either.
    std::set<std::string> walked;
};

struct scan_callbacks {
    std::function<void(scanned_file row)> file;
    // A folder (or the entry list of one) that could not be read: its path and the system's reason.
    std::function<void(const std::string& path, const std::string& reason)> unreadable;
    // Each folder walked, before its files: as reached from the given folder, and where it really is.
    std::function<void(const std::string& path, const std::string& real)> folder;
};

// The DPG files of `folder`, in name order within each folder, a folder's own files before those of
// its subfolders; each is handed over as soon as it is scanned. A folder reached twice (through a link
// back into the tree or a second link out of it) is walked once. A path that names a file scans that
// file, whatever its name. Returns false when keep_going stopped the walk.
bool scan_folder(const std::string& folder, const scan_options& options, const scan_callbacks& callbacks);

} // namespace streams
