#include "video/exporter.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "engine/frame_composer.h"
#include "engine/section_sound_file.h"
#include "platform/temp_files.h"
#include "platform/wav_decoder.h"
#include "video/mp4_writer.h"
#include "video/yuv_canvas.h"

namespace sr::video {

namespace {

// Sample frames of the video's sound stream up to time ms.
std::int64_t samplesAt(std::int64_t ms, int rate) { return ms * rate / 1000; }

// The sound of a frame is made and written in pieces of at most this many sample frames, so that
// a long frame period costs time, not memory.
constexpr std::size_t kSoundPieceFrames = 16384;

// A section's sound as the video's stream needs it: resampled to the stream's rate, widened to its
// channels, from a given position on; silence once it has ended.
class SectionSound {
public:
    SectionSound(platform::WavDecoder* decoder, int rate, int channels) : decoder_(decoder), rate_(rate), channels_(channels) {}
    ~SectionSound() { swr_free(&swr_); }
    SectionSound(const SectionSound&) = delete;
    SectionSound& operator=(const SectionSound&) = delete;

    Result<void> start(std::int64_t fromMs) {
        if (!decoder_) return {};
        SR_TRY(decoder_->seek(fromMs * decoder_->sampleRate() / 1000));
        const int in = decoder_->channels();
        AVChannelLayout layout;
        av_channel_layout_default(&layout, in);
        int r = swr_alloc_set_opts2(&swr_, &layout, AV_SAMPLE_FMT_S16, rate_, &layout, AV_SAMPLE_FMT_S16,
                                    decoder_->sampleRate(), 0, nullptr);
        av_channel_layout_uninit(&layout);
        if (r < 0 || swr_init(swr_) < 0) return makeError("cannot resample the sound", ErrorKind::Io);
        return {};
    }

    // Exactly `frames` sample frames (interleaved, the stream's channels) into out.
    Result<void> produce(std::size_t frames, std::vector<std::int16_t>& out) {
        out.clear();
        out.reserve(frames * static_cast<std::size_t>(channels_));
        while (out.size() < frames * static_cast<std::size_t>(channels_)) {
            if (readyAt_ >= ready_.size()) SR_TRY(refill(frames - out.size() / static_cast<std::size_t>(channels_)));
            if (readyAt_ >= ready_.size()) {  // the sound has ended: silence
                out.resize(frames * static_cast<std::size_t>(channels_), 0);
                break;
            }
            const std::size_t want = frames * static_cast<std::size_t>(channels_) - out.size();
            const std::size_t take = std::min(want, ready_.size() - readyAt_);
            out.insert(out.end(), ready_.begin() + static_cast<std::ptrdiff_t>(readyAt_),
                       ready_.begin() + static_cast<std::ptrdiff_t>(readyAt_ + take));
            readyAt_ += take;
        }
        return {};
    }

private:
    Result<void> refill(std::size_t wanted) {
        ready_.clear();
        readyAt_ = 0;
        if (!swr_ || ended_) return {};
        const int in = decoder_->channels();
        constexpr std::size_t kChunk = 4096;
        std::vector<std::int16_t> decoded(kChunk * static_cast<std::size_t>(in));
        while (ready_.empty()) {
            std::size_t got = 0;
            if (!sourceDone_) {
                got = SR_TRY(decoder_->read(decoded.data(), std::max<std::size_t>(std::min(wanted, kChunk), 256)));
                if (got == 0) sourceDone_ = true;
            }
            const int room = swr_get_out_samples(swr_, static_cast<int>(got)) + 16;
            std::vector<std::int16_t> resampled(static_cast<std::size_t>(room) * static_cast<std::size_t>(in));
            std::uint8_t* outPlanes[] = {reinterpret_cast<std::uint8_t*>(resampled.data())};
            const std::uint8_t* inPlanes[] = {reinterpret_cast<const std::uint8_t*>(decoded.data())};
            const int made = swr_convert(swr_, outPlanes, room, got ? inPlanes : nullptr, static_cast<int>(got));
            if (made < 0) return makeError("cannot resample the sound", ErrorKind::Io);
            for (int i = 0; i < made; ++i) {
                for (int c = 0; c < channels_; ++c)
                    ready_.push_back(resampled[static_cast<std::size_t>(i * in + std::min(c, in - 1))]);
            }
            if (sourceDone_ && made == 0) {
                ended_ = true;
                break;
            }
        }
        return {};
    }

