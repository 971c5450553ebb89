/*
 * Recognises PNG data by its signature and decodes it into 32-bit ARGB words with libpng's
 * two-step simplified read. The first step yields the size, which is checked, and the second fills
 * a bitmap of that size. One png_image carries the state between the steps and the error text of
 * either.
 */
#include "container/png_decoder.h"

#include <png.h>

#include <bit>
#include <cstring>
#include <string>

namespace sr {

namespace {
constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Frees libpng's state on every path out.
struct PngImage {
    png_image image;
    PngImage() {
        // libpng expects a zeroed structure with its version set before the first call; zeroed, it
        // also gives the destructor nothing to free when reading never began.
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
    }
    ~PngImage() { png_image_free(&image); }
};
}  // namespace

bool isPng(ByteSpan data) { return data.size() >= 8 && std::memcmp(data.data(), kSignature, 8) == 0; }

Result<Bitmap> decodePng(ByteSpan data, std::int32_t maxSide) {
    PngImage png;
    if (!png_image_begin_read_from_memory(&png.image, data.data(), data.size())) {
        return makeError(std::string("PNG image is not readable: ") + png.image.message);
    }
    // With maxSide 256, a picture of 256 x 256 passes and one of 257 x 1 does not. The limit also
    // keeps the signed casts below in range.
    if (png.image.width == 0 || png.image.height == 0 || png.image.width > static_cast<png_uint_32>(maxSide) ||
        png.image.height > static_cast<png_uint_32>(maxSide)) {
        return makeError("PNG image of " + std::to_string(png.image.width) + " x " + std::to_string(png.image.height) +
                             " pixels is larger than " + std::to_string(maxSide) + " on a side",
                         ErrorKind::Unsupported);
    }
    // BGRA bytes are 0xAARRGGBB words on a little-endian host; ARGB bytes are on a big-endian one.
    png.image.format = std::endian::native == std::endian::little ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
    Bitmap out(static_cast<std::int32_t>(png.image.width), static_cast<std::int32_t>(png.image.height), 0);
    // A row stride of 0 means rows packed without gaps. No background colour is passed because the
    // format keeps its alpha.
    if (!png_image_finish_read(&png.image, nullptr, out.pixels.data(), 0, nullptr)) {
        return makeError(std::string("PNG image is damaged: ") + png.image.message);
    }
    return out;
}

}  // namespace sr
