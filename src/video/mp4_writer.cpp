/*
 * Muxes H.264 video, optional AAC sound and chapters into an MP4, Matroska or QuickTime file on a
 * descriptor that stays the caller's. Opening creates the streams and writes the header; after
 * that pictures go through libx264, or ready H.264 packets come in directly, and finish() drains
 * the encoders and writes the trailer. Sound is encoded here or, once its encoder has been taken,
 * arrives as packets. Video packets can be held in groups, so that the picture encoder may run
 * ahead of the sound. Mp4Writer::State carries the format context, the streams and the waiting
 * packets between the calls.
 */
#include "video/mp4_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <climits>
#include <cstdint>
#include <deque>
#include <map>

#include "base/utf8_text.h"
#include "engine/export_plan.h"
#include "platform/av_error.h"
#include "video/libx264_encoder.h"

namespace sr::video {

namespace {

Error failure(const std::string& what, int code) {
    return makeError(what + ": " + platform::avErrorText(code), ErrorKind::Io);
}

// FFmpeg's free functions take the pointer's address and set it to null; here that is only the
// deleter's own copy.
struct CodecContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

// FFmpeg's I/O on a descriptor, with a position of its own: pwrite and pread, so that the writing
// context and the reading one of the MP4's second pass share the descriptor without sharing a file
// offset.
struct DescriptorIo {
    // Borrowed: neither this struct nor the contexts built on it close the descriptor.
    int fd = -1;
    // Where the next read or write starts, moved on by the bytes transferred and set by seek.
    std::int64_t position = 0;

    // Hands back whatever one pread delivers, which may be less than `size`. The end of the file
    // has to be reported as AVERROR_EOF, not as zero bytes.
    static int readPacket(void* opaque, std::uint8_t* buf, int size) {
        auto* io = static_cast<DescriptorIo*>(opaque);
        for (;;) {
            const ssize_t n = ::pread(io->fd, buf, static_cast<std::size_t>(size), io->position);
            // A signal interrupted the call before it read anything, so the same read is simply
            // tried again.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return AVERROR(errno);
            if (n == 0) return AVERROR_EOF;
            io->position += n;
            return static_cast<int>(n);
        }
    }

    static int writePacket(void* opaque, std::uint8_t* buf, int size) {
        auto* io = static_cast<DescriptorIo*>(opaque);
        int done = 0;
        // pwrite may take only part of the buffer: if 40000 of 65536 bytes go out, the next round
        // writes the other 25536 from buf + 40000, at the position moved on by as much.
        while (done < size) {
            const ssize_t n = ::pwrite(io->fd, buf + done, static_cast<std::size_t>(size - done), io->position);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return AVERROR(errno);
            io->position += n;
            done += static_cast<int>(n);
        }
        return size;
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto* io = static_cast<DescriptorIo*>(opaque);
        // FFmpeg may add this flag to whence as a hint; it is masked out so that the comparisons
        // below match.
        whence &= ~AVSEEK_FORCE;
        if (whence == AVSEEK_SIZE || whence == SEEK_END) {
            struct stat st {};
            if (::fstat(io->fd, &st) != 0) return AVERROR(errno);
            // Only a question about the size: the position stays where it is.
            if (whence == AVSEEK_SIZE) return st.st_size;
            // The end plus a usually negative offset: -8 in a file of 100 bytes leads to 92.
            offset += st.st_size;
        } else if (whence == SEEK_CUR) {
            offset += io->position;
        } else if (whence != SEEK_SET) {
            return AVERROR(EINVAL);
        }
        // Only a target before the start is refused, and position is then unchanged. A target past
        // the end is accepted, as lseek does.
        if (offset < 0) return AVERROR(EINVAL);
        io->position = offset;
        return offset;
    }
};

// An AVIOContext over a descriptor; `opaque` of the context is its DescriptorIo.
AVIOContext* descriptorContext(int fd, bool write) {
    constexpr int kBufferSize = 64 * 1024;
    // The buffer must come from FFmpeg's allocator, because the context may free it and put
    // another in its place.
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kBufferSize));
    if (!buffer) return nullptr;
    auto* io = new DescriptorIo{fd, 0};
    // Just the callback for the wanted direction is set, so a reading context has no way to write
    // to the output.
    AVIOContext* ctx = avio_alloc_context(buffer, kBufferSize, write ? 1 : 0, io, write ? nullptr : DescriptorIo::readPacket,
                                          write ? DescriptorIo::writePacket : nullptr, DescriptorIo::seek);
    // Without a context nobody has taken over the buffer and the DescriptorIo, so both are
    // released here.
    if (!ctx) {
        av_free(buffer);
        delete io;
    }
    return ctx;
}