    platform::WavDecoder* decoder_;
    int rate_;
    int channels_;
    SwrContext* swr_ = nullptr;
    bool sourceDone_ = false;
    bool ended_ = false;
    std::vector<std::int16_t> ready_;
    std::size_t readyAt_ = 0;
};

// Unpacks the section's WAV into the temporary directory and opens it; nullptr (with a warning)
// when the sound cannot be read.
std::unique_ptr<platform::WavDecoder> openSound(const ByteSource& file, const engine::ExportSection& section,
                                                platform::PrivateTempDirectory& temp, const ExportHooks& hooks,
                                                std::int64_t& problems) {
    auto warn = [&](const std::string& message) {
        ++problems;
        if (hooks.warning) hooks.warning(engine::sectionName(section.index) + ": sound: " + message + "; exported without it");
        return nullptr;
    };
    const std::string path = temp.soundFilePath(section.index);
    temp.add(path);
    if (auto failed = engine::writeSectionSound(file, section.payload, path, temp)) return warn(failed->error.message);
    auto decoder = platform::WavDecoder::open(path);
    if (!decoder) return warn(decoder.error().message);
    return std::move(*decoder);
}

// A picture ready for the encoder.
struct Composed {
    std::size_t planIndex = 0;
    std::int64_t at = 0;  // milliseconds into the video
    Yuv420Image picture;
    std::vector<std::string> warnings;  // what went wrong while reading it
};

// Pictures from the composing thread to the encoding one, with a few buffers going round.
class ComposedQueue {
public:
    ComposedQueue(std::int32_t width, std::int32_t height) {
        for (int i = 0; i < kBuffers; ++i) {
            Yuv420Image image;
            image.width = width;
            image.height = height;
            free_.push_back(std::move(image));
        }
    }

    // Composer side. A free buffer to fill; nullopt when the encoder has stopped.
    std::optional<Yuv420Image> take() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return cancelled_ || !free_.empty(); });
        if (cancelled_) return std::nullopt;
        Yuv420Image image = std::move(free_.back());
        free_.pop_back();
        return image;
    }
    void push(Composed composed) {
        std::lock_guard lock(mutex_);
        ready_.push_back(std::move(composed));
        changed_.notify_all();
    }
    void finish(std::optional<Error> failure, std::vector<std::string> lateWarnings) {
        std::lock_guard lock(mutex_);
        done_ = true;
        failure_ = std::move(failure);
        lateWarnings_ = std::move(lateWarnings);
        changed_.notify_all();
    }
    bool cancelled() {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }

    // Encoder side. The next picture; nullopt when the composer has finished (or failed).
    std::optional<Composed> next() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return done_ || !ready_.empty(); });
        if (ready_.empty()) return std::nullopt;
        Composed c = std::move(ready_.front());
        ready_.pop_front();
        return c;
    }
    void recycle(Yuv420Image image) {
        std::lock_guard lock(mutex_);
        free_.push_back(std::move(image));
        changed_.notify_all();
    }
    void cancel() {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        changed_.notify_all();
    }
    std::optional<Error> failure() {
        std::lock_guard lock(mutex_);
        return failure_;
    }
    std::vector<std::string> lateWarnings() {
        std::lock_guard lock(mutex_);
        return lateWarnings_;
    }

private:
    static constexpr int kBuffers = 3;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Composed> ready_;
    std::vector<Yuv420Image> free_;
    bool done_ = false;
    bool cancelled_ = false;
    std::optional<Error> failure_;
    std::vector<std::string> lateWarnings_;
};

