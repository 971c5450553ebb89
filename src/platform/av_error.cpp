/*
 * Formats an FFmpeg error code; unknown codes still get a generic text.
 */
#include "platform/av_error.h"

extern "C" {
#include <libavutil/error.h>
}

namespace sr::platform {

std::string avErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace sr::platform
