#pragma once
// A player file opened for reading, with its container (trailer, section directory) read: what the
// player, the command-line tool and the tests start from.

#include <memory>
#include <string>

#include "container/byte_source.h"
#include "container/container.h"
#include "container/result.h"

namespace sr {

struct PlayerFile {
    std::string path;
    std::unique_ptr<FileSource> source;  // the frame stream and the sound read through it
    ContainerInfo container;
};

// Errors of the operating system (ErrorKind::Io) name the path; errors in the file's bytes do not.
Result<PlayerFile> openPlayerFile(const std::string& path);

}  // namespace sr
