/*
 * Turns interleaved 16-bit samples into AAC packets through libavcodec. Incoming samples collect
 * in pending_ until a whole encoder frame is there; that frame is converted to planar float,
 * stamped with pts_ and sent, and the packets that come out move into the caller's AudioPackets.
 * An encoder is opened, written to as often as needed and finished once: finishing encodes the
 * short rest, drains the codec and makes later writes fail.
 */
#include "video/aac_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>

#include "platform/av_error.h"
#include "video/mp4_writer.h"

namespace sr::video {

namespace {

Error failure(const std::string& what, int code) {
    return makeError(what + ": " + platform::avErrorText(code), ErrorKind::Io);
}

}  // namespace

AudioPackets::~AudioPackets() { clear(); }

AudioPackets::AudioPackets(AudioPackets&& other) noexcept : packets_(std::move(other.packets_)) { other.packets_.clear(); }

AudioPackets& AudioPackets::operator=(AudioPackets&& other) noexcept {
    if (this != &other) {
        clear();
        packets_ = std::move(other.packets_);
        // A moved-from vector is only promised to be valid, so it is emptied here; a pointer left
        // in both objects would be freed twice.
        other.packets_.clear();
    }
    return *this;
}

void AudioPackets::clear() {
    for (AVPacket*& p : packets_) av_packet_free(&p);
    packets_.clear();
}

bool AudioPackets::add(AVPacket* packet) {
    AVPacket* kept = av_packet_alloc();
    if (!kept) return false;
    av_packet_move_ref(kept, packet);
    packets_.push_back(kept);
    return true;
}

struct AacEncoder::State {
    std::string name;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;

    // The free functions accept null, so this also clears up after an open() that stopped half
    // way.
    ~State() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
    }
};

AacEncoder::AacEncoder(std::unique_ptr<State> state) : s_(std::move(state)) {}
AacEncoder::~AacEncoder() = default;

AVCodecContext* AacEncoder::context() const { return s_->codec; }

Result<std::unique_ptr<AacEncoder>> AacEncoder::open(const AudioSettings& a, bool globalHeader, std::string name) {
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!aac) return makeError("this FFmpeg has no AAC encoder", ErrorKind::Io);
    auto s = std::make_unique<State>();
    s->name = std::move(name);
    s->codec = avcodec_alloc_context3(aac);
    s->frame = av_frame_alloc();
    s->packet = av_packet_alloc();
    if (!s->codec || !s->frame || !s->packet) return makeError("out of memory", ErrorKind::Io);
    AVCodecContext* ac = s->codec;
    // FFmpeg's AAC encoder takes planar float, one plane a channel, which is why encodeFrame has
    // to split the interleaved input.
    ac->sample_fmt = AV_SAMPLE_FMT_FLTP;
    ac->sample_rate = a.sampleRate;
    av_channel_layout_default(&ac->ch_layout, a.channels);
    ac->bit_rate = a.channels == 1 ? 96000 : 160000;
    ac->time_base = AVRational{1, a.sampleRate};
    if (globalHeader) ac->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The fast coder: recorded speech and screen sound gain little from a longer search.
    av_opt_set(ac->priv_data, "aac_coder", "fast", 0);
    int r = avcodec_open2(ac, aac, nullptr);
    if (r < 0) return failure("cannot start the AAC encoder", r);
    AVFrame* f = s->frame;
    f->format = ac->sample_fmt;
    f->sample_rate = ac->sample_rate;
    av_channel_layout_copy(&f->ch_layout, &ac->ch_layout);
    // The codec sets frame_size in avcodec_open2, so the frame's buffer can only be sized after
    // it.
    f->nb_samples = ac->frame_size;
    if ((r = av_frame_get_buffer(f, 0)) < 0) return failure("cannot start the AAC encoder", r);
    return std::unique_ptr<AacEncoder>(new AacEncoder(std::move(s)));
}

Result<void> AacEncoder::send(bool flush, AudioPackets& out) {
    int r = avcodec_send_frame(s_->codec, flush ? nullptr : s_->frame);
    // EOF means the encoder was flushed before; the loop below then collects whatever is left.
    if (r < 0 && r != AVERROR_EOF) return failure("cannot encode " + s_->name, r);
    for (;;) {
        r = avcodec_receive_packet(s_->codec, s_->packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return {};
        if (r < 0) return failure("cannot encode " + s_->name, r);
        if (!out.add(s_->packet)) {
            av_packet_unref(s_->packet);
            return makeError("out of memory", ErrorKind::Io);
        }
    }
}

Result<void> AacEncoder::encodeFrame(std::size_t frames, AudioPackets& out) {
    AVFrame* f = s_->frame;
    // The encoder may still refer to the last frame's buffer; in that case this gives the frame a
    // new one, so the samples under way are not overwritten.
    int r = av_frame_make_writable(f);
    if (r < 0) return failure("cannot encode " + s_->name, r);
    f->nb_samples = static_cast<int>(frames);
    const int channels = s_->codec->ch_layout.nb_channels;
    const std::int16_t* in = pending_.data() + pendingAt_;
    for (int c = 0; c < channels; ++c) {
        auto* plane = reinterpret_cast<float*>(f->data[c]);
        // The divisor maps the 16-bit range to -1.0 up to just under 1.0: -32768 becomes -1.0 and
        // 16384 becomes 0.5.
        for (std::size_t i = 0; i < frames; ++i) plane[i] = in[i * channels + c] / 32768.0f;
    }
    f->pts = pts_;
    pts_ += static_cast<std::int64_t>(frames);
    pendingAt_ += frames * static_cast<std::size_t>(channels);
    return send(false, out);
}

Result<void> AacEncoder::write(const std::int16_t* samples, std::size_t frames, AudioPackets& out) {
    if (finished_) return makeError("the sound is already finished", ErrorKind::Io);
    const auto channels = static_cast<std::size_t>(s_->codec->ch_layout.nb_channels);
    // What is left of the last call moves to the front once, before the new samples go behind it.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pendingAt_));
    pendingAt_ = 0;
    pending_.insert(pending_.end(), samples, samples + frames * channels);
    framesIn_ += static_cast<std::int64_t>(frames);
    // With stereo and a frame size of 1024, 1500 waiting sample frames give one encoder frame and
    // leave 476, which are 952 values in pending_.
    const auto frameSize = static_cast<std::size_t>(s_->codec->frame_size);
    while (pending_.size() - pendingAt_ >= frameSize * channels) SR_TRY(encodeFrame(frameSize, out));
    return {};
}

Result<void> AacEncoder::finish(AudioPackets& out) {
    if (finished_) return {};
    finished_ = true;
    const auto channels = static_cast<std::size_t>(s_->codec->ch_layout.nb_channels);
    // write() leaves less than a whole frame, so one short frame takes the rest: 600 stereo values
    // make 300 sample frames.
    if (pending_.size() > pendingAt_) SR_TRY(encodeFrame((pending_.size() - pendingAt_) / channels, out));
    return send(true, out);
}

}  // namespace sr::video
