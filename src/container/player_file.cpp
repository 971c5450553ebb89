#include "container/player_file.h"

namespace sr {

Result<PlayerFile> openPlayerFile(const std::string& path) {
    auto source = FileSource::open(path);
    if (!source) return source.error();
    auto container = readContainer(**source);
    if (!container) return container.error();
    return PlayerFile{path, std::move(*source), std::move(*container)};
}

}  // namespace sr
