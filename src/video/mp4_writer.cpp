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
#include <map>

#include "platform/av_error.h"

namespace sr::video {

namespace {

Error failure(const std::string& what, int code) {
    return makeError(what + ": " + platform::avErrorText(code), ErrorKind::Io);
}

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
    int fd = -1;
    std::int64_t position = 0;

    static int readPacket(void* opaque, std::uint8_t* buf, int size) {
        auto* io = static_cast<DescriptorIo*>(opaque);
        for (;;) {
            const ssize_t n = ::pread(io->fd, buf, static_cast<std::size_t>(size), io->position);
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
        whence &= ~AVSEEK_FORCE;
        if (whence == AVSEEK_SIZE || whence == SEEK_END) {
            struct stat st {};
            if (::fstat(io->fd, &st) != 0) return AVERROR(errno);
            if (whence == AVSEEK_SIZE) return st.st_size;
            offset += st.st_size;
        } else if (whence == SEEK_CUR) {
            offset += io->position;
        } else if (whence != SEEK_SET) {
            return AVERROR(EINVAL);
        }
        if (offset < 0) return AVERROR(EINVAL);
        io->position = offset;
        return offset;
    }
};

// An AVIOContext over a descriptor; `opaque` of the context is its DescriptorIo.
AVIOContext* descriptorContext(int fd, bool write) {
    constexpr int kBufferSize = 64 * 1024;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kBufferSize));
    if (!buffer) return nullptr;
    auto* io = new DescriptorIo{fd, 0};
    AVIOContext* ctx = avio_alloc_context(buffer, kBufferSize, write ? 1 : 0, io, write ? nullptr : DescriptorIo::readPacket,
                                          write ? DescriptorIo::writePacket : nullptr, DescriptorIo::seek);
    if (!ctx) {
        av_free(buffer);
        delete io;
    }
    return ctx;
}

// Flushes (when writing) and frees a context made by descriptorContext; the descriptor stays open.
int freeDescriptorContext(AVIOContext** ctx) {
    if (!*ctx) return 0;
    int r = 0;
    if ((*ctx)->write_flag) {
        avio_flush(*ctx);
        r = (*ctx)->error;
    }
    delete static_cast<DescriptorIo*>((*ctx)->opaque);
    av_freep(&(*ctx)->buffer);
    avio_context_free(ctx);
    return r;
}

// The muxer opens a second context only to read back what it wrote (the MP4's second pass); it
// gets one on the output's descriptor, whatever name it asks for. Nothing else is opened.
int openOutputAgain(AVFormatContext* format, AVIOContext** pb, const char*, int flags, AVDictionary**) {
    if ((flags & AVIO_FLAG_WRITE) || !format->pb) return AVERROR(EPERM);
    const int fd = static_cast<DescriptorIo*>(format->pb->opaque)->fd;
    *pb = descriptorContext(fd, false);
    return *pb ? 0 : AVERROR(ENOMEM);
}

int closeOutputAgain(AVFormatContext*, AVIOContext* pb) { return freeDescriptorContext(&pb); }

const char* muxerName(VideoContainer c) {
    switch (c) {
        case VideoContainer::Mp4: return "mp4";
        case VideoContainer::Matroska: return "matroska";
        case VideoContainer::QuickTime: return "mov";
    }
    return "mp4";
}

}  // namespace

