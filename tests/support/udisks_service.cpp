/*
 * Starts two child processes in turn, a private dbus-daemon and the python-dbusmock service on it,
 * then drives the mock's cards through dbus-send. A process that does not come up is reported in
 * refusal_, which a test must check before it uses the service. The address read from the daemon
 * ties the rest together: the mock gets it through its environment, dbus-send as an argument.
 */
#include "udisks_service.h"

#include "run_program.h"

#ifdef __linux__
#include <chrono>
#include <csignal>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace velmux_test {

#ifdef __linux__
namespace {

// Debian's python3 with python3-dbusmock; the python3 found first on PATH may be another.
constexpr const char* debian_python = "/usr/bin/python3";

// Blocks until the process is gone, then writes -1 through the reference, so that a second call,
// as from the destructor after stop_service, signals nothing.
void end(int& pid)
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
    }
    pid = -1;
}

} // namespace

udisks_service::udisks_service(const std::filesystem::path& dir)
{
    int address_pipe[2];
    if (pipe(address_pipe) != 0) {
        refusal_ = "no pipe for dbus-daemon's address";
        return;
    }
    bus_ = fork();
    if (bus_ == 0) {
        dup2(address_pipe[1], STDOUT_FILENO);
        close(address_pipe[0]);
        close(address_pipe[1]);
        const int quiet = ::open("/dev/null", O_WRONLY);
        dup2(quiet, STDERR_FILENO);
        const auto listen = "--address=unix:dir=" + dir.string();
        execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1", listen.c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(address_pipe[1]);
    // dbus-daemon prints its address once it listens.
    std::string line;
    // Read byte by byte up to the newline: the daemon lives on with its end of the pipe, so
    // waiting for end of file could hang. A daemon that failed to start leaves the line empty.
    char c = 0;
    while (read(address_pipe[0], &c, 1) == 1 && c != '\n') {
        line += c;
    }
    close(address_pipe[0]);
    if (bus_ < 0 || line.empty()) {
        refusal_ = "dbus-daemon (package dbus) could not start a private bus";
        return;
    }
    address_ = line;

    mock_ = fork();
    if (mock_ == 0) {
        setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
        const int quiet = ::open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        execl(debian_python, debian_python, "-m", "dbusmock", "--template", VELMUX_UDISKS_MOCK,
              static_cast<char*>(nullptr));
        _exit(127);
    }
    // The service is there once its name has an owner on the bus.
    using namespace std::chrono_literals;
    // At most 500 rounds with 10 ms of sleep in each, so about 5 seconds plus the time the
    // dbus-send runs take.
    for (int waited = 0; waited < 500; ++waited) {
        const auto owned =
            run({"dbus-send", "--bus=" + address_, "--print-reply", "--dest=org.freedesktop.DBus",
                 "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.UDisks2"});
        if (owned.output.find("boolean true") != std::string::npos) {
            return;
        }
        int status = 0;
        // WNOHANG returns at once while the mock still runs. If it has ended, further waiting is
        // pointless, and as this call has reaped it, its number is dropped so that end() does not
        // signal it.
        if (waitpid(mock_, &status, WNOHANG) == mock_) {
            mock_ = -1;
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    refusal_ = "python-dbusmock (python3-dbusmock, run by /usr/bin/python3) did not start UDisks2's mock";
}

udisks_service::~udisks_service()
{
    // The mock goes first, while the bus it is connected to still runs.
    end(mock_);
    end(bus_);
}

void udisks_service::stop_service()
{
    end(mock_);
}

std::string udisks_service::call(const std::string& method, const std::vector<std::string>& arguments) const
{
    std::vector<std::string> command{"dbus-send",
                                     "--bus=" + address_,
                                     "--print-reply",
                                     "--dest=org.freedesktop.UDisks2",
                                     "/org/freedesktop/UDisks2",
                                     "org.freedesktop.DBus.Mock." + method};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const auto result = run(command);
    if (result.exit_code != 0) {
        throw std::runtime_error("UDisks2's mock refused " + method);
    }
    return result.output;
}

void udisks_service::add_card(const std::string& name, const std::string& mount_point, const std::string& label,
                              const std::string& uuid, const std::string& type)
{
    call("AddCard", {"string:" + name, "string:" + mount_point, "string:" + label, "string:" + uuid, "string:" + type});
}

void udisks_service::remove_card(const std::string& name)
{
    call("RemoveCard", {"string:" + name});
}

void udisks_service::set_busy(const std::string& name, bool busy)
{
    call("SetBusy", {"string:" + name, std::string("boolean:") + (busy ? "true" : "false")});
}

std::vector<std::string> udisks_service::calls() const
{
    // dbus-send prints each string of the array as:      string "Unmount /org/..."
    std::vector<std::string> recorded;
    std::istringstream lines(call("GetRecordedCalls", {}));
    for (std::string line; std::getline(lines, line);) {
        const auto start = line.find("string \"");
        // The marker has 8 characters, and the 9 below also leaves out the closing quote: with
        // start 3 and a line of 22 characters, the 10 from position 11 on are kept. The size test
        // stops the marker's own quote from passing as the closing one.
        if (start != std::string::npos && line.size() > start + 8 && line.back() == '"') {
            recorded.push_back(line.substr(start + 8, line.size() - start - 9));
        }
    }
    return recorded;
}
#endif

} // namespace velmux_test
