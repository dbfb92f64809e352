/*
 * Runs a piece of work without root's rights and returns either its text or the reason it was not
 * run. A process that is not root does the work itself; root forks a child that becomes nobody and
 * sends the outcome back over a pipe, as one status byte followed by text. Either way the probe
 * file is tried first, because the work proves nothing where permission bits do not bind the
 * process.
 */
#include "unprivileged.h"

#ifndef _WIN32
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmux_test {
namespace {

// The child's first byte: whether the work ran, then its text or the reason it did not.
constexpr char ran = 'R';
constexpr char refused = 'N';

void send(int descriptor, char status, const std::string& text)
{
    std::string message(1, status);
    message += text;
    // write may take only part of a long message, so the rest goes out in further rounds.
    for (std::size_t sent = 0; sent < message.size();) {
        const auto put = write(descriptor, message.data() + sent, message.size() - sent);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return;
        }
        sent += static_cast<std::size_t>(put);
    }
}

// In the child: become nobody, or say why that is impossible.
std::string drop_to_nobody()
{
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) {
        return "there is no user nobody to run as";
    }
    // The order matters: the groups can only be changed with root's rights, which setuid gives up,
    // so it comes last.
    if (setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) {
        return std::string("root cannot become the user nobody here: ") + std::strerror(errno);
    }
    return {};
}

} // namespace

unprivileged_result run_unprivileged(const std::string& probe, const std::function<std::string()>& work)
{
    const auto still_opens = [&] {
        const int descriptor = open(probe.c_str(), O_RDONLY);
        if (descriptor >= 0) {
            close(descriptor);
        }
        return descriptor >= 0;
    };
    if (geteuid() != 0) {
        if (still_opens()) {
            return {std::nullopt, probe + " can be opened although its permission bits deny it"};
        }
        return {work(), {}};
    }
    int ends[2];
    if (pipe(ends) != 0) {
        return {std::nullopt, std::string("no pipe to a child: ") + std::strerror(errno)};
    }
    const pid_t child = fork();
    if (child < 0) {
        close(ends[0]);
        close(ends[1]);
        return {std::nullopt, std::string("no child process: ") + std::strerror(errno)};
    }
    if (child == 0) {
        close(ends[0]);
        auto why = drop_to_nobody();
        if (why.empty() && still_opens()) {
            why = "the user nobody can still open " + probe;
        }
        if (why.empty()) {
            // The status byte goes out even when the work returns an empty string, which lets the
            // parent tell that from a child that died before sending.
            send(ends[1], ran, work());
        } else {
            send(ends[1], refused, why);
        }
        close(ends[1]);
        _exit(0);
    }
    close(ends[1]);
    std::string received;
    char chunk[4096];
    for (;;) {
        const auto got = read(ends[0], chunk, sizeof chunk);
        if (got > 0) {
            received.append(chunk, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    close(ends[0]);
    // Waited for after the pipe is drained, as a child with more text than the pipe holds blocks
    // until it is read.
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (received.empty()) {
        return {std::nullopt, "the child that ran as nobody ended without a word"};
    }
    if (received.front() == refused) {
        return {std::nullopt, received.substr(1)};
    }
    return {received.substr(1), {}};
}

} // namespace velmux_test
#endif
