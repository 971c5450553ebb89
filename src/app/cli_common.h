#pragma once
// What the subcommands share: opening a player file and naming its sections.

#include <memory>
#include <string>

#include "app/cli.h"
#include "container/byte_source.h"
#include "container/container.h"

namespace sr::cli {

struct OpenedFile {
    std::unique_ptr<FileSource> source;
    ContainerInfo container;
};

// Opens the file and reads its container. A file that cannot be opened gives "screenreel: PATH:
// reason" on err; one that holds no recording (recognisePlayerFile) "screenreel: PATH is not a
// player file: no recording is appended to it", with the technical reason after it when `explain`.
bool openPlayerFile(const std::string& path, Io& io, OpenedFile& out, bool explain = false);

// Reads the --section option (1-based, default 1) against the file's section count.
bool sectionOption(const std::string* text, const ContainerInfo& container, const std::string& path, Io& io,
                   std::int32_t& index0);

struct ParsedArgs;

// Reads --from A and --to B (frames counted from 1, both included; `to` 0 when absent). On a
// wrong value writes "screenreel COMMAND: ..." to err and answers false (a usage error).
bool frameRangeOptions(const ParsedArgs& args, const std::string& command, Io& io, std::int64_t& from,
                       std::int64_t& to);

void reportError(Io& io, const std::string& path, const std::string& message);

const char* accessModeName(AccessMode mode);

}  // namespace sr::cli