std::optional<VideoContainer> videoContainerFor(const std::string& fileName) {
    const auto dot = fileName.find_last_of("./");
    if (dot == std::string::npos || fileName[dot] != '.') return std::nullopt;
    std::string ext = fileName.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "mp4") return VideoContainer::Mp4;
    if (ext == "mkv") return VideoContainer::Matroska;
    if (ext == "mov") return VideoContainer::QuickTime;
    return std::nullopt;
}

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
    FramePtr picture;
    std::map<std::int64_t, std::int64_t> durations;  // video pts -> duration, until its packet comes
    std::int64_t lastVideoStart = -1;

    CodecContextPtr audio;
    AVStream* audioStream = nullptr;
    FramePtr sound;
    std::vector<std::int16_t> pending;  // interleaved samples not yet a whole encoder frame
    std::int64_t audioFramesIn = 0;
    std::int64_t audioPts = 0;

    PacketPtr packet{av_packet_alloc()};

    ~State() {
        if (format) {
            freeDescriptorContext(&format->pb);
            avformat_free_context(format);
        }
    }

    Result<void> drain(AVCodecContext* codec, AVStream* stream) {
        for (;;) {
            int r = avcodec_receive_packet(codec, packet.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return {};
            if (r < 0) return failure("cannot encode " + path, r);
            if (codec == video.get()) {
                auto it = durations.find(packet->pts);
                if (it != durations.end()) {
                    packet->duration = it->second;
                    durations.erase(it);
                }
            }
            av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            r = av_interleaved_write_frame(format, packet.get());  // takes the packet's data
            if (r < 0) return failure("cannot write " + path, r);
        }
    }

    Result<void> encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
        int r = avcodec_send_frame(codec, frame);
        if (r < 0 && r != AVERROR_EOF) return failure("cannot encode " + path, r);
        return drain(codec, stream);
    }

    Result<void> encodeSound(std::size_t frames) {
        int r = av_frame_make_writable(sound.get());
        if (r < 0) return failure("cannot encode " + path, r);
        sound->nb_samples = static_cast<int>(frames);
        const int channels = audio->ch_layout.nb_channels;
        for (int c = 0; c < channels; ++c) {
            auto* out = reinterpret_cast<float*>(sound->data[c]);
            for (std::size_t i = 0; i < frames; ++i) out[i] = pending[i * channels + c] / 32768.0f;
        }
        sound->pts = audioPts;
        audioPts += static_cast<std::int64_t>(frames);
        SR_TRY(encode(audio.get(), audioStream, sound.get()));
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(frames * channels));
        return {};
    }
};

Mp4Writer::Mp4Writer(std::unique_ptr<State> state) : s_(std::move(state)) {}
Mp4Writer::~Mp4Writer() = default;

