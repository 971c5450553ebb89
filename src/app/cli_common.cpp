#include "app/cli_common.h"

#include <cstdint>
#include <ostream>

#include "app/cli_args.h"
#include "container/section.h"

namespace sr::cli {

bool frameRangeOptions(const ParsedArgs& args, const std::string& command, Io& io, std::int64_t& from,
                       std::int64_t& to) {
    from = 1;
    to = 0;
    if (auto text = args.value("--from"); text && !parseInt(*text, 1, INT32_MAX, from)) {
        io.err << "screenreel " << command << ": --from takes a frame number from 1\n";
        return false;
    }
    if (auto text = args.value("--to"); text && !parseInt(*text, 1, INT32_MAX, to)) {
        io.err << "screenreel " << command << ": --to takes a frame number from 1\n";
        return false;
    }
    if (to != 0 && to < from) {
        io.err << "screenreel " << command << ": --to is before --from\n";
        return false;
    }
    return true;
}

void reportError(Io& io, const std::string& path, const std::string& message) {
    io.err << "screenreel: " << path << ": " << message << '\n';
}

bool openPlayerFile(const std::string& path, Io& io, OpenedFile& out, bool explain) {
    auto source = FileSource::open(path);
    if (!source) {
        io.err << "screenreel: " << source.error().message << '\n';
        return false;
    }
    auto container = recognisePlayerFile(**source);
    if (!container) {
        io.err << "screenreel: " << notAPlayerFileText(path);
        if (explain) io.err << " (" << container.error().message << ")";
        io.err << '\n';
        return false;
    }
    out.source = std::move(source.value());
    out.container = std::move(container.value());
    return true;
}

bool sectionOption(const std::string* text, const ContainerInfo& container, const std::string& path, Io& io,
                   std::int32_t& index0) {
    index0 = 0;
    if (!text) return true;
    std::int64_t n = 0;
    if (!parseInt(*text, 1, container.sectionCount, n)) {
        reportError(io, path,
                    "no section " + *text + " (the file has " + std::to_string(container.sectionCount) +
                        (container.sectionCount == 1 ? " section)" : " sections)"));
        return false;
    }
    index0 = static_cast<std::int32_t>(n - 1);
    return true;
}

const char* accessModeName(AccessMode mode) {
    switch (mode) {
        case AccessMode::Open: return "open";
        case AccessMode::Scrambled: return "scrambled";
        case AccessMode::Password: return "play password";
    }
    return "?";
}

}  // namespace sr::cli
