// The BMP loader on whole BMP files.
#include <cstddef>
#include <cstdint>

#include "container/bmp_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    sr::ByteSpan file(data, size);
    (void)sr::readBmpInfo(file);
    (void)sr::loadBmp(file);
    return 0;
}
