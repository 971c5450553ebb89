#pragma once
// The text of an FFmpeg error code, for error messages.

#include <string>

namespace sr::platform {

std::string avErrorText(int code);

}  // namespace sr::platform
