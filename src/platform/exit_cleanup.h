#pragma once
// Paths to remove when the process ends: at a normal exit (atexit) and when it is killed by SIGINT,
// SIGTERM, SIGHUP or SIGQUIT; and a terminal whose settings are put back then (a password prompt
// that turned echo off). The signal handler may only make async-signal-safe calls, so every path is copied,
// when it is registered, into static storage that the handler reads without locks or allocation;
// the handler unlinks the files, removes the directories, and then lets the signal take its
// default action (the process ends with that signal as its status).

#include <termios.h>

#include <string>

namespace sr::platform::exit_cleanup {

// Capacity of the static tables. Paths registered beyond it are still removed by their owners'
// normal teardown, only not by the exit and signal handlers.
inline constexpr int kMaxPaths = 1024;       // files
inline constexpr int kMaxDirectories = 64;
inline constexpr std::size_t kPathStorage = 256 * 1024;  // bytes for all path copies

// Registers a file (directory = false) or an empty-at-the-end directory; installs the handlers on
// first use. Answers a slot number for unregister(), or -1 when the tables are full.
int registerPath(const std::string& path, bool directory);
// Forgets a slot: its path is no longer removed at exit. -1 is accepted and ignored.
void unregister(int slot);

// Removes every registered path: files first, then directories; nothing in a forked child that
// did not register paths of its own. Async-signal-safe; also for a handler of the program's own
// that replaces ours.
void removeRegistered() noexcept;

// Puts `settings` back on terminal `fd` at exit and on the signals above, until forgetTerminal().
// One terminal at a time; a later call replaces an earlier one.
void restoreTerminalAtExit(int fd, const termios& settings);
void forgetTerminal();

}  // namespace sr::platform::exit_cleanup
