// The play password of a protected recording: asked on the terminal without echo, or read from
// standard input with --password-stdin. Never taken from the command line, where other users could
// read it. While a password is held the process writes no core dump, and the buffers that held the
// typed text are overwritten once it has been checked.

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <istream>
#include <ostream>

#include "app/cli.h"
#include "app/cli_common.h"
#include "app/cli_password.h"
#include "container/password.h"
#include "platform/exit_cleanup.h"
#include "platform/process_secrets.h"

namespace sr::cli {

namespace {

// A typed password, overwritten when it goes.
struct Secret {
    std::string text;
    ~Secret() { clearSecret(text.data(), text.size()); }
};

}  // namespace

std::optional<std::string> askPasswordOnTerminal(const std::string& prompt) {
    int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    (void)!::write(fd, prompt.data(), prompt.size());
    termios old{};
    const bool restore = ::tcgetattr(fd, &old) == 0;
    if (restore) {
        // Echo comes back on every way out: here, at exit, and when a signal ends the process.
        platform::exit_cleanup::restoreTerminalAtExit(fd, old);
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    std::string line;
    line.reserve(256);  // no reallocation leaves copies of a password of usual length behind
    bool gotLine = false;
    char c;
    for (;;) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n != 1) break;
        if (c == '\n') {
            gotLine = true;
            break;
        }
        line += c;
    }
    c = 0;
    if (restore) {
        ::tcsetattr(fd, TCSAFLUSH, &old);
        platform::exit_cleanup::forgetTerminal();
    }
    ::close(fd);
    if (!gotLine && line.empty()) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::optional<std::string> typed(std::move(line));
    clearSecret(line.data(), line.capacity());  // a short text stays in the moved-from string's own buffer
    return typed;
}

std::optional<BlockAccess> unlockRecording(const ContainerInfo& container, bool passwordFromStdin, Io& io,
                                           const std::string& path) {
    if (container.accessMode != AccessMode::Password) return blockAccessFor(container, {});
    platform::forbidCoreDumps();
    if (passwordFromStdin) {
        Secret line;
        line.text.reserve(256);
        if (!io.in || !std::getline(*io.in, line.text)) {
            reportError(io, path, "no password on standard input");
            return std::nullopt;
        }
        if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
        if (auto access = checkPlayPassword(line.text, container.accessNumber)) return access;
        reportError(io, path, "wrong password");
        return std::nullopt;
    }
    if (!io.askPassword) {
        reportError(io, path, "the recording is protected by a play password (use --password-stdin)");
        return std::nullopt;
    }
    for (int attempt = 0; attempt < kPasswordTries; ++attempt) {
        auto typed = io.askPassword("Play password for " + path + ": ");
        if (!typed) {
            reportError(io, path, "the recording is protected by a play password (no terminal; use --password-stdin)");
            return std::nullopt;
        }
        auto access = checkPlayPassword(*typed, container.accessNumber);
        clearSecret(typed->data(), typed->size());
        if (access) return access;
        if (attempt + 1 < kPasswordTries) io.err << "wrong password, try again\n";
    }
    reportError(io, path, "wrong password");
    return std::nullopt;
}

}  // namespace sr::cli
