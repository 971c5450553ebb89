/*
 * Opens a recording on disk together with its container, and later hands out further handles on
 * the same bytes.
 */
#include "container/player_file.h"

namespace sr {

Result<PlayerFile> openPlayerFile(const std::string& path) {
    auto source = FileSource::open(path);
    if (!source) return source.error();
    auto container = readContainer(**source);
    if (!container) return container.error();
    // The container is read before the source moves into the result. The empty opener makes
    // reopenPlayerFile fall back to the path.
    return PlayerFile{path, std::move(*source), std::move(*container), {}};
}

Result<std::unique_ptr<ByteSource>> reopenPlayerFile(const PlayerFile& file) {
    if (file.reopen) return file.reopen();
    auto source = FileSource::open(file.path);
    if (!source) return source.error();
    return std::unique_ptr<ByteSource>(std::move(*source));
}

}  // namespace sr