namespace {

void setVideoColours(AVColorSpace& space, AVColorPrimaries& primaries, AVColorTransferCharacteristic& trc,
                     AVColorRange& range) {
    // BT.601 limited range, as the canvas converts.
    space = AVCOL_SPC_SMPTE170M;
    primaries = AVCOL_PRI_SMPTE170M;
    trc = AVCOL_TRC_SMPTE170M;
    range = AVCOL_RANGE_MPEG;
}

// Video: H.264 by libx264, 4:2:0, millisecond timestamps.
Result<void> startLibx264(Mp4Writer::State& s, const VideoSettings& v) {
    const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
    if (!h264) return makeError("this FFmpeg has no libx264 encoder", ErrorKind::Io);
    s.video.reset(avcodec_alloc_context3(h264));
    AVCodecContext* vc = s.video.get();
    vc->width = v.width;
    vc->height = v.height;
    vc->pix_fmt = AV_PIX_FMT_YUV420P;
    vc->time_base = AVRational{1, 1000};
    av_reduce(&vc->framerate.num, &vc->framerate.den, 1000, std::max(1, v.framePeriodMs), 1 << 30);
    // A key frame at least every 10 s, so that players can seek.
    vc->gop_size = std::max(1, 10000 / std::max(1, v.framePeriodMs));
    setVideoColours(vc->colorspace, vc->color_primaries, vc->color_trc, vc->color_range);
    if (s.format->oformat->flags & AVFMT_GLOBALHEADER) vc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(vc->priv_data, "preset", v.preset.c_str(), 0);
    av_opt_set(vc->priv_data, "crf", std::to_string(v.crf).c_str(), 0);
    int r = avcodec_open2(vc, h264, nullptr);
    if (r < 0) return failure("cannot start the H.264 encoder", r);
    s.videoStream = avformat_new_stream(s.format, nullptr);
    if (!s.videoStream) return makeError("out of memory", ErrorKind::Io);
    avcodec_parameters_from_context(s.videoStream->codecpar, vc);
    s.videoStream->time_base = vc->time_base;
    s.videoStream->avg_frame_rate = vc->framerate;
    s.picture.reset(av_frame_alloc());
    s.picture->format = vc->pix_fmt;
    s.picture->width = vc->width;
    s.picture->height = vc->height;
    if ((r = av_frame_get_buffer(s.picture.get(), 0)) < 0) return failure("cannot start the H.264 encoder", r);
    return {};
}

// Video: H.264 packets encoded elsewhere, described by the encoder's configuration.
Result<void> startPacketStream(Mp4Writer::State& s, const VideoSettings& v) {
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
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!aac) return makeError("this FFmpeg has no AAC encoder", ErrorKind::Io);
    s.audio.reset(avcodec_alloc_context3(aac));
    AVCodecContext* ac = s.audio.get();
    ac->sample_fmt = AV_SAMPLE_FMT_FLTP;
    ac->sample_rate = a.sampleRate;
    av_channel_layout_default(&ac->ch_layout, a.channels);
    ac->bit_rate = a.channels == 1 ? 96000 : 160000;
    ac->time_base = AVRational{1, a.sampleRate};
    if (s.format->oformat->flags & AVFMT_GLOBALHEADER) ac->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The fast coder: recorded speech and screen sound gain little from a longer search.
    av_opt_set(ac->priv_data, "aac_coder", "fast", 0);
    int r = avcodec_open2(ac, aac, nullptr);
    if (r < 0) return failure("cannot start the AAC encoder", r);
    s.audioStream = avformat_new_stream(s.format, nullptr);
    if (!s.audioStream) return makeError("out of memory", ErrorKind::Io);
    avcodec_parameters_from_context(s.audioStream->codecpar, ac);
    s.audioStream->time_base = ac->time_base;
    s.sound.reset(av_frame_alloc());
    s.sound->format = ac->sample_fmt;
    s.sound->sample_rate = ac->sample_rate;
    av_channel_layout_copy(&s.sound->ch_layout, &ac->ch_layout);
    s.sound->nb_samples = ac->frame_size;
    if ((r = av_frame_get_buffer(s.sound.get(), 0)) < 0) return failure("cannot start the AAC encoder", r);
    return {};
}

