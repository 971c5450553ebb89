/*
 * Turns a Bitmap into the bytes of a PNG in memory with libpng's simplified API, dropping the top
 * byte of each pixel.
 */
#include <png.h>

#include <cstring>
#include <vector>

#include "app/png_writer.h"

namespace sr::cli {

Result<std::vector<std::uint8_t>> encodePng(const Bitmap& picture) {
    if (picture.empty()) return makeError("empty picture", ErrorKind::Io);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(picture.width) * picture.height * 3);
    std::uint8_t* o = rgb.data();
    for (std::uint32_t p : picture.pixels) {
        *o++ = static_cast<std::uint8_t>(p >> 16);
        *o++ = static_cast<std::uint8_t>(p >> 8);
        *o++ = static_cast<std::uint8_t>(p);
    }
    png_image image;
    // libpng requires this structure to be zeroed before use, its opaque pointer above all.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_RGB;
    image.flags = PNG_IMAGE_FLAG_FAST;
    // The first call measures, the second writes.
    png_alloc_size_t size = 0;
    std::vector<std::uint8_t> png;
    // A row stride of 0 tells libpng that the rows are tightly packed, which holds because the
    // loop above writes three bytes per pixel and no padding.
    bool ok = png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr) != 0;
    if (ok) {
        png.resize(size);
        ok = png_image_write_to_memory(&image, png.data(), &size, 0, rgb.data(), 0, nullptr) != 0;
        png.resize(size);
    }
    if (!ok) {
        std::string why = image.message;
        png_image_free(&image);
        return makeError(why, ErrorKind::Io);
    }
    return png;
}

}  // namespace sr::cli
