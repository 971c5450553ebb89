/*
 * Carries pictures between the recording's Bitmap and Qt's QImage. Both hold one 32-bit word per
 * pixel with the colour in the low 24 bits, so the top byte is either ignored or forced to opaque.
 * Shrinking is left to Qt, while PNG output bypasses it and goes through encodePng and OutputFile.
 */
#include "app/cli_picture.h"

#include <algorithm>
#include <cstring>
#include <ostream>

#include "app/cli_common.h"
#include "app/png_writer.h"

namespace sr::cli {

QImage toImage(const Bitmap& picture) {
    QImage image(picture.width, picture.height, QImage::Format_RGB32);
    for (std::int32_t y = 0; y < picture.height; ++y)
        std::memcpy(image.scanLine(y), picture.row(y), static_cast<std::size_t>(picture.width) * 4);
    return image;
}

Bitmap toBitmap(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    Bitmap picture(rgb.width(), rgb.height());
    for (std::int32_t y = 0; y < picture.height; ++y) {
        const auto* line = reinterpret_cast<const std::uint32_t*>(rgb.constScanLine(y));
        std::uint32_t* row = picture.row(y);
        for (std::int32_t x = 0; x < picture.width; ++x) row[x] = line[x] | 0xFF000000u;
    }
    return picture;
}

QImage scaledToFit(const QImage& image, std::int32_t width, std::int32_t height) {
    if (image.width() <= width && image.height() <= height) return image;
    // The scale of the tighter side, rounded to whole pixels (at least one).
    const double scale = std::min(static_cast<double>(width) / image.width(), static_cast<double>(height) / image.height());
    // For 1920 x 1080 in a 256 x 256 box the scale is 256/1920, which gives 256 x 144. A 5000 x 2
    // strip would round to a height of 0, and the clamp lifts it to 1. The box needs sides of at
    // least 1, because std::clamp requires its lower bound not to exceed the upper.
    const int w = std::clamp(static_cast<int>(image.width() * scale + 0.5), 1, width);
    const int h = std::clamp(static_cast<int>(image.height() * scale + 0.5), 1, height);
    return image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage scaledToFit(const Bitmap& picture, std::int32_t width, std::int32_t height) {
    if (picture.width <= width && picture.height <= height) return toImage(picture);  // small: a copy as it is
    // The view borrows the bitmap's pixels and owns nothing, so it must not be returned itself.
    // The size check above ensures that the call below takes its scaling branch.
    const QImage view(reinterpret_cast<const uchar*>(picture.pixels.data()), picture.width, picture.height,
                      static_cast<qsizetype>(picture.width) * 4, QImage::Format_RGB32);
    return scaledToFit(view, width, height);  // a new image: the size changes
}

bool isEmptyPicture(const Bitmap& picture) {
    if (picture.pixels.empty()) return true;
    // The top byte is masked out, so pixels that differ only there still count as one colour.
    const std::uint32_t first = picture.pixels.front() & 0x00FFFFFFu;
    return std::all_of(picture.pixels.begin(), picture.pixels.end(),
                       [first](std::uint32_t p) { return (p & 0x00FFFFFFu) == first; });
}

bool writePngOutput(const Bitmap& picture, const std::string& target, const std::optional<FileIdentity>& input,
                    Io& io) {
    // Encoding comes first, so a picture that cannot be encoded fails before any output file is
    // begun.
    auto png = encodePng(picture);
    if (!png) {
        reportMessage(io, png.error().message);
        return false;
    }
    auto out = OutputFile::create(target, input);
    if (!out) {
        reportMessage(io, out.error().message);
        return false;
    }
    if (auto written = out->write(*png); !written) {
        reportMessage(io, written.error().message);
        return false;
    }
    if (auto committed = out->commit(); !committed) {
        reportMessage(io, committed.error().message);
        return false;
    }
    return true;
}

}  // namespace sr::cli
