#include "platform/wav_decoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libswresample/swresample.h>
}

#include "platform/av_error.h"
#include "platform/mpeg_frames.h"

namespace sr::platform {
namespace {

// MPEG decoding from a frame needs the bit reservoir of the frames before it (up to 511 bytes) and
// one frame of filter-bank overlap; we start at least this far back and drop what comes out.
constexpr std::size_t kMpegWarmupFrames = 4;
constexpr std::int64_t kMpegWarmupBytes = 1024;
constexpr std::size_t kMpegMaxWarmupFrames = 64;

// PCM is read in packets of about this many bytes (whole sample frames).
constexpr int kPcmPacketBytes = 4096;

// A damaged stream can change its sample rate or format from one frame to the next, and setting up
// the resampler for a new rate costs far more than converting a frame. After this many set-ups, a
// frame in yet another format is replaced by silence of its length.
constexpr int kMaxResamplerSetups = 64;
constexpr std::size_t kKeptResamplers = 4;

// Codecs whose fixed-size blocks each decode to a fixed number of samples, starting at
// block × samples-per-block: every PCM and ADPCM variant, and GSM 6.10 in its WAV packing.
bool hasIndependentBlocks(AVCodecID id) {
    return (id >= AV_CODEC_ID_PCM_S16LE && id < AV_CODEC_ID_ADPCM_IMA_QT) ||
           (id >= AV_CODEC_ID_ADPCM_IMA_QT && id < AV_CODEC_ID_AMR_NB) || id == AV_CODEC_ID_GSM_MS;
}

bool isPcm(AVCodecID id) { return id >= AV_CODEC_ID_PCM_S16LE && id < AV_CODEC_ID_ADPCM_IMA_QT; }

bool isMpegAudio(AVCodecID id) {
    return id == AV_CODEC_ID_MP1 || id == AV_CODEC_ID_MP2 || id == AV_CODEC_ID_MP3;
}

// The decoders of the codings we play, by FFmpeg's names (a coding may have several decoders; the
// library picks one). Given to FFmpeg as its codec whitelist, so that no other decoder opens.
constexpr const char* kPlayableDecoders =
    "pcm_u8,pcm_s16le,pcm_s24le,pcm_s32le,pcm_f32le,pcm_f64le,pcm_alaw,pcm_mulaw,"
    "adpcm_ima_wav,adpcm_ms,"
    "gsm,gsm_ms,libgsm,libgsm_ms,"
    "mp1,mp1float,mp2,mp2float,mp3,mp3float";

// FFmpeg's reader gets the bytes through our own reads and opens nothing itself.
constexpr int kReaderBufferBytes = 32768;

// Options that keep FFmpeg's reader to WAV, and it and the decoder to the decoders above.
AVDictionary* readerOptions(bool reader) {
    AVDictionary* options = nullptr;
    if (reader) av_dict_set(&options, "format_whitelist", "wav", 0);
    av_dict_set(&options, "codec_whitelist", kPlayableDecoders, 0);
    return options;
}

std::string formatTagText(std::uint16_t tag) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", tag);
    return text;
}

}  // namespace

struct WavDecoder::State {
    enum class Mode { Blocks, Mpeg, FromStart };

    std::string path;  // what the bytes are called in messages
    std::unique_ptr<const ByteSource> source;
    WavLayout layout;
    Mode mode = Mode::FromStart;

    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    AVIOContext* reader = nullptr;  // the demuxer's reads of `source`
    std::int64_t readerPos = 0;

    int samplesPerBlock = 0;  // Blocks
    int packetBytes = 0;      // Blocks
    MpegFrameIndex mpeg;      // Mpeg

    int outRate = 0;
    int outChannels = 0;
    AVChannelLayout outLayout{};
    std::int64_t length = -1;

    // Resamplers by input format, most recently used first: a stream that switches between two
    // rates does not set one up for every frame.
    struct Resampler {
        SwrContext* swr = nullptr;
        int format = -1;
        int rate = 0;
        AVChannelLayout layout{};
        void release() {
            swr_free(&swr);
            av_channel_layout_uninit(&layout);
        }
    };
    std::vector<Resampler> resamplers;
    int resamplerSetups = 0;

    // Read position.
    std::int64_t nextByte = 0;        // Blocks: offset into the data chunk
    std::size_t nextMpegFrame = 0;    // Mpeg
    std::int64_t discard = 0;         // output sample frames still to drop after a seek
    bool inputDone = false;           // no more packets; the decoder has been told
    bool drained = false;             // the decoder has given everything
    std::vector<std::int16_t> pending;  // converted samples not yet handed out
    std::size_t pendingPos = 0;
    std::vector<std::int16_t> converted;
    const std::atomic<bool>* interrupt = nullptr;

