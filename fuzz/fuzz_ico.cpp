// The icon loader on whole ICO files (the recorded cursor shapes), and drawing the result.
#include <cstddef>
#include <cstdint>

#include "container/ico_loader.h"
#include "container/ico_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    sr::ByteSpan file(data, size);
    if (auto dir = sr::readIconDirectory(file)) {
        for (const auto& entry : dir->entries) {
            (void)sr::iconEntryDepth(file, entry);
            (void)sr::loadIconImage(file, entry);
        }
    }
    if (auto icon = sr::loadIconForDrawing(file)) {
        sr::Bitmap target(40, 40);
        sr::drawIcon(target, -5, 20, *icon);
    }
    return 0;
}
