#pragma once
// A player file opened for reading, with its container (trailer, section directory) read: what the
// player, the command-line tool and the tests start from.

#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "container/byte_source.h"
#include "container/container.h"

namespace sr {

// Opens the file's bytes anew: the player reads each section's settings and lists through a
// handle of its own.
using PlayerFileOpener = std::function<Result<std::unique_ptr<ByteSource>>()>;

struct PlayerFile {
    std::string path;
    std::unique_ptr<ByteSource> source;  // the frame stream and the sound read through it
    ContainerInfo container;
    // Where the bytes come from when they are not a file on disk (the browser); empty: the file at
    // `path`.
    PlayerFileOpener reopen;
};

// A new handle on the file's bytes: `reopen`'s, or the file at `path` opened again.
Result<std::unique_ptr<ByteSource>> reopenPlayerFile(const PlayerFile& file);

// Errors of the operating system (ErrorKind::Io) name the path; errors in the file's bytes do not.
Result<PlayerFile> openPlayerFile(const std::string& path);

}  // namespace sr
