#pragma once
// Writing pictures as PNG files (opaque RGB), for `screenreel frames`.

#include <string>

#include "container/bitmap.h"
#include "container/result.h"

namespace sr::cli {

Result<void> writePng(const std::string& path, const Bitmap& picture);

}  // namespace sr::cli