// The composing thread: composes every frame of the plan and hands each one's YUV picture on.
void composeFrames(const ByteSource& file, const BlockAccess& access, engine::OverlayPainter& painter,
                   const engine::ExportPlan& plan, const ExportHooks& hooks, ComposedQueue& queue) {
    std::vector<std::string> warnings;  // for the next picture handed on
    engine::FrameComposer composer(file, plan, access, painter,
                                   [&](const std::string& problem) { warnings.push_back(problem); });
    YuvCanvas yuv(plan.canvas.width, plan.canvas.height);
    for (;;) {
        auto composed = composer.next();
        if (!composed) return queue.finish(composed.error(), std::move(warnings));
        if (!*composed) break;
        const engine::ComposedFrame& f = composer.frame();
        yuv.update(composer.canvas());
        if (hooks.composed) hooks.composed(plan.sections[f.section].index, f.frame, composer.canvas().pixels());
        auto buffer = queue.take();
        if (!buffer) return;  // the encoder has stopped
        Composed c;
        c.planIndex = f.section;
        c.at = f.atMs;
        c.picture = std::move(*buffer);
        c.picture.y = yuv.yuv().y;  // copies into the buffer's own storage
        c.picture.u = yuv.yuv().u;
        c.picture.v = yuv.yuv().v;
        c.warnings = std::move(warnings);
        warnings.clear();
        queue.push(std::move(c));
    }
    queue.finish(std::nullopt, std::move(warnings));
}

// The sections' sounds, each unpacked to a private temporary file and decoded from there, and the
// sound stream they make: the first readable sound's rate (where AAC has it) and the most channels.
struct SectionSounds {
    std::unique_ptr<platform::PrivateTempDirectory> temp;
    std::vector<std::unique_ptr<platform::WavDecoder>> decoders;  // one a plan section; null without
    std::optional<AudioSettings> stream;
};

Result<SectionSounds> openSounds(const ByteSource& file, const engine::ExportPlan& plan, const ExportHooks& hooks,
                                 std::int64_t& problems) {
    SectionSounds sounds;
    sounds.decoders.resize(plan.sections.size());
    for (const engine::SoundSegment& segment : plan.sound) {
        if (!segment.hasSound) continue;
        if (!sounds.temp) {
            auto made = platform::PrivateTempDirectory::create();
            if (!made) return makeError("cannot make a temporary directory for the sound: " + made.error().message);
            sounds.temp = std::move(*made);
        }
        auto& decoder = sounds.decoders[segment.section];
        decoder = openSound(file, plan.sections[segment.section], *sounds.temp, hooks, problems);
        if (!decoder) continue;
        if (!sounds.stream) {
            sounds.stream = AudioSettings{};
            const int rate = decoder->sampleRate();
            sounds.stream->sampleRate = aacSupportsRate(rate) ? rate : 48000;
            sounds.stream->channels = decoder->channels();
        }
        sounds.stream->channels = std::max(sounds.stream->channels, decoder->channels());
    }
    return sounds;
}

// The video's sound stream along the plan's segments, written up to each frame's end.
class SoundTrack {
public:
    SoundTrack(const engine::ExportPlan& plan, SectionSounds& sounds, Mp4Writer& writer)
        : plan_(plan), sounds_(sounds), writer_(writer) {}

    // The sound up to `untilMs`, within segment `segment` (segments only grow).
    Result<void> writeUntil(std::size_t segment, std::int64_t untilMs) {
        if (!sounds_.stream) return {};
        const engine::SoundSegment& seg = plan_.sound[segment];
        const std::string where = engine::sectionName(plan_.sections[seg.section].index) + ": sound: ";
        if (segment_ != segment) {
            sound_.reset();
            if (segment_ < plan_.sound.size()) sounds_.decoders[plan_.sound[segment_].section].reset();
            sound_.emplace(sounds_.decoders[seg.section].get(), sounds_.stream->sampleRate, sounds_.stream->channels);
            segment_ = segment;
            if (auto started = sound_->start(seg.soundFromMs); !started) return makeError(where + started.error().message);
        }
        std::int64_t need = samplesAt(untilMs, sounds_.stream->sampleRate) - writer_.audioFramesWritten();
        while (need > 0) {
            const auto piece = static_cast<std::size_t>(std::min<std::int64_t>(need, kSoundPieceFrames));
            if (auto made = sound_->produce(piece, samples_); !made) return makeError(where + made.error().message);
            SR_TRY(writer_.writeAudio(samples_.data(), piece));
            need -= static_cast<std::int64_t>(piece);
        }
        return {};
    }

private:
    const engine::ExportPlan& plan_;
    SectionSounds& sounds_;
    Mp4Writer& writer_;
    std::optional<SectionSound> sound_;
    std::size_t segment_ = SIZE_MAX;  // the segment sound_ plays
    std::vector<std::int16_t> samples_;
};