// Flushes (when writing) and frees a context made by descriptorContext; the descriptor stays open.
int freeDescriptorContext(AVIOContext** ctx) {
    // Null is accepted because finish() frees the writing context and State's destructor comes
    // here again afterwards.
    if (!*ctx) return 0;
    int r = 0;
    if ((*ctx)->write_flag) {
        // Bytes still in the buffer reach the descriptor only now, so the error is read after the
        // flush, and before the context that holds it goes.
        avio_flush(*ctx);
        r = (*ctx)->error;
    }
    delete static_cast<DescriptorIo*>((*ctx)->opaque);
    // avio_context_free leaves the buffer alone. It is freed through the context, since it need
    // not be the one allocated at the start.
    av_freep(&(*ctx)->buffer);
    avio_context_free(ctx);
    return r;
}

// The muxer opens a second context only to read back what it wrote (the MP4's second pass); it
// gets one on the output's descriptor, whatever name it asks for. Nothing else is opened.
int openOutputAgain(AVFormatContext* format, AVIOContext** pb, const char*, int flags, AVDictionary**) {
    if ((flags & AVIO_FLAG_WRITE) || !format->pb) return AVERROR(EPERM);
    // The cast relies on open() having made format->pb with descriptorContext. The new context
    // starts at position 0 and keeps its own position, so reading does not move the writer.
    const int fd = static_cast<DescriptorIo*>(format->pb->opaque)->fd;
    *pb = descriptorContext(fd, false);
    return *pb ? 0 : AVERROR(ENOMEM);
}

// Ends just the reading context; the writer's context and the descriptor go on being used.
int closeOutputAgain(AVFormatContext*, AVIOContext* pb) { return freeDescriptorContext(&pb); }

const char* muxerName(VideoContainer c) {
    // There is no default case, so a compiler can warn when a container is added without a muxer
    // name; the last return covers values outside the enumeration.
    switch (c) {
        case VideoContainer::Mp4: return "mp4";
        case VideoContainer::Matroska: return "matroska";
        case VideoContainer::QuickTime: return "mov";
    }
    return "mp4";
}

}  // namespace

// libx264 as every export opens it (libx264_encoder.h).
void setVideoColours(AVColorSpace& space, AVColorPrimaries& primaries, AVColorTransferCharacteristic& trc,
                     AVColorRange& range) {
    // These tags only describe the pixels and convert nothing. The planes given to the encoder
    // must already be BT.601 with luma from 16 to 235, or players show wrong colours.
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
    // Ticks are milliseconds, so writeVideo can use a picture's start time as its pts unchanged.
    vc->time_base = AVRational{1, 1000};
    // The rate is the inverse of the period, reduced: 66 ms gives 1000/66, stored as 500/33. It is
    // nominal, as the pictures carry their own times.
    av_reduce(&vc->framerate.num, &vc->framerate.den, 1000, std::max(1, v.framePeriodMs), 1 << 30);
    vc->gop_size = engine::videoKeyFrameInterval(v.framePeriodMs);
    setVideoColours(vc->colorspace, vc->color_primaries, vc->color_trc, vc->color_range);
    if (globalHeader) vc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Private options have to be set before avcodec_open2, which is when libx264 is configured
    // from them.
    av_opt_set(vc->priv_data, "preset", v.preset.c_str(), 0);
    av_opt_set(vc->priv_data, "crf", std::to_string(v.crf).c_str(), 0);
    if (const int r = avcodec_open2(vc, h264, nullptr); r < 0) {
        avcodec_free_context(&vc);
        return makeError("cannot start the H.264 encoder: " + platform::avErrorText(r), ErrorKind::Io);
    }
    return vc;
}

// The AAC encoder (aac_encoder.h).
AudioPackets::~AudioPackets() { clear(); }

AudioPackets::AudioPackets(AudioPackets&& other) noexcept : packets_(std::move(other.packets_)) { other.packets_.clear(); }

// Frees the packets held so far before taking the others. The self check matters, because clear()
// would otherwise free the very packets about to be moved.
AudioPackets& AudioPackets::operator=(AudioPackets&& other) noexcept {
    if (this != &other) {
        clear();
        packets_ = std::move(other.packets_);
        other.packets_.clear();
    }
    return *this;
}

void AudioPackets::clear() {
    // Frees the packet structs together with any data they still refer to. Packets already muxed
    // are blank by now, but their structs still have to go.
    for (AVPacket*& p : packets_) av_packet_free(&p);
    packets_.clear();
}

// On false the data is still in `packet`, and the caller has to release it, as send() does.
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

    ~State() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
    }
};

