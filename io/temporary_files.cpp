#include "temporary_files.h"

#include <array>
#include <atomic>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <unistd.h>
#endif

namespace io {
namespace {

using path_char = std::filesystem::path::value_type;

// A signal handler may neither allocate nor lock, so the registry is a list that only grows, of entries
// that are used again once given back: a handler only reads it, and an entry's state says whether its
// name is complete. It has as many entries as temporaries were ever registered at once, whatever the
// number of jobs.
constexpr std::size_t name_capacity = 4096;

enum slot_state : int { free_slot = 0, filling = 1, ready = 2 };

struct slot {
    std::atomic<int> state{free_slot};
    std::array<path_char, name_capacity> name{};
    int number = 0;       // what register_temporary gives out for it
    slot* next = nullptr; // set before the entry is put in the list, never after
};

std::atomic<slot*> first_slot{nullptr};
std::atomic<int> slots_made{0};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
                  std::atomic<slot*>::is_always_lock_free,
              "a signal handler must read the registry without a lock");

std::atomic<int> stop_holders{0};
std::atomic<bool> stop_requested{false};

// The signal goes to the work that holds a signals_ask_to_stop, unless it was asked already.
bool asked_to_stop()
{
    return stop_holders.load() > 0 && !stop_requested.exchange(true);
}

void remove_registered()
{
    for (slot* entry = first_slot.load(); entry != nullptr; entry = entry->next) {
        if (entry->state.load() == ready) {
#ifdef _WIN32
            // The file is open with FILE_SHARE_DELETE: it goes once the process has closed it.
            DeleteFileW(entry->name.data());
#else
            unlink(entry->name.data());
#endif
        }
    }
}

#ifdef _WIN32
BOOL WINAPI on_console_event(DWORD event)
{
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        if (asked_to_stop()) {
            return TRUE;
        }
        remove_registered();
    } else if (event == CTRL_CLOSE_EVENT) {
        remove_registered(); // the process ends whatever the handler answers
    }
    return FALSE; // the system's own handler then ends the process as it would have
}
#else
void on_signal(int number)
{
    if (asked_to_stop()) {
        return;
    }
    remove_registered();
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(number, &default_action, nullptr);
    // Blocked until the handler returns, then delivered with its default action: the parent sees
    // the process ended by this signal.
    raise(number);
}
#endif

} // namespace

void remove_temporaries_on_signals()
{
#ifdef _WIN32
    SetConsoleCtrlHandler(on_console_event, TRUE);
#else
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        if (sigaction(number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) {
            continue; // nohup's SIGHUP, for one, stays ignored
        }
        struct sigaction action {};
        action.sa_handler = on_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(number, &action, nullptr);
    }
#endif
}

int register_temporary(const std::filesystem::path& path)
{
    const auto& name = path.native();
    if (name.size() >= name_capacity) {
        return -1;
    }
    const auto fill = [&](slot& entry) {
        std::memcpy(entry.name.data(), name.c_str(), (name.size() + 1) * sizeof(path_char));
        entry.state.store(ready);
        return entry.number;
    };
    for (slot* entry = first_slot.load(); entry != nullptr; entry = entry->next) {
        int expected = free_slot;
        if (entry->state.compare_exchange_strong(expected, filling)) {
            return fill(*entry);
        }
    }
    // Every entry is in use: a new one goes in front. Entries are never taken out, so the list's front
    // is the only place that changes.
    auto* added = new slot;
    added->state.store(filling);
    added->number = slots_made++;
    added->next = first_slot.load();
    while (!first_slot.compare_exchange_weak(added->next, added)) {
    }
    return fill(*added);
}

void unregister_temporary(int number)
{
    for (slot* entry = first_slot.load(); entry != nullptr; entry = entry->next) {
        if (entry->number == number) {
            entry->state.store(free_slot);
            return;
        }
    }
}

signals_ask_to_stop::signals_ask_to_stop()
{
    stop_requested = false;
    ++stop_holders;
}

signals_ask_to_stop::~signals_ask_to_stop()
{
    --stop_holders;
}

bool stop_asked()
{
    return stop_requested.load();
}

} // namespace io