void warnAll(const std::vector<std::string>& warnings, const ExportHooks& hooks, ExportSummary& summary) {
    for (const auto& w : warnings) {
        ++summary.problems;
        if (hooks.warning) hooks.warning(w);
    }
}

}  // namespace

Result<ExportSummary> exportVideo(const ByteSource& file, const ContainerInfo& container, const BlockAccess& access,
                                  const ExportRequest& request, engine::OverlayPainter& painter,
                                  const VideoOutput& output, const ExportHooks& hooks) {
    const engine::ExportPlan plan = SR_TRY(engine::planExport(file, container, access, request));
    ExportSummary summary;
    summary.width = plan.canvas.width;
    summary.height = plan.canvas.height;
    summary.durationMs = plan.durationMs();
    summary.frames = plan.frames();
    SectionSounds sounds = SR_TRY(openSounds(file, plan, hooks, summary.problems));
    summary.hasSound = sounds.stream.has_value();

    VideoSettings settings;
    settings.width = plan.canvas.width;
    settings.height = plan.canvas.height;
    settings.framePeriodMs = plan.framePeriodMs();
    settings.crf = request.crf;
    settings.preset = request.preset;
    auto writer = SR_TRY(Mp4Writer::open(output, settings, sounds.stream, plan.chapters));

    // The painter readies text drawing here, on the thread that owns what it draws with (Qt's
    // application object), before the composing thread draws any.
    if (plan.drawsText()) SR_TRY(painter.prepareText());

    // The pictures are composed on a thread of their own while this one encodes the ones before.
    ComposedQueue queue(plan.canvas.width, plan.canvas.height);
    std::thread composer([&] { composeFrames(file, access, painter, plan, hooks, queue); });
    struct JoinOnExit {
        std::thread& thread;
        ComposedQueue& queue;
        ~JoinOnExit() {
            queue.cancel();
            thread.join();
        }
    } joinOnExit{composer, queue};

    ExportProgress progress;
    progress.framesTotal = summary.frames;
    progress.totalMs = summary.durationMs;
    SoundTrack track(plan, sounds, *writer);
    while (auto composed = queue.next()) {
        Composed& c = *composed;
        const std::int32_t period = plan.sections[c.planIndex].period;
        warnAll(c.warnings, hooks, summary);
        SR_TRY(writer->writeVideo(c.picture, c.at, period));
        queue.recycle(std::move(c.picture));
        SR_TRY(track.writeUntil(c.planIndex, c.at + period));
        ++progress.framesDone;
        progress.videoMs = c.at + period;
        if (hooks.progress) hooks.progress(progress);
    }
    if (auto failed = queue.failure()) return *failed;
    warnAll(queue.lateWarnings(), hooks, summary);
    SR_TRY(writer->finish());
    return summary;
}

Result<ExportSummary> exportVideo(const ByteSource& file, const ContainerInfo& container, const BlockAccess& access,
                                  const ExportRequest& request, engine::OverlayPainter& painter,
                                  const std::string& outPath, const ExportHooks& hooks) {
    const int fd = ::open(outPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return makeError("cannot write " + outPath + ": " + std::strerror(errno), ErrorKind::Io);
    VideoOutput output{fd, outPath, videoContainerFor(outPath).value_or(VideoContainer::Mp4)};
    auto summary = exportVideo(file, container, access, request, painter, output, hooks);
    ::close(fd);
    if (!summary) ::unlink(outPath.c_str());  // nothing half-made stays under the name
    return summary;
}

}  // namespace sr::video