    ~State() {
        for (Resampler& r : resamplers) r.release();
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        closeReader();
        av_channel_layout_uninit(&outLayout);
    }

    void closeReader() {
        avformat_close_input(&format);
        if (reader != nullptr) av_freep(&reader->buffer);
        avio_context_free(&reader);
    }

    static int readSource(void* opaque, std::uint8_t* out, int size) {
        State& s = *static_cast<State*>(opaque);
        const std::int64_t left = s.source->size() - s.readerPos;
        if (left <= 0 || size <= 0) return AVERROR_EOF;
        const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(size, left));
        if (!s.source->readAt(s.readerPos, {out, n})) return AVERROR(EIO);
        s.readerPos += static_cast<std::int64_t>(n);
        return static_cast<int>(n);
    }

    static std::int64_t seekSource(void* opaque, std::int64_t offset, int whence) {
        State& s = *static_cast<State*>(opaque);
        const std::int64_t size = s.source->size();
        std::int64_t to = -1;
        switch (whence & ~AVSEEK_FORCE) {
            case AVSEEK_SIZE: return size;
            case SEEK_SET: to = offset; break;
            case SEEK_CUR: to = s.readerPos + offset; break;
            case SEEK_END: to = size + offset; break;
            default: break;
        }
        if (to < 0) return AVERROR(EINVAL);
        s.readerPos = to;
        return to;
    }

    // Output sample frames, dropping what a seek asked to drop.
    void take(const std::int16_t* samples, std::size_t frames) {
        const std::size_t skip = static_cast<std::size_t>(std::min<std::int64_t>(discard, frames));
        discard -= static_cast<std::int64_t>(skip);
        pending.insert(pending.end(), samples + skip * outChannels, samples + frames * outChannels);
    }

    void takeSilence(std::size_t frames) {
        converted.assign(frames * outChannels, 0);
        take(converted.data(), frames);
    }

    // The resampler for `f`'s format: the current one, one kept from before, or a new one while
    // set-ups remain. nullptr when none may be set up: the frame is then passed over.
    Result<SwrContext*> resamplerFor(const AVFrame* f) {
        if (f->sample_rate < kMinSampleRate || f->sample_rate > kMaxSampleRate) return nullptr;
        AVChannelLayout in{};
        if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
            av_channel_layout_default(&in, f->ch_layout.nb_channels);
        } else if (av_channel_layout_copy(&in, &f->ch_layout) < 0) {
            return makeError("out of memory", ErrorKind::Io);
        }
        const auto kept = std::find_if(resamplers.begin(), resamplers.end(), [&](const Resampler& r) {
            return r.format == f->format && r.rate == f->sample_rate && av_channel_layout_compare(&in, &r.layout) == 0;
        });
        if (kept != resamplers.end()) {
            av_channel_layout_uninit(&in);
            std::rotate(resamplers.begin(), kept, kept + 1);  // most recently used first
            return resamplers.front().swr;
        }
        if (resamplerSetups >= kMaxResamplerSetups) {
            av_channel_layout_uninit(&in);
            return nullptr;
        }
        ++resamplerSetups;
        Resampler made;
        made.format = f->format;
        made.rate = f->sample_rate;
        made.layout = in;
        int ret = swr_alloc_set_opts2(&made.swr, &outLayout, AV_SAMPLE_FMT_S16, outRate, &in,
                                      static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
        if (ret >= 0) ret = swr_init(made.swr);
        if (ret < 0) {
            made.release();
            return makeError("cannot convert the samples of " + path + ": " + avErrorText(ret), ErrorKind::Unsupported);
        }
        if (resamplers.size() == kKeptResamplers) {
            resamplers.back().release();
            resamplers.pop_back();
        }
        resamplers.insert(resamplers.begin(), made);
        return made.swr;
    }

    Result<void> convert(const AVFrame* f) {
        if (f->nb_samples <= 0) return {};
        SwrContext* swr = SR_TRY(resamplerFor(f));
        if (swr == nullptr) {
            // Silence keeps what follows in place; a rate no sound has stands for nothing.
            if (f->sample_rate >= kMinSampleRate && f->sample_rate <= kMaxSampleRate) {
                takeSilence(static_cast<std::size_t>(av_rescale(f->nb_samples, outRate, f->sample_rate)));
            }
            return {};
        }
        const int room = swr_get_out_samples(swr, f->nb_samples);
        converted.resize(static_cast<std::size_t>(std::max(room, 0)) * outChannels);
        std::uint8_t* out[1] = {reinterpret_cast<std::uint8_t*>(converted.data())};
        const int n = swr_convert(swr, out, room, const_cast<const std::uint8_t**>(f->extended_data), f->nb_samples);
        if (n < 0) return makeError("cannot convert the samples of " + path + ": " + avErrorText(n), ErrorKind::Unsupported);
        take(converted.data(), static_cast<std::size_t>(n));
        return {};
    }

    // What the resampler still holds when the rate changes (nothing when it only converts).
    void flushResampler() {
        if (resamplers.empty()) return;
        SwrContext* swr = resamplers.front().swr;
        const int room = swr_get_out_samples(swr, 0);
        if (room <= 0) return;
        converted.resize(static_cast<std::size_t>(room) * outChannels);
        std::uint8_t* out[1] = {reinterpret_cast<std::uint8_t*>(converted.data())};
        const int n = swr_convert(swr, out, room, nullptr, 0);
        if (n > 0) take(converted.data(), static_cast<std::size_t>(n));
    }

    // Reads up to `size` bytes at `offset` into the packet (fewer where the bytes end); false at
    // the end or on a read error.
    bool readPacketAt(std::int64_t offset, int size) {
        av_packet_unref(packet);
        const std::int64_t got = std::min<std::int64_t>(size, source->size() - offset);
        if (got <= 0 || offset < 0 || av_new_packet(packet, static_cast<int>(got)) < 0) return false;
        return static_cast<bool>(source->readAt(offset, {packet->data, static_cast<std::size_t>(got)}));
    }

    bool nextPacket() {
        switch (mode) {
            case Mode::Blocks: {
                if (nextByte >= layout.dataSize) return false;
                const int size = static_cast<int>(std::min<std::int64_t>(packetBytes, layout.dataSize - nextByte));
                if (!readPacketAt(layout.dataOffset + nextByte, size)) return false;
                nextByte += size;
                return true;
            }
            case Mode::Mpeg: {
                if (nextMpegFrame >= mpeg.frames.size()) return false;
                const MpegFrame& f = mpeg.frames[nextMpegFrame];
                ++nextMpegFrame;
                return readPacketAt(f.offset, f.size);
            }
            case Mode::FromStart:
                for (;;) {
                    av_packet_unref(packet);
                    if (av_read_frame(format, packet) < 0) return false;
                    if (packet->stream_index == 0) return true;
                }
        }
        return false;
    }

    // Samples that the blocks of the current packet stand for, to keep later ones in place when the
    // codec refuses the packet.
    std::size_t packetSamples() const {
        if (mode != Mode::Blocks || layout.blockAlign == 0) return 0;
        return static_cast<std::size_t>(packet->size / layout.blockAlign) * static_cast<std::size_t>(samplesPerBlock);
    }

    // Moves decoded samples into `pending` until some are there or the sound has ended.
    Result<void> decodeSome() {
        while (pendingPos >= pending.size() && !drained) {
            if (interrupt != nullptr && interrupt->load(std::memory_order_relaxed)) return {};
            pending.clear();
            pendingPos = 0;
            const int got = avcodec_receive_frame(codec, frame);
            if (got == 0) {
                auto r = convert(frame);
                av_frame_unref(frame);
                if (!r) return r;
                continue;
            }
            if (got == AVERROR_EOF) {
                flushResampler();
                drained = true;
                continue;
            }
            // AVERROR(EAGAIN), or a frame the codec could not decode (passed over): feed it.
            if (inputDone) {
                drained = true;  // the codec wants input after being told there is none
                continue;
            }
            if (!nextPacket()) {
                inputDone = true;
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            const int sent = avcodec_send_packet(codec, packet);
            if (sent < 0 && sent != AVERROR(EAGAIN)) takeSilence(packetSamples());
        }
        return {};
    }

    // (Re)opens the demuxer and the decoder, fresh. Decoding from the start goes through here
    // each time: a flushed decoder need not be in the state of a new one (AC-3's is not), and a
    // decode from the start must give what the first one gave.
    Result<void> openStreams() {
        avcodec_free_context(&codec);
        closeReader();
        const AVInputFormat* wav = av_find_input_format("wav");
        auto* buffer = static_cast<unsigned char*>(av_malloc(kReaderBufferBytes));
        if (buffer != nullptr)
            reader = avio_alloc_context(buffer, kReaderBufferBytes, 0, this, readSource, nullptr, seekSource);
        if (reader == nullptr) av_free(buffer);
        format = reader != nullptr ? avformat_alloc_context() : nullptr;
        if (format == nullptr) return makeError("out of memory", ErrorKind::Io);
        readerPos = 0;
        format->pb = reader;
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        AVDictionary* formatOptions = readerOptions(true);
        // The name only labels FFmpeg's log lines: nothing is opened by it.
        int ret = avformat_open_input(&format, path.c_str(), wav, &formatOptions);
        av_dict_free(&formatOptions);
        if (ret < 0) return makeError("cannot read the WAV file " + path + ": " + avErrorText(ret), ErrorKind::Unsupported);
        if (format->nb_streams < 1 || format->streams[0]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) {
            return makeError(path + " holds no sound stream", ErrorKind::Unsupported);
        }
        const AVCodecParameters* par = format->streams[0]->codecpar;
        const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
        if (decoder == nullptr) {
            return makeError("no decoder for the sound format " + formatTagText(layout.formatTag) + " of " + path,
                             ErrorKind::Unsupported);
        }
        if (av_match_list(decoder->name, kPlayableDecoders, ',') <= 0) {
            return makeError("the sound of " + path + " is coded as " + avcodec_get_name(par->codec_id) +
                                 " (format tag " + formatTagText(layout.formatTag) + "), a sound the player cannot play",
                             ErrorKind::Unsupported);
        }
        codec = avcodec_alloc_context3(decoder);
        if (packet == nullptr) packet = av_packet_alloc();
        if (frame == nullptr) frame = av_frame_alloc();
        if (codec == nullptr || packet == nullptr || frame == nullptr) return makeError("out of memory", ErrorKind::Io);
        ret = avcodec_parameters_to_context(codec, par);
        if (ret >= 0) {
            AVDictionary* codecOptions = readerOptions(false);
            ret = avcodec_open2(codec, decoder, &codecOptions);
            av_dict_free(&codecOptions);
        }
        if (ret < 0) {
            return makeError("cannot decode the sound of " + path + " (" + decoder->name + "): " + avErrorText(ret),
                             ErrorKind::Unsupported);
        }
        return {};
    }

    void restart() {
        avcodec_flush_buffers(codec);
        for (Resampler& r : resamplers) swr_init(r.swr);
        pending.clear();
        pendingPos = 0;
        inputDone = false;
        drained = false;
    }
};

