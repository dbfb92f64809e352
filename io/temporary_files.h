#pragma once

#include <filesystem>

// Named temporary files that a signal must not leave behind. Where a file system has no unnamed files
// (FUSE, vfat and exFAT on Linux; Windows always) a replacement is written under a hidden name, which
// an interrupted process would otherwise leave in the user's folder.
namespace io {

// Makes SIGINT, SIGTERM and SIGHUP (on Windows Ctrl+C, Ctrl+Break and closing the console) remove
// every registered temporary file before the process ends as the signal would have ended it. A
// signal that is ignored stays ignored. A program calls this once, before it writes anything.
void remove_temporaries_on_signals();

// Enters `path` in the registry, which holds any number of them; the slot to give back, or -1 when the
// path is too long for a slot (the file is then only removed by the normal ways).
int register_temporary(const std::filesystem::path& path);

// Takes the entry out again, once the file has been renamed or removed.
void unregister_temporary(int slot);

// Work that stops cleanly when asked (a batch of conversions, each of which removes its own files
// and says it was cancelled) holds one of these while it runs: the first of those signals then only
// sets stop_asked(), and another one ends the process as above.
class signals_ask_to_stop {
public:
    signals_ask_to_stop();
    ~signals_ask_to_stop();
    signals_ask_to_stop(const signals_ask_to_stop&) = delete;
    signals_ask_to_stop& operator=(const signals_ask_to_stop&) = delete;
};

// A signal came while work that stops when asked was running.
bool stop_asked();

} // namespace io
