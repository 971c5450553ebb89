// The JPEG loader on whole JPEG files.
#include <cstddef>
#include <cstdint>

#include "container/jpeg_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    sr::ByteSpan file(data, size);
    (void)sr::readJpegInfo(file);
    (void)sr::loadJpeg(file);
    return 0;
}