WavDecoder::WavDecoder(std::unique_ptr<State> state) : s_(std::move(state)) {}
WavDecoder::~WavDecoder() = default;

Result<std::unique_ptr<WavDecoder>> WavDecoder::open(const std::string& path) {
    return open(SR_TRY(FileSource::open(path)), path);
}

Result<std::unique_ptr<WavDecoder>> WavDecoder::open(std::unique_ptr<const ByteSource> bytes, const std::string& name) {
    auto s = std::make_unique<State>();
    s->path = name;
    s->source = std::move(bytes);
    s->layout = SR_TRY(readWavLayout(*s->source, name));

    SR_TRY(s->openStreams());
    const AVCodecParameters* par = s->format->streams[0]->codecpar;

    WavLayout& layout = s->layout;
    if (layout.blockAlign == 0) {
        // Left 0 by some writers; what the demuxer derives, or for PCM one sample frame.
        int blockAlign = par->block_align;
        if (blockAlign <= 0 && isPcm(par->codec_id)) {
            blockAlign = av_get_bits_per_sample(par->codec_id) / 8 * std::max<int>(layout.channels, 1);
        }
        layout.blockAlign = static_cast<std::uint16_t>(std::clamp(blockAlign, 0, 0xFFFF));
    }
    int channels = par->ch_layout.nb_channels > 0 ? par->ch_layout.nb_channels : layout.channels;
    s->outRate = par->sample_rate > 0 ? par->sample_rate : static_cast<int>(layout.sampleRate);

    if (isMpegAudio(par->codec_id)) {
        s->mpeg = indexMpegFrames(*s->source, layout.dataOffset, layout.dataSize);
        if (!s->mpeg.frames.empty()) {
            s->mode = State::Mode::Mpeg;
            s->outRate = s->mpeg.sampleRate;  // the frames' own rate is what the decoder gives
            channels = s->mpeg.channels;
            s->length = static_cast<std::int64_t>(s->mpeg.frames.size()) * s->mpeg.samplesPerFrame;
        }
    } else if (hasIndependentBlocks(par->codec_id) && layout.blockAlign > 0) {
        const int perBlock = av_get_audio_frame_duration2(const_cast<AVCodecParameters*>(par), layout.blockAlign);
        if (perBlock > 0) {
            s->mode = State::Mode::Blocks;
            s->samplesPerBlock = perBlock;
            s->packetBytes = isPcm(par->codec_id) ? layout.blockAlign * std::max(1, kPcmPacketBytes / layout.blockAlign)
                                                  : layout.blockAlign;
            const std::int64_t blocks = layout.dataSize / layout.blockAlign;
            const int rest = static_cast<int>(layout.dataSize % layout.blockAlign);
            if (!isPcm(par->codec_id) && layout.factSamples > 0) {
                s->length = layout.factSamples;
            } else {
                s->length = blocks * perBlock;
                if (rest > 0 && !isPcm(par->codec_id)) {
                    s->length += std::max(0, av_get_audio_frame_duration2(const_cast<AVCodecParameters*>(par), rest));
                }
            }
        }
    }
    if (s->mode == State::Mode::FromStart) {
        const AVStream* st = s->format->streams[0];
        if (layout.factSamples > 0) {
            s->length = layout.factSamples;
        } else if (st->duration != AV_NOPTS_VALUE && st->duration > 0) {
            s->length = av_rescale_q(st->duration, st->time_base, AVRational{1, s->outRate});
        }
    }

    if (s->outRate <= 0 || channels <= 0) return makeError(name + " gives no sample rate or channel count");
    if (s->outRate < kMinSampleRate || s->outRate > kMaxSampleRate) {
        return makeError(name + ": a sample rate of " + std::to_string(s->outRate) + " Hz lies outside what sound " +
                             "hardware plays (" + std::to_string(kMinSampleRate) + " to " +
                             std::to_string(kMaxSampleRate) + " Hz)",
                         ErrorKind::Unsupported);
    }
    s->outChannels = std::min(channels, 2);
    av_channel_layout_default(&s->outLayout, s->outChannels);

    std::unique_ptr<WavDecoder> decoder_(new WavDecoder(std::move(s)));
    SR_TRY(decoder_->seek(0));
    return decoder_;
}

