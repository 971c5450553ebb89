#pragma once
// Pictures made of a recording's frames for people to look at (the thumbnail, the contact sheet):
// a frame picture as a QImage and back, smooth scaling to fit a box, the "empty picture" test, and
// writing the result as a PNG output file.

#include <cstdint>
#include <optional>
#include <string>

#include <QImage>

#include "app/cli.h"
#include "app/output_file.h"
#include "container/bitmap.h"

namespace sr::cli {

// A copy of the picture as an opaque QImage.
QImage toImage(const Bitmap& picture);
// A copy of the image as an opaque Bitmap.
Bitmap toBitmap(const QImage& image);

// The image scaled smoothly to fit inside width x height, keeping its aspect ratio; never enlarged.
// Each side is at least 1 pixel.
QImage scaledToFit(const QImage& image, std::int32_t width, std::int32_t height);

// The same for a frame picture, which is looked at where it is rather than copied first (a frame
// may be large): equal to scaledToFit(toImage(picture), ...).
QImage scaledToFit(const Bitmap& picture, std::int32_t width, std::int32_t height);

// Whether the picture is one colour throughout: nothing has been drawn into the frame yet.
bool isEmptyPicture(const Bitmap& picture);

// Writes the picture as a PNG file under `target` (through a temporary file renamed into place);
// refuses to write over `input`. Reports failures on err and answers false.
bool writePngOutput(const Bitmap& picture, const std::string& target, const std::optional<FileIdentity>& input,
                    Io& io);

}  // namespace sr::cli
