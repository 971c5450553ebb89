#include "platform/exit_cleanup.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace sr::platform::exit_cleanup {
namespace {

// Everything the handler reads: a slot holds a pointer into `storage`, or null when free. Files
// and directories have tables of their own, so that one load tells the handler what to do.
// Pointers are published with release stores after the bytes are written, so the handler never
// sees a half-written path; path copies are never overwritten, so a slot read by a handler on
// another thread while the owner unregisters it still points at valid bytes.
std::atomic<const char*> fileSlots[kMaxPaths];
std::atomic<const char*> directorySlots[kMaxDirectories];
char storage[kPathStorage];

static_assert(std::atomic<const char*>::is_always_lock_free,
              "the signal handler needs lock-free atomics");

// The process that registered the paths. A child forked from it (to run another program) inherits
// the handlers and the tables, and must not delete its parent's files when it ends.
std::atomic<pid_t> ownerPid{0};

// A terminal whose settings are put back: its descriptor (-1 for none) and the settings, written
// before the descriptor is published.
std::atomic<int> terminalFd{-1};
termios terminalSettings{};

// The signals that end the process with our cleanup first.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Owner side only (never touched by the handler).
std::mutex registryMutex;
std::size_t storageUsed = 0;
std::map<std::string, const char*>* copies = nullptr;  // path -> its copy in storage, reused

void restoreTerminal() noexcept {
    const int fd = terminalFd.load(std::memory_order_acquire);
    if (fd >= 0) tcsetattr(fd, TCSANOW, &terminalSettings);
}

void onSignal(int sig) {
    restoreTerminal();
    removeRegistered();
    // Installed with SA_RESETHAND | SA_NODEFER: the default action is back and the signal is not
    // blocked, so raising it again ends the process the way the sender meant.
    raise(sig);
}

void onExit() {
    restoreTerminal();
    removeRegistered();
}

void installHandlers() {
    std::atexit(onExit);
    for (int sig : kSignals) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) != 0) continue;
        if (old.sa_handler == SIG_IGN) continue;  // a process started to ignore it keeps doing so
        struct sigaction act {};
        act.sa_handler = onSignal;
        sigemptyset(&act.sa_mask);
        for (int other : kSignals) sigaddset(&act.sa_mask, other);  // one cleanup at a time
        sigdelset(&act.sa_mask, sig);  // the own signal is let through
        act.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigaction(sig, &act, nullptr);
    }
}

const char* copyOf(const std::string& path) {
    if (copies == nullptr) copies = new std::map<std::string, const char*>();
    auto it = copies->find(path);
    if (it != copies->end()) return it->second;
    if (path.size() + 1 > kPathStorage - storageUsed) return nullptr;
    char* copy = storage + storageUsed;
    std::memcpy(copy, path.c_str(), path.size() + 1);
    storageUsed += path.size() + 1;
    copies->emplace(path, copy);
    return copy;
}

void ensureHandlers() {
    static std::once_flag installed;
    std::call_once(installed, installHandlers);
}

}  // namespace

int registerPath(const std::string& path, bool directory) {
    ensureHandlers();

    std::lock_guard lock(registryMutex);
    ownerPid.store(getpid());
    const char* copy = copyOf(path);
    if (copy == nullptr) return -1;
    std::atomic<const char*>* table = directory ? directorySlots : fileSlots;
    const int size = directory ? kMaxDirectories : kMaxPaths;
    for (int i = 0; i < size; ++i) {
        if (table[i].load(std::memory_order_relaxed) == nullptr) {
            table[i].store(copy, std::memory_order_release);
            return directory ? kMaxPaths + i : i;
        }
    }
    return -1;
}

void unregister(int slot) {
    if (slot < 0 || slot >= kMaxPaths + kMaxDirectories) return;
    std::lock_guard lock(registryMutex);
    std::atomic<const char*>& entry = slot < kMaxPaths ? fileSlots[slot] : directorySlots[slot - kMaxPaths];
    entry.store(nullptr, std::memory_order_release);
}

void removeRegistered() noexcept {
    if (getpid() != ownerPid.load()) return;
    for (std::atomic<const char*>& entry : fileSlots) {
        if (const char* path = entry.load(std::memory_order_acquire)) unlink(path);
    }
    for (std::atomic<const char*>& entry : directorySlots) {
        if (const char* path = entry.load(std::memory_order_acquire)) rmdir(path);
    }
}


void restoreTerminalAtExit(int fd, const termios& settings) {
    ensureHandlers();
    terminalFd.store(-1, std::memory_order_release);
    terminalSettings = settings;
    terminalFd.store(fd, std::memory_order_release);
}

void forgetTerminal() { terminalFd.store(-1, std::memory_order_release); }

}  // namespace sr::platform::exit_cleanup
