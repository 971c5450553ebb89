/*
 * Opens libx264 through libavcodec with a fixed pixel format, fixed colours and a millisecond time
 * base, taking size, frame period, preset and crf from the caller's settings. Fields and options
 * are set before avcodec_open2, which reads them. An opened context belongs to the caller; one
 * that fails to open is freed here.
 */
#include "video/libx264_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <string>

#include "platform/av_error.h"
#include "video/mp4_writer.h"

namespace sr::video {

void setVideoColours(AVColorSpace& space, AVColorPrimaries& primaries, AVColorTransferCharacteristic& trc,
                     AVColorRange& range) {
    space = AVCOL_SPC_SMPTE170M;
    primaries = AVCOL_PRI_SMPTE170M;
    trc = AVCOL_TRC_SMPTE170M;
    range = AVCOL_RANGE_MPEG;
}

Result<AVCodecContext*> openLibx264(const VideoSettings& v, bool globalHeader) {
    const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
    if (!h264) return makeError("this FFmpeg has no libx264 encoder", ErrorKind::Io);
    AVCodecContext* vc = avcodec_alloc_context3(h264);
    if (!vc) return makeError("out of memory", ErrorKind::Io);
    vc->width = v.width;
    vc->height = v.height;
    vc->pix_fmt = AV_PIX_FMT_YUV420P;
    vc->time_base = AVRational{1, 1000};
    // A period of 40 ms gives 1000/40, reduced to 25/1; max keeps a period of zero from becoming a
    // zero denominator.
    av_reduce(&vc->framerate.num, &vc->framerate.den, 1000, std::max(1, v.framePeriodMs), 1 << 30);
    // A key frame at least every 10 s, so that players can seek.
    vc->gop_size = std::max(1, 10000 / std::max(1, v.framePeriodMs));
    setVideoColours(vc->colorspace, vc->color_primaries, vc->color_trc, vc->color_range);
    if (globalHeader) vc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(vc->priv_data, "preset", v.preset.c_str(), 0);
    av_opt_set(vc->priv_data, "crf", std::to_string(v.crf).c_str(), 0);
    // Once this succeeds, the context's extradata holds SPS and PPS if a global header was asked
    // for.
    if (const int r = avcodec_open2(vc, h264, nullptr); r < 0) {
        avcodec_free_context(&vc);
        return makeError("cannot start the H.264 encoder: " + platform::avErrorText(r), ErrorKind::Io);
    }
    return vc;
}

}  // namespace sr::video
