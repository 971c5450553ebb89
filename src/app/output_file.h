#pragma once
// Every file the command-line tool writes (a WAV, each PNG of `frames`, the exported video) is
// written under a temporary name beside its target and renamed into place only when complete, so
// that a failure or an interruption never leaves a half-written file under the name the user asked
// for, nor replaces an earlier file there.
//
// The temporary file is created with O_CREAT | O_EXCL | O_NOFOLLOW (mode 0666 less the umask):
// it is always a new file of ours, never a name someone planted (a symlink to a victim file in a
// shared directory). Everything is written through the descriptor created then; nothing reopens
// the file by name. It is removed when the object goes away uncommitted, at exit, and when the
// process is ended by SIGINT, SIGTERM, SIGHUP or SIGQUIT. The contents are synced to disk before
// the rename, so that after a crash the target holds either the old file or the whole new one.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/result.h"

namespace sr::cli {

// A file's identity: the same device and inode is the same file, whatever the path's spelling.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of what `path` names (following symlinks); nothing when it does not exist.
std::optional<FileIdentity> identityOf(const std::string& path);

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();  // removes the temporary file unless committed
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the temporary file for `target`: `target` + ".part" + the process id, or another free
    // name beside it when that one exists; the target's name is shortened in it where the whole
    // would be longer than a name may be (NAME_MAX). `temporaryName`, when given, is used instead (a series
    // of outputs in one directory can reuse one name). Refuses a target that exists and is not a
    // regular file (a directory, a FIFO, a device, a socket: never replaced), and the file `input`
    // (the command's own input: a player file never gets overwritten by what is made from it).
    static Result<OutputFile> create(const std::string& target, const std::optional<FileIdentity>& input = {},
                                     const std::string& temporaryName = {});

    int descriptor() const { return fd_; }
    const std::string& target() const { return target_; }
    const std::string& temporaryPath() const { return tempPath_; }

    // Appends at the descriptor's position.
    Result<void> write(std::span<const std::uint8_t> bytes);
    // Syncs, closes and renames the file into place.
    Result<void> commit();

private:
    void discard() noexcept;

    std::string target_;
    std::string tempPath_;
    int fd_ = -1;
    int cleanupSlot_ = -1;
};

}  // namespace sr::cli
