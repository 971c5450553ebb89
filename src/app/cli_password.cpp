// The play password of a protected recording: asked on the terminal without echo, or read from
// standard input with --password-stdin. Never taken from the command line, where other users could
// read it.

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <istream>
#include <ostream>

#include "app/cli.h"
#include "app/cli_password.h"
#include "container/password.h"
#include "container/text_encoding.h"

namespace sr::cli {

std::optional<std::string> askPasswordOnTerminal(const std::string& prompt) {
    int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    (void)!::write(fd, prompt.data(), prompt.size());
    termios old{};
    bool restore = ::tcgetattr(fd, &old) == 0;
    if (restore) {
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    std::string line;
    bool gotLine = false;
    char c;
    while (::read(fd, &c, 1) == 1) {
        if (c == '\n') {
            gotLine = true;
            break;
        }
        line += c;
    }
    if (restore) ::tcsetattr(fd, TCSAFLUSH, &old);
    ::close(fd);
    if (!gotLine && line.empty()) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::optional<BlockAccess> blockAccessFor(const ContainerInfo& container, bool passwordFromStdin, Io& io,
                                          const std::string& path) {
    switch (container.accessMode) {
        case AccessMode::Open: return BlockAccess::open();
        case AccessMode::Scrambled: return BlockAccess::scrambled(container.accessNumber);
        case AccessMode::Password: break;
    }
    auto check = [&](const std::string& typed) -> std::optional<BlockAccess> {
        Bytes gbk = utf8ToGbk(typed);
        if (gbk.size() > kMaxPasswordBytes) gbk.resize(kMaxPasswordBytes);
        if (gbk.empty() || passwordDigest(gbk) != container.accessNumber) return std::nullopt;
        return BlockAccess::password(gbk);
    };
    if (passwordFromStdin) {
        std::string line;
        if (!io.in || !std::getline(*io.in, line)) {
            reportPasswordError(io, path, "no password on standard input");
            return std::nullopt;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (auto access = check(line)) return access;
        reportPasswordError(io, path, "wrong password");
        return std::nullopt;
    }
    if (!io.askPassword) {
        reportPasswordError(io, path, "the recording is protected by a play password (use --password-stdin)");
        return std::nullopt;
    }
    // Three tries, as the player gives.
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto typed = io.askPassword("Play password for " + path + ": ");
        if (!typed) {
            reportPasswordError(io, path, "the recording is protected by a play password (no terminal; use --password-stdin)");
            return std::nullopt;
        }
        if (auto access = check(*typed)) return access;
        if (attempt < 2) io.err << "wrong password, try again\n";
    }
    reportPasswordError(io, path, "wrong password");
    return std::nullopt;
}

void reportPasswordError(Io& io, const std::string& path, const std::string& message) {
    io.err << "screenreel: " << path << ": " << message << '\n';
}

}  // namespace sr::cli
