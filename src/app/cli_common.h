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

// Opens and reads the container; on failure writes "screenreel: PATH: reason" to err.
bool openPlayerFile(const std::string& path, Io& io, OpenedFile& out);

// Reads the --section option (1-based, default 1) against the file's section count.
bool sectionOption(const std::string* text, const ContainerInfo& container, const std::string& path, Io& io,
                   std::int32_t& index0);

void reportError(Io& io, const std::string& path, const std::string& message);

const char* accessModeName(AccessMode mode);

}  // namespace sr::cli