void WavDecoder::setInterrupt(const std::atomic<bool>* flag) { s_->interrupt = flag; }

int WavDecoder::sampleRate() const { return s_->outRate; }
int WavDecoder::channels() const { return s_->outChannels; }
std::int64_t WavDecoder::lengthFrames() const { return s_->length; }
const WavLayout& WavDecoder::layout() const { return s_->layout; }

Result<void> WavDecoder::seek(std::int64_t target) {
    State& s = *s_;
    target = std::max<std::int64_t>(target, 0);
    s.restart();
    switch (s.mode) {
        case State::Mode::Blocks: {
            const std::int64_t block = target / s.samplesPerBlock;
            s.nextByte = block * s.layout.blockAlign;
            s.discard = target - block * s.samplesPerBlock;
            break;
        }
        case State::Mode::Mpeg: {
            const std::size_t count = s.mpeg.frames.size();
            const std::size_t k = static_cast<std::size_t>(std::min<std::int64_t>(target / s.mpeg.samplesPerFrame, count));
            std::size_t start = k;
            const std::int64_t anchor = k < count ? s.mpeg.frames[k].offset : s.layout.dataOffset + s.layout.dataSize;
            while (start > 0 && k - start < kMpegMaxWarmupFrames &&
                   (k - start < kMpegWarmupFrames || anchor - s.mpeg.frames[start].offset < kMpegWarmupBytes)) {
                --start;
            }
            s.nextMpegFrame = k < count ? start : count;
            s.discard = target - static_cast<std::int64_t>(start) * s.mpeg.samplesPerFrame;
            break;
        }
        case State::Mode::FromStart:
            SR_TRY(s.openStreams());
            s.discard = target;
            break;
    }
    return {};
}

Result<std::size_t> WavDecoder::read(std::int16_t* out, std::size_t maxFrames) {
    State& s = *s_;
    std::size_t written = 0;
    while (written < maxFrames) {
        if (s.pendingPos >= s.pending.size()) {
            SR_TRY(s.decodeSome());
            if (s.pendingPos >= s.pending.size()) break;  // the end
        }
        const std::size_t available = (s.pending.size() - s.pendingPos) / s.outChannels;
        const std::size_t n = std::min(available, maxFrames - written);
        std::memcpy(out + written * s.outChannels, s.pending.data() + s.pendingPos, n * s.outChannels * sizeof(std::int16_t));
        s.pendingPos += n * s.outChannels;
        written += n;
    }
    return written;
}

}  // namespace sr::platform