Result<void> addChapters(AVFormatContext* format, const std::vector<Chapter>& chapters) {
    if (chapters.empty()) return {};
    format->chapters = static_cast<AVChapter**>(av_calloc(chapters.size(), sizeof(AVChapter*)));
    if (!format->chapters) return makeError("out of memory", ErrorKind::Io);
    for (const Chapter& c : chapters) {
        auto* chapter = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
        if (!chapter) return makeError("out of memory", ErrorKind::Io);
        chapter->id = static_cast<std::int64_t>(format->nb_chapters) + 1;
        chapter->time_base = AVRational{1, 1000};
        chapter->start = c.startMs;
        chapter->end = c.endMs;
        av_dict_set(&chapter->metadata, "title", c.title.c_str(), 0);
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
    if (!s->packet) return makeError("out of memory", ErrorKind::Io);

    SR_TRY(v.h264Config ? startPacketStream(*s, v) : startLibx264(*s, v));
    if (a) SR_TRY(startAac(*s, *a));
    SR_TRY(addChapters(s->format, chapters));

    s->format->pb = descriptorContext(output.descriptor, true);
    if (!s->format->pb) return makeError("out of memory", ErrorKind::Io);
    s->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    s->format->io_open = openOutputAgain;
    s->format->io_close2 = closeOutputAgain;
    AVDictionary* options = nullptr;
    // The index at the front: the file plays while it downloads.
    if (output.container != VideoContainer::Matroska && output.indexAtFront) av_dict_set(&options, "movflags", "+faststart", 0);
    r = avformat_write_header(s->format, &options);
    av_dict_free(&options);
    if (r < 0) return failure("cannot write " + path, r);
    s->headerWritten = true;
    return std::unique_ptr<Mp4Writer>(new Mp4Writer(std::move(s)));
}

Result<void> Mp4Writer::writeVideo(const Yuv420Image& picture, std::int64_t startMs, std::int64_t durationMs) {
    State& s = *s_;
    if (!s.video) return makeError("this video takes encoded packets, not pictures", ErrorKind::Io);
    if (picture.width != s.video->width || picture.height != s.video->height)
        return makeError("picture size differs from the video's", ErrorKind::Io);
    if (startMs <= s.lastVideoStart) return makeError("video start times must grow", ErrorKind::Io);
    int r = av_frame_make_writable(s.picture.get());
    if (r < 0) return failure("cannot encode " + s.path, r);
    AVFrame* f = s.picture.get();
    const std::size_t w = static_cast<std::size_t>(picture.width), h = static_cast<std::size_t>(picture.height);
    for (std::size_t y = 0; y < h; ++y) std::memcpy(f->data[0] + y * f->linesize[0], picture.y.data() + y * w, w);
    for (std::size_t y = 0; y < h / 2; ++y) {
        std::memcpy(f->data[1] + y * f->linesize[1], picture.u.data() + y * (w / 2), w / 2);
        std::memcpy(f->data[2] + y * f->linesize[2], picture.v.data() + y * (w / 2), w / 2);
    }
    f->pts = startMs;
    s.lastVideoStart = startMs;
    s.durations[startMs] = durationMs;
    return s.encode(s.video.get(), s.videoStream, f);
}

Result<void> Mp4Writer::writeVideoPacket(std::span<const std::uint8_t> packet, std::int64_t startMs,
                                         std::int64_t durationMs, bool keyFrame) {
    State& s = *s_;
    if (s.video) return makeError("this video encodes its own pictures", ErrorKind::Io);
    if (startMs <= s.lastVideoStart) return makeError("video start times must grow", ErrorKind::Io);
    if (packet.empty() || packet.size() > static_cast<std::size_t>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE))
        return makeError("an H.264 packet of " + std::to_string(packet.size()) + " bytes", ErrorKind::Io);
    AVPacket* p = s.packet.get();
    int r = av_new_packet(p, static_cast<int>(packet.size()));
    if (r < 0) return failure("cannot write " + s.path, r);
    std::memcpy(p->data, packet.data(), packet.size());
    p->pts = startMs;
    p->dts = startMs;  // no reordering: each picture is decoded when it is shown
    p->duration = durationMs;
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
    if (!s.audio) return makeError("the video has no sound stream", ErrorKind::Io);
    const auto channels = static_cast<std::size_t>(s.audio->ch_layout.nb_channels);
    s.pending.insert(s.pending.end(), samples, samples + frames * channels);
    s.audioFramesIn += static_cast<std::int64_t>(frames);
    const auto frameSize = static_cast<std::size_t>(s.audio->frame_size);
    while (s.pending.size() >= frameSize * channels) SR_TRY(s.encodeSound(frameSize));
    return {};
}

std::int64_t Mp4Writer::audioFramesWritten() const { return s_->audioFramesIn; }

Result<void> Mp4Writer::finish() {
    State& s = *s_;
    if (s.finished) return {};
    if (s.audio) {
        const auto channels = static_cast<std::size_t>(s.audio->ch_layout.nb_channels);
        if (!s.pending.empty()) SR_TRY(s.encodeSound(s.pending.size() / channels));
        SR_TRY(s.encode(s.audio.get(), s.audioStream, nullptr));
    }
    if (s.video) SR_TRY(s.encode(s.video.get(), s.videoStream, nullptr));
    int r = av_write_trailer(s.format);
    if (r < 0) return failure("cannot write " + s.path, r);
    r = freeDescriptorContext(&s.format->pb);
    if (r < 0) return failure("cannot write " + s.path, r);
    s.finished = true;
    return {};
}

}  // namespace sr::video
