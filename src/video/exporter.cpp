#include "video/exporter.h"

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
#include "video/mp4_writer.h"
#include "video/sound_thread.h"
#include "video/sound_track.h"
#include "video/yuv_canvas.h"

namespace sr::video {

namespace {

// A picture in the encoder's memory, and which of the YUV canvas's states it holds.
struct EncoderPicture {
    VideoPicture picture;     // empty until first used
    std::uint64_t copied = 0;  // YuvCanvas::refresh's answer when it was last filled
};

// A picture ready for the encoder.
struct Composed {
    std::size_t planIndex = 0;
    std::int64_t at = 0;  // milliseconds into the video
    EncoderPicture picture;
    std::vector<std::string> warnings;  // what went wrong while reading it
};

// Pictures from the composing thread to the encoding one, with a few buffers going round. Each
// is brought up to date by copying the rows changed since it last went round.
class ComposedQueue {
public:
    ComposedQueue() { free_.resize(kBuffers); }

    // Composer side. A free buffer to fill; nullopt when the encoder has stopped.
    std::optional<EncoderPicture> take() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return cancelled_ || !free_.empty(); });
        if (cancelled_) return std::nullopt;
        EncoderPicture picture = std::move(free_.back());
        free_.pop_back();
        return picture;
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

    // Encoder side. The next picture; nullopt when the composer has finished (or failed).
    std::optional<Composed> next() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return done_ || !ready_.empty(); });
        if (ready_.empty()) return std::nullopt;
        Composed c = std::move(ready_.front());
        ready_.pop_front();
        return c;
    }
    void recycle(EncoderPicture picture) {
        std::lock_guard lock(mutex_);
        free_.push_back(std::move(picture));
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
    std::vector<EncoderPicture> free_;
    bool done_ = false;
    bool cancelled_ = false;
    std::optional<Error> failure_;
    std::vector<std::string> lateWarnings_;
};

// Makes `picture` hold the YUV canvas, copying what changed since it last did.
Result<void> fill(EncoderPicture& picture, const YuvCanvas& yuv) {
    if (picture.picture.empty()) {
        picture.picture = SR_TRY(VideoPicture::make(yuv.yuv().width, yuv.yuv().height));
        picture.copied = 0;
    } else {
        SR_TRY(picture.picture.makeWritable());  // keeps the content
    }
    Yuv420Planes planes;
    for (int p = 0; p < 3; ++p) {
        planes.data[p] = picture.picture.plane(p);
        planes.stride[p] = picture.picture.stride(p);
    }
    picture.copied = yuv.refresh(planes, picture.copied);
    return {};
}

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
        if (auto filled = fill(*buffer, yuv); !filled) return queue.finish(filled.error(), std::move(warnings));
        Composed c;
        c.planIndex = f.section;
        c.at = f.atMs;
        c.picture = std::move(*buffer);
        c.warnings = std::move(warnings);
        warnings.clear();
        queue.push(std::move(c));
    }
    queue.finish(std::nullopt, std::move(warnings));
}

// The export's sound as the sound thread makes it: a piece a frame of the plan (the sound up to
// that frame's end, as the encoding thread once wrote it after each picture), then what the
// encoder holds at the end.
class SoundPieces {
public:
    SoundPieces(const engine::ExportPlan& plan, SectionSounds& sounds, std::unique_ptr<AacEncoder> encoder)
        : encoder_(std::move(encoder)), track_(plan, sounds, *encoder_, packets_) {
        for (std::size_t i = 0; i < plan.sections.size(); ++i) {
            const engine::ExportSection& s = plan.sections[i];
            for (std::int32_t n = s.first; n <= s.last; ++n) frameEnds_.push_back({i, s.frameTimeMs(n) + s.period});
        }
    }
    std::size_t count() const { return frameEnds_.size() + 1; }

    Result<void> make(std::size_t piece, AudioPackets& out) {
        if (piece < frameEnds_.size())
            SR_TRY(track_.writeUntil(frameEnds_[piece].first, frameEnds_[piece].second));
        else
            SR_TRY(encoder_->finish(packets_));
        out = std::move(packets_);
        return {};
    }

private:
    std::unique_ptr<AacEncoder> encoder_;
    AudioPackets packets_;
    SoundTrack track_;
    std::vector<std::pair<std::size_t, std::int64_t>> frameEnds_;  // plan section, end in ms
};

// How far libx264 may encode ahead of the sound: pictures, and bytes of their packets waiting in
// memory (a lossless full-HD picture takes megabytes).
constexpr std::size_t kFramesAheadOfSound = 256;
constexpr std::size_t kBytesAheadOfSound = 64 << 20;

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
    SectionSounds sounds = openSounds(file, plan, hooks.warning, summary.problems);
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
    ComposedQueue queue;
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
    std::optional<SoundPieces> soundPieces;
    std::optional<SoundThread> sound;  // after soundPieces: stops before they go
    if (auto encoder = writer->takeAudioEncoder()) {
        soundPieces.emplace(plan, sounds, std::move(encoder));
        sound.emplace(soundPieces->count(), [&](std::size_t piece, AudioPackets& out) { return soundPieces->make(piece, out); });
        // libx264 goes on with the next pictures while the sound catches up.
        writer->holdVideoPackets();
    }
    // The frames encoded and not yet muxed: each one's end in the video.
    std::deque<std::int64_t> unmuxed;
    // Muxes the oldest of them, its packets and then its sound, as they went into the file when
    // one thread encoded both.
    auto muxOldest = [&]() -> Result<void> {
        if (sound) {
            SR_TRY(writer->muxHeldVideo());
            AudioPackets packets = SR_TRY(sound->next());
            SR_TRY(writer->writeAudioPackets(packets));
        }
        ++progress.framesDone;
        progress.videoMs = unmuxed.front();
        unmuxed.pop_front();
        if (hooks.progress) hooks.progress(progress);
        return {};
    };
    while (auto composed = queue.next()) {
        Composed& c = *composed;
        const std::int32_t period = plan.sections[c.planIndex].period;
        warnAll(c.warnings, hooks, summary);
        SR_TRY(writer->writeVideo(c.picture.picture, c.at, period));
        queue.recycle(std::move(c.picture));
        unmuxed.push_back(c.at + period);
        while (!unmuxed.empty() && (!sound || sound->nextReady() || unmuxed.size() > kFramesAheadOfSound ||
                                    writer->heldVideoBytes() > kBytesAheadOfSound))
            SR_TRY(muxOldest());
    }
    if (auto failed = queue.failure()) return *failed;
    warnAll(queue.lateWarnings(), hooks, summary);
    while (!unmuxed.empty()) SR_TRY(muxOldest());
    if (sound) {
        AudioPackets packets = SR_TRY(sound->next());
        SR_TRY(writer->writeAudioPackets(packets));
    }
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
