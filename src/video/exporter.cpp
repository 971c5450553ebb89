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
#include "video/sound_track.h"
#include "video/yuv_canvas.h"

namespace sr::video {

namespace {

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
    SectionSounds sounds = SR_TRY(openSounds(file, plan, hooks.warning, summary.problems));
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
