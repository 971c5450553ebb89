#pragma once
// libx264 through libavcodec, opened with the settings every export of ours uses: 4:2:0 BT.601
// limited range, millisecond timestamps, a key frame at least every 10 s, the preset and crf asked
// for, and libx264's own choice of threads. Mp4Writer encodes with it; the export benchmark times
// it alone on the same pictures. Defined in mp4_writer.cpp, beside the writer that uses it.

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "base/result.h"

struct AVCodecContext;

namespace sr::video {

struct VideoSettings;

// The colours every H.264 stream of ours declares: BT.601 limited range, as the canvas converts.
void setVideoColours(AVColorSpace& space, AVColorPrimaries& primaries, AVColorTransferCharacteristic& trc,
                     AVColorRange& range);

// An open encoder (freed with avcodec_free_context). `globalHeader` when the container keeps SPS
// and PPS apart from the packets.
Result<AVCodecContext*> openLibx264(const VideoSettings& settings, bool globalHeader);

}  // namespace sr::video