AacEncoder::AacEncoder(std::unique_ptr<State> state) : s_(std::move(state)) {}
// Defined here, where State is a complete type, because unique_ptr needs that to delete it.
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
    // From here on an early return destroys `s`, whose destructor frees whatever was allocated.
    if (!s->codec || !s->frame || !s->packet) return makeError("out of memory", ErrorKind::Io);
    AVCodecContext* ac = s->codec;
    ac->sample_fmt = AV_SAMPLE_FMT_FLTP;
    ac->sample_rate = a.sampleRate;
    av_channel_layout_default(&ac->ch_layout, a.channels);
    ac->bit_rate = a.channels == 1 ? 96000 : 160000;
    // Counting in sample frames lets encodeFrame use a running sample count as pts: at 48000 Hz,
    // pts 48000 is one second.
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
    // av_frame_get_buffer sizes the planes from the format, the channel layout and nb_samples, so
    // these come first. No later frame may hold more than frame_size samples.
    f->nb_samples = ac->frame_size;
    if ((r = av_frame_get_buffer(f, 0)) < 0) return failure("cannot start the AAC encoder", r);
    return std::unique_ptr<AacEncoder>(new AacEncoder(std::move(s)));
}

// One frame in does not mean one packet out: the encoder holds some sound back at first, and a
// flush can release several packets. The loop therefore receives until the codec wants more input
// (EAGAIN) or has ended (EOF).
Result<void> AacEncoder::send(bool flush, AudioPackets& out) {
    int r = avcodec_send_frame(s_->codec, flush ? nullptr : s_->frame);
    if (r < 0 && r != AVERROR_EOF) return failure("cannot encode " + s_->name, r);
    for (;;) {
        r = avcodec_receive_packet(s_->codec, s_->packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return {};
        if (r < 0) return failure("cannot encode " + s_->name, r);
        if (!out.add(s_->packet)) {
            // add() failed before moving the data, so it is still here and is dropped.
            av_packet_unref(s_->packet);
            return makeError("out of memory", ErrorKind::Io);
        }
    }
}

// Encodes the next `frames` sample frames of pending_, which must hold at least that many after
// pendingAt_.
Result<void> AacEncoder::encodeFrame(std::size_t frames, AudioPackets& out) {
    AVFrame* f = s_->frame;
    int r = av_frame_make_writable(f);
    if (r < 0) return failure("cannot encode " + s_->name, r);
    f->nb_samples = static_cast<int>(frames);
    const int channels = s_->codec->ch_layout.nb_channels;
    const std::int16_t* in = pending_.data() + pendingAt_;
    for (int c = 0; c < channels; ++c) {
        auto* plane = reinterpret_cast<float*>(f->data[c]);
        // In stereo the input runs L0 R0 L1 R1, so channel 1 reads the values at 1, 3, 5 and so
        // on.
        for (std::size_t i = 0; i < frames; ++i) plane[i] = in[i * channels + c] / 32768.0f;
    }
    f->pts = pts_;
    // Moved on by the frame's real length: with full frames of 1024 the times are 0, 1024, 2048.
    pts_ += static_cast<std::int64_t>(frames);
    // Counted in single values, not sample frames: 1024 stereo frames move it by 2048.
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
    // With stereo and a frame size of 1024, 3000 waiting sample frames give two encoder frames;
    // the other 952 stay for the next write or for finish().
    const auto frameSize = static_cast<std::size_t>(s_->codec->frame_size);
    while (pending_.size() - pendingAt_ >= frameSize * channels) SR_TRY(encodeFrame(frameSize, out));
    return {};
}

Result<void> AacEncoder::finish(AudioPackets& out) {
    if (finished_) return {};
    // Set before anything is encoded, so that write() refuses from here on and a second finish()
    // does nothing.
    finished_ = true;
    const auto channels = static_cast<std::size_t>(s_->codec->ch_layout.nb_channels);
    // The encoder takes a frame shorter than frame_size only as its last, which is why the rest is
    // encoded just here, directly before the flush.
    if (pending_.size() > pendingAt_) SR_TRY(encodeFrame((pending_.size() - pendingAt_) / channels, out));
    return send(true, out);
}

std::optional<VideoContainer> videoContainerFor(const std::string& fileName) {
    // Searching for a dot or a slash keeps a dot in a folder's name from counting: "out.d/clip"
    // stops at the slash and gives nullopt, while "a/clip.MKV" gives Matroska.
    const auto dot = fileName.find_last_of("./");
    if (dot == std::string::npos || fileName[dot] != '.') return std::nullopt;
    std::string ext = fileName.substr(dot + 1);
    // tolower is undefined for negative values other than EOF, which bytes above 127 would be
    // where char is signed.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "mp4") return VideoContainer::Mp4;
    if (ext == "mkv") return VideoContainer::Matroska;
    if (ext == "mov") return VideoContainer::QuickTime;
    return std::nullopt;
}

// AAC names its usual sample rates by an index into a fixed table, so only exact matches count:
// 44100 passes, 44000 does not.
bool aacSupportsRate(int rate) {
    static constexpr int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
    return std::find(std::begin(kRates), std::end(kRates), rate) != std::end(kRates);
}

struct Mp4Writer::State {
    std::string path;
    AVFormatContext* format = nullptr;
    bool headerWritten = false;
    bool finished = false;

    CodecContextPtr video;
    AVStream* videoStream = nullptr;
    FramePtr picture;  // writeVideo's copy of a Yuv420Image
    FramePtr shown;    // a reference to a VideoPicture, with its time
    std::map<std::int64_t, std::int64_t> durations;  // video pts -> duration, until its packet comes
    // Starts below zero so that the first picture may begin at 0.
    std::int64_t lastVideoStart = -1;
    bool holdVideo = false;
    std::deque<std::vector<PacketPtr>> heldVideo;  // a group a picture, oldest first
    // Sum of the packet sizes in heldVideo: drain adds to it and muxHeldVideo subtracts.
    std::size_t heldBytes = 0;

    std::unique_ptr<AacEncoder> audio;  // until taken
    AVStream* audioStream = nullptr;
    // Kept apart from the encoder, because muxAudio still needs it after the encoder has been
    // taken.
    AVRational audioTimeBase{1, 1};
    // Tells a writer whose encoder was handed out from one without sound; `audio` is null in both.
    bool audioTaken = false;
    AudioPackets encodedAudio;

    PacketPtr packet{av_packet_alloc()};

    ~State() {
        if (format) {
            // avformat_free_context does not free a custom I/O context, so that goes first, while
            // `format` can still be reached.
            freeDescriptorContext(&format->pb);
            avformat_free_context(format);
        }
    }

    Result<void> drain(AVCodecContext* codec, AVStream* stream) {
        for (;;) {
            int r = avcodec_receive_packet(codec, packet.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return {};
            if (r < 0) return failure("cannot encode " + path, r);
            // libx264 may give packets back later than their pictures and in another order, so the
            // duration is looked up by pts. It is set before the rescaling, which converts it
            // along with the times.
            auto it = durations.find(packet->pts);
            if (it != durations.end()) {
                packet->duration = it->second;
                durations.erase(it);
            }
            // The muxer may have replaced the stream's time base when the header was written. If
            // it chose 1/16000, for example, 40 ms becomes 640 ticks.
            av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // The newest group takes whatever came out while its picture was encoded. With a
            // delaying encoder that can be an earlier picture's packet, or nothing at all.
            if (holdVideo && !heldVideo.empty()) {
                PacketPtr held{av_packet_alloc()};
                if (!held) return makeError("out of memory", ErrorKind::Io);
                av_packet_move_ref(held.get(), packet.get());
                heldBytes += static_cast<std::size_t>(held->size);
                heldVideo.back().push_back(std::move(held));
                continue;
            }
            r = av_interleaved_write_frame(format, packet.get());  // takes the packet's data
            if (r < 0) return failure("cannot write " + path, r);
        }
    }

    Result<void> muxHeldVideo() {
        if (heldVideo.empty()) return makeError("no pictures wait to be muxed", ErrorKind::Io);
        std::vector<PacketPtr> group = std::move(heldVideo.front());
        heldVideo.pop_front();
        for (PacketPtr& p : group) {
            // The size is taken off before the write, which leaves the packet blank.
            heldBytes -= static_cast<std::size_t>(p->size);
            const int r = av_interleaved_write_frame(format, p.get());  // takes the packet's data
            if (r < 0) return failure("cannot write " + path, r);
        }
        return {};
    }

    // A picture's packets go into a group of their own when they are held.
    Result<void> encodePicture(AVFrame* frame) {
        // The group is made before encoding, so it exists even when the encoder gives no packet
        // yet; callers can then count on one group for each picture.
        if (holdVideo) heldVideo.emplace_back();
        return encode(video.get(), videoStream, frame);
    }

    Result<void> encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
        // A null frame tells the encoder that no more pictures follow, and drain then collects
        // what it held back.
        int r = avcodec_send_frame(codec, frame);
        if (r < 0 && r != AVERROR_EOF) return failure("cannot encode " + path, r);
        return drain(codec, stream);
    }

    // Moves sound packets from the encoder's time base to the stream's and gives them to the
    // muxer. In a stream that counts milliseconds, 1024 ticks at 48000 Hz become 21. `packets`
    // comes back empty on success and on failure.
    Result<void> muxAudio(AudioPackets& packets) {
        for (AVPacket* p : packets.packets()) {
            av_packet_rescale_ts(p, audioTimeBase, audioStream->time_base);
            p->stream_index = audioStream->index;
            const int r = av_interleaved_write_frame(format, p);  // takes the packet's data
            if (r < 0) {
                packets.clear();
                return failure("cannot write " + path, r);
            }
        }
        packets.clear();
        return {};
    }

    // A picture of `width` x `height` from `startMs`: what writeVideo refuses.
    Result<void> checkPicture(std::int32_t width, std::int32_t height, std::int64_t startMs) const {
        // `video` is null when the writer was opened with h264Config, and such a writer has no
        // encoder for pictures.
        if (!video) return makeError("this video takes encoded packets, not pictures", ErrorKind::Io);
        if (width != video->width || height != video->height)
            return makeError("picture size differs from the video's", ErrorKind::Io);
        // Equal times are refused too: `durations` is keyed by start time, so a second picture at
        // 40 ms would replace the first one's duration.
        if (startMs <= lastVideoStart) return makeError("video start times must grow", ErrorKind::Io);
        return {};
    }
};

Mp4Writer::Mp4Writer(std::unique_ptr<State> state) : s_(std::move(state)) {}
Mp4Writer::~Mp4Writer() = default;

namespace {

// Video: H.264 by libx264, 4:2:0, millisecond timestamps.
Result<void> startLibx264(Mp4Writer::State& s, const VideoSettings& v) {
    // The muxer's flags decide where SPS and PPS go, so the format context has to exist before the
    // encoder is opened.
    s.video.reset(SR_TRY(openLibx264(v, (s.format->oformat->flags & AVFMT_GLOBALHEADER) != 0)));
    AVCodecContext* vc = s.video.get();
    s.videoStream = avformat_new_stream(s.format, nullptr);
    if (!s.videoStream) return makeError("out of memory", ErrorKind::Io);
    // Copied after the encoder is open, since its extradata exists only from then on.
    avcodec_parameters_from_context(s.videoStream->codecpar, vc);
    s.videoStream->time_base = vc->time_base;
    s.videoStream->avg_frame_rate = vc->framerate;
    s.picture.reset(av_frame_alloc());
    // Gets no buffer of its own: writeVideo points it at a VideoPicture's memory for the length of
    // one call.
    s.shown.reset(av_frame_alloc());
    if (!s.picture || !s.shown) return makeError("out of memory", ErrorKind::Io);
    s.picture->format = vc->pix_fmt;
    s.picture->width = vc->width;
    s.picture->height = vc->height;
    if (const int r = av_frame_get_buffer(s.picture.get(), 0); r < 0) return failure("cannot start the H.264 encoder", r);
    return {};
}

// Video: H.264 packets encoded elsewhere, described by the encoder's configuration.
Result<void> startPacketStream(Mp4Writer::State& s, const VideoSettings& v) {
    // The caller must have checked that h264Config is set; open() comes here only then.
    const std::vector<std::uint8_t>& config = *v.h264Config;
    if (config.empty()) return makeError("H.264 packets need the encoder's configuration", ErrorKind::Io);
    s.videoStream = avformat_new_stream(s.format, nullptr);
    if (!s.videoStream) return makeError("out of memory", ErrorKind::Io);
    AVCodecParameters* par = s.videoStream->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_H264;
    par->width = v.width;
    par->height = v.height;
    par->format = AV_PIX_FMT_YUV420P;
    setVideoColours(par->color_space, par->color_primaries, par->color_trc, par->color_range);
    // FFmpeg's readers may run a little past the end of the extradata, so it needs zeroed padding.
    // It comes from FFmpeg's allocator because the stream's parameters free it.
    par->extradata = static_cast<std::uint8_t*>(av_mallocz(config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par->extradata) return makeError("out of memory", ErrorKind::Io);
    std::memcpy(par->extradata, config.data(), config.size());
    par->extradata_size = static_cast<int>(config.size());
    s.videoStream->time_base = AVRational{1, 1000};
    av_reduce(&s.videoStream->avg_frame_rate.num, &s.videoStream->avg_frame_rate.den, 1000,
              std::max(1, v.framePeriodMs), 1 << 30);
    return {};
}

// Sound: AAC by FFmpeg's own encoder, from interleaved 16-bit samples.
Result<void> startAac(Mp4Writer::State& s, const AudioSettings& a) {
    s.audio = SR_TRY(AacEncoder::open(a, (s.format->oformat->flags & AVFMT_GLOBALHEADER) != 0, s.path));
    // Borrowed from the encoder, and used only to describe the stream.
    const AVCodecContext* ac = s.audio->context();
    s.audioStream = avformat_new_stream(s.format, nullptr);
    if (!s.audioStream) return makeError("out of memory", ErrorKind::Io);
    avcodec_parameters_from_context(s.audioStream->codecpar, ac);
    s.audioStream->time_base = ac->time_base;
    s.audioTimeBase = ac->time_base;
    return {};
}

Result<void> addChapters(AVFormatContext* format, const std::vector<Chapter>& chapters) {
    if (chapters.empty()) return {};
    // The array and its chapters come from FFmpeg's allocator, as avformat_free_context frees them
    // with the format.
    format->chapters = static_cast<AVChapter**>(av_calloc(chapters.size(), sizeof(AVChapter*)));
    if (!format->chapters) return makeError("out of memory", ErrorKind::Io);
    for (const Chapter& c : chapters) {
        auto* chapter = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
        if (!chapter) return makeError("out of memory", ErrorKind::Io);
        // Ids count from 1, as nb_chapters is still 0 at the first chapter.
        chapter->id = static_cast<std::int64_t>(format->nb_chapters) + 1;
        chapter->time_base = AVRational{1, 1000};
        chapter->start = c.startMs;
        chapter->end = c.endMs;
        // A section's name is the file's text: control characters in it would reach the terminal of
        // whoever lists the video's chapters (ffprobe, mediainfo), escape sequences and all.
        av_dict_set(&chapter->metadata, "title", withoutControls(c.title).c_str(), 0);
        // The count grows only as a finished chapter is stored, so after a failure half way the
        // format frees just the entries that were filled.
        format->chapters[format->nb_chapters++] = chapter;
    }
    return {};
}

}  // namespace

Result<std::unique_ptr<Mp4Writer>> Mp4Writer::open(const VideoOutput& output, const VideoSettings& v,
                                                   const std::optional<AudioSettings>& a,
                                                   const std::vector<Chapter>& chapters) {
    // The encoders' statistics and the decoders' complaints about a damaged sound are not for our
    // users: errors come back as results, and damaged parts are reported by what they concern.
    av_log_set_level(AV_LOG_FATAL);
    auto s = std::make_unique<State>();
    s->path = output.name;
    const std::string& path = output.name;
    // No file name: the muxer is chosen by name and writes only through the context given below.
    int r = avformat_alloc_output_context2(&s->format, nullptr, muxerName(output.container), nullptr);
    if (r < 0 || !s->format) return failure("cannot write " + path, r);
    // State allocates its packet in a member initializer, which cannot report failure, so the
    // result is checked here.
    if (!s->packet) return makeError("out of memory", ErrorKind::Io);

    // A given h264Config selects ready packets, otherwise pictures are encoded. Streams and
    // chapters must be in place before avformat_write_header, which fixes the file's layout.
    SR_TRY(v.h264Config ? startPacketStream(*s, v) : startLibx264(*s, v));
    if (a) SR_TRY(startAac(*s, *a));
    SR_TRY(addChapters(s->format, chapters));

    s->format->pb = descriptorContext(output.descriptor, true);
    if (!s->format->pb) return makeError("out of memory", ErrorKind::Io);
    // Tells libavformat that pb is the caller's, so that it does not close it.
    s->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // With +faststart the MP4 and QuickTime muxers read the file back to move the media data
    // behind the index, and ask for the reading context through these two callbacks.
    s->format->io_open = openOutputAgain;
    s->format->io_close2 = closeOutputAgain;
    AVDictionary* options = nullptr;
    // The index at the front: the file plays while it downloads.
    if (output.container != VideoContainer::Matroska && output.indexAtFront) av_dict_set(&options, "movflags", "+faststart", 0);
    r = avformat_write_header(s->format, &options);
    // avformat_write_header leaves the options it did not use in the dictionary, so it is freed
    // before the result is looked at.
    av_dict_free(&options);
    if (r < 0) return failure("cannot write " + path, r);
    s->headerWritten = true;
    return std::unique_ptr<Mp4Writer>(new Mp4Writer(std::move(s)));
}

Result<void> Mp4Writer::writeVideo(const Yuv420Image& picture, std::int64_t startMs, std::int64_t durationMs) {
    State& s = *s_;
    SR_TRY(s.checkPicture(picture.width, picture.height, startMs));
    // The encoder may still refer to the last picture's buffer; if so, the frame gets a new one
    // before the rows are overwritten.
    int r = av_frame_make_writable(s.picture.get());
    if (r < 0) return failure("cannot encode " + s.path, r);
    AVFrame* f = s.picture.get();
    const std::size_t w = static_cast<std::size_t>(picture.width), h = static_cast<std::size_t>(picture.height);
    // Copied row by row, because FFmpeg pads its rows while the image's are packed: 1366 pixels
    // may lie in rows of 1408 bytes.
    for (std::size_t y = 0; y < h; ++y) std::memcpy(f->data[0] + y * f->linesize[0], picture.y.data() + y * w, w);
    // In 4:2:0 the U and V planes have half the width and height: 640 x 360 for a picture of 1280
    // x 720.
    for (std::size_t y = 0; y < h / 2; ++y) {
        std::memcpy(f->data[1] + y * f->linesize[1], picture.u.data() + y * (w / 2), w / 2);
        std::memcpy(f->data[2] + y * f->linesize[2], picture.v.data() + y * (w / 2), w / 2);
    }
    f->pts = startMs;
    s.lastVideoStart = startMs;
    // Noted before encoding, since the picture's packet may come out within this very call.
    s.durations[startMs] = durationMs;
    return s.encodePicture(f);
}

Result<void> Mp4Writer::writeVideo(const VideoPicture& picture, std::int64_t startMs, std::int64_t durationMs) {
    State& s = *s_;
    SR_TRY(s.checkPicture(picture.width(), picture.height(), startMs));
    // The encoder gets a reference to the picture's memory; libx264 copies what it needs while
    // it is given the picture.
    AVFrame* f = s.shown.get();
    int r = av_frame_ref(f, picture.frame());
    if (r < 0) return failure("cannot encode " + s.path, r);
    // Sets the time on the reference only; the caller's picture keeps its own.
    f->pts = startMs;
    s.lastVideoStart = startMs;
    s.durations[startMs] = durationMs;
    auto encoded = s.encodePicture(f);
    // The reference is dropped whether or not encoding worked. `shown` must be blank before the
    // next av_frame_ref, and a reference left behind would make the picture's makeWritable copy
    // its planes.
    av_frame_unref(f);
    return encoded;
}

Result<void> Mp4Writer::writeVideoPacket(std::span<const std::uint8_t> packet, std::int64_t startMs,
                                         std::int64_t durationMs, bool keyFrame) {
    State& s = *s_;
    // A writer has either its own encoder or ready packets, as open() decided; the two cannot be
    // mixed in one stream.
    if (s.video) return makeError("this video encodes its own pictures", ErrorKind::Io);
    if (startMs <= s.lastVideoStart) return makeError("video start times must grow", ErrorKind::Io);
    // av_new_packet takes an int and adds padding to it, so the limit leaves room for both.
    if (packet.empty() || packet.size() > static_cast<std::size_t>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE))
        return makeError("an H.264 packet of " + std::to_string(packet.size()) + " bytes", ErrorKind::Io);
    AVPacket* p = s.packet.get();
    int r = av_new_packet(p, static_cast<int>(packet.size()));
    if (r < 0) return failure("cannot write " + s.path, r);
    std::memcpy(p->data, packet.data(), packet.size());
    p->pts = startMs;
    p->dts = startMs;  // no reordering: each picture is decoded when it is shown
    p->duration = durationMs;
    // Marks the places where a player can start decoding, which the muxer notes for seeking.
    if (keyFrame) p->flags |= AV_PKT_FLAG_KEY;
    av_packet_rescale_ts(p, AVRational{1, 1000}, s.videoStream->time_base);
    p->stream_index = s.videoStream->index;
    s.lastVideoStart = startMs;
    r = av_interleaved_write_frame(s.format, p);  // takes the packet's data
    if (r < 0) return failure("cannot write " + s.path, r);
    return {};
}

Result<void> Mp4Writer::writeAudio(const std::int16_t* samples, std::size_t frames) {
    State& s = *s_;
    // Checked first, because a taken encoder also leaves `audio` null and the message below would
    // then be wrong.
    if (s.audioTaken) return makeError("the sound is encoded apart from the writer", ErrorKind::Io);
    if (!s.audio) return makeError("the video has no sound stream", ErrorKind::Io);
    SR_TRY(s.audio->write(samples, frames, s.encodedAudio));
    return s.muxAudio(s.encodedAudio);
}

// Answers 0 without sound and also once the encoder has been taken; its own framesWritten goes on
// counting.
std::int64_t Mp4Writer::audioFramesWritten() const { return s_->audio ? s_->audio->framesWritten() : 0; }

// Null when there is no sound or the encoder is already gone. The stream and its time base stay
// here, so writeAudioPackets can mux what the new owner encodes.
std::unique_ptr<AacEncoder> Mp4Writer::takeAudioEncoder() {
    if (!s_->audio) return nullptr;
    s_->audioTaken = true;
    return std::move(s_->audio);
}

Result<void> Mp4Writer::writeAudioPackets(AudioPackets& packets) {
    State& s = *s_;
    if (!s.audioTaken) {
        // Emptied on refusal as well, so the caller gets the container back empty whatever the
        // result.
        packets.clear();
        return makeError(s.audioStream ? "the sound is encoded by the writer" : "the video has no sound stream",
                         ErrorKind::Io);
    }
    return s.muxAudio(packets);
}

// Stays off when ready packets are written, as there is no picture encoder to run ahead.
void Mp4Writer::holdVideoPackets() { s_->holdVideo = s_->video != nullptr; }

Result<void> Mp4Writer::muxHeldVideo() { return s_->muxHeldVideo(); }

// Counts groups, including those for which the encoder has given no packet yet.
std::size_t Mp4Writer::heldVideoPictures() const { return s_->heldVideo.size(); }

std::size_t Mp4Writer::heldVideoBytes() const { return s_->heldBytes; }

Result<void> Mp4Writer::finish() {
    State& s = *s_;
    if (s.finished) return {};
    while (!s.heldVideo.empty()) SR_TRY(s.muxHeldVideo());
    // The flush below belongs to no new picture, so its packets go straight to the muxer and not
    // into a group.
    s.holdVideo = false;
    // Skipped when the encoder was taken: its owner must finish it and pass on the last packets
    // before this call.
    if (s.audio) {
        SR_TRY(s.audio->finish(s.encodedAudio));
        SR_TRY(s.muxAudio(s.encodedAudio));
    }
    if (s.video) SR_TRY(s.encode(s.video.get(), s.videoStream, nullptr));
    // Writes the packets still queued for interleaving and then the index, so both encoders have
    // to be drained by now.
    int r = av_write_trailer(s.format);
    if (r < 0) return failure("cannot write " + s.path, r);
    // The last buffered bytes go out here, so a full disk may show only now. The context pointer
    // becomes null, which keeps the destructor from freeing it again.
    r = freeDescriptorContext(&s.format->pb);
    if (r < 0) return failure("cannot write " + s.path, r);
    s.finished = true;
    return {};
}

VideoPicture::~VideoPicture() { av_frame_free(&frame_); }

VideoPicture::VideoPicture(VideoPicture&& other) noexcept : frame_(other.frame_) { other.frame_ = nullptr; }

VideoPicture& VideoPicture::operator=(VideoPicture&& other) noexcept {
    if (this != &other) {
        av_frame_free(&frame_);
        frame_ = other.frame_;
        // Ownership has moved, and the other object's destructor would otherwise free the same
        // frame.
        other.frame_ = nullptr;
    }
    return *this;
}

Result<VideoPicture> VideoPicture::make(std::int32_t width, std::int32_t height) {
    // Both sides must be even, because a chroma sample covers 2 x 2 pixels: 1366 x 768 passes,
    // 1365 x 768 does not.
    if (width <= 0 || height <= 0 || width % 2 || height % 2)
        return makeError("a picture of " + std::to_string(width) + " x " + std::to_string(height), ErrorKind::Io);
    VideoPicture picture;
    picture.frame_ = av_frame_alloc();
    if (!picture.frame_) return makeError("out of memory", ErrorKind::Io);
    picture.frame_->format = AV_PIX_FMT_YUV420P;
    picture.frame_->width = width;
    picture.frame_->height = height;
    if (const int r = av_frame_get_buffer(picture.frame_, 0); r < 0) return failure("cannot make a picture", r);
    return picture;
}

// An empty picture measures 0 x 0, so checkPicture refuses it before its frame is used.
std::int32_t VideoPicture::width() const { return frame_ ? frame_->width : 0; }
std::int32_t VideoPicture::height() const { return frame_ ? frame_->height : 0; }
// Needs a picture that is not empty. Planes 0, 1 and 2 are Y, U and V.
std::uint8_t* VideoPicture::plane(int p) { return frame_->data[p]; }
const std::uint8_t* VideoPicture::plane(int p) const { return frame_->data[p]; }
std::int32_t VideoPicture::stride(int p) const { return frame_->linesize[p]; }

Result<void> VideoPicture::makeWritable() {
    // If someone else still refers to the memory, FFmpeg copies the planes into a new buffer, so
    // pointers from plane() must be fetched again after this call.
    if (const int r = av_frame_make_writable(frame_); r < 0) return failure("cannot make a picture", r);
    return {};
}

}  // namespace sr::video
