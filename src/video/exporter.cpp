#include "video/exporter.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "container/frame_reader.h"
#include "container/section.h"
#include "container/sound.h"
#include "platform/temp_files.h"
#include "platform/wav_decoder.h"
#include "video/mp4_writer.h"
#include "video/yuv_canvas.h"

namespace sr::video {

namespace {

std::string sectionName(std::int32_t index) { return "section " + std::to_string(index + 1); }

// One section as it goes into the video.
struct PlannedSection {
    std::int32_t index = 0;
    SectionPayload payload;
    std::int32_t first = 0;  // first exported frame, from 0
    std::int32_t last = 0;   // last exported frame, from 0
    std::int32_t period = 0;
    std::int64_t startMs = 0;  // in the video
    std::int32_t width = 0;    // the shown picture's size (frame 0's picture)
    std::int32_t height = 0;
    std::unique_ptr<platform::WavDecoder> sound;

    std::int64_t frames() const { return static_cast<std::int64_t>(last) - first + 1; }
    std::int64_t durationMs() const { return frames() * period; }
    std::int64_t endMs() const { return startMs + durationMs(); }
};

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

// Extracts the section's WAV into the temporary directory and opens it; nullptr (with a warning)
// when the sound cannot be read.
std::unique_ptr<platform::WavDecoder> openSound(const ByteSource& file, const PlannedSection& section,
                                                platform::PrivateTempDirectory& temp, const ExportHooks& hooks,
                                                std::int64_t& problems) {
    auto warn = [&](const std::string& message) {
        ++problems;
        if (hooks.warning) hooks.warning(sectionName(section.index) + ": sound: " + message + "; exported without it");
        return nullptr;
    };
    const std::string path = temp.soundFilePath(section.index);
    // A small file may claim a sound of gigabytes (zlib chunks expand up to about 840:1).
    auto head = readSoundHead(file, section.payload);
    if (!head) return warn(head.error().message);
    if (auto room = temp.checkRoomFor(head->maxWavBytes); !room) return warn(room.error().message);
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return warn("cannot write " + path + ": " + std::strerror(errno));
    temp.add(path);
    bool written = true;
    auto extracted = extractsound(file, section.payload, [&](std::span<const std::uint8_t> bytes) -> Result<void> {
        if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
            written = false;
            return makeError(std::string("cannot write ") + path + ": " + std::strerror(errno), ErrorKind::Io);
        }
        return {};
    });
    written = (std::fclose(out) == 0) && written;
    if (!extracted) return warn(extracted.error().message);
    if (!written) return warn("cannot write " + path);
    auto decoder = platform::WavDecoder::open(path);
    if (!decoder) return warn(decoder.error().message);
    return std::move(*decoder);
}

Result<std::vector<PlannedSection>> planSections(const ByteSource& file, const ContainerInfo& container,
                                                 const BlockAccess& access, const ExportRequest& request) {
    if (request.sections.empty()) return makeError("no section to export");
    std::vector<PlannedSection> plan;
    std::int64_t startMs = 0;
    for (std::int32_t index : request.sections) {
        if (index < 0 || index >= static_cast<std::int32_t>(container.sections.size()))
            return makeError("there is no section " + std::to_string(index + 1));
        PlannedSection s;
        s.index = index;
        auto payload = readSection(file, container.sections[static_cast<std::size_t>(index)].range);
        if (!payload) return makeError(sectionName(index) + ": " + payload.error().message);
        s.payload = std::move(*payload);
        const std::int32_t count = s.payload.header.frameCount;
        s.period = s.payload.header.framePeriod;
        if (s.period > kMaxFramePeriodMs)
            return makeError(sectionName(index) + ": a frame period of " + std::to_string(s.period) +
                             " ms is longer than a recording can sensibly have (at most " +
                             std::to_string(kMaxFramePeriodMs) + " ms, an hour)");
        s.first = 0;
        s.last = count - 1;
        if (request.sections.size() == 1) {
            const std::int64_t last = request.to == 0 ? count : request.to;
            if (request.from < 1 || request.from > count || last > count || last < request.from)
                return makeError(sectionName(index) + " has " + std::to_string(count) + " frames; asked for " +
                                 std::to_string(request.from) + " to " + std::to_string(last));
            s.first = static_cast<std::int32_t>(request.from - 1);
            s.last = static_cast<std::int32_t>(last - 1);
        }
        s.startMs = startMs;
        startMs = s.endMs();
        // Frame 0 gives the picture its size.
        FrameReader reader(file, s.payload, access);
        if (auto started = reader.startAtFrame0(); !started)
            return makeError(sectionName(index) + ": " + started.error().message);
        s.width = reader.frameBitmap().width;
        s.height = reader.frameBitmap().height;
        plan.push_back(std::move(s));
    }
    return plan;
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

// The composing thread: reads every frame of the planned sections, presents it as the player shows
// it at full size and puts it on the canvas; hands each exported frame's YUV picture on.
void composeFrames(const ByteSource& file, const BlockAccess& access, const ExportRequest& request,
                   engine::OverlayPainter& painter, const std::vector<PlannedSection>& plan, CanvasSize canvasSize, const ExportHooks& hooks,
                   ComposedQueue& queue) {
    YuvCanvas canvas(canvasSize.width, canvasSize.height);
    std::vector<std::string> warnings;  // for the next picture handed on
    auto fail = [&](const std::string& message) { queue.finish(makeError(message), std::move(warnings)); };
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const PlannedSection& s = plan[i];
        const std::string where = sectionName(s.index);
        FrameReaderHooks readerHooks;
        readerHooks.blockFailed = [&](const BlockFailure& f) { warnings.push_back(engine::problemText(where, f)); };
        readerHooks.cursorFailed = [&](const CursorFailure& f) { warnings.push_back(engine::problemText(where, f)); };
        canvas.beginPictures(s.width, s.height);
        engine::FullSizePictures pictures(file, s.payload, access, request.overlays, painter, readerHooks);
        for (std::int32_t n = 0; n <= s.last; ++n) {
            if (auto step = pictures.readNext(); !step) return fail(where + ": " + step.error().message);
            if (n < s.first) continue;
            canvas.put(pictures.picture());
            if (hooks.composed) hooks.composed(s.index, n, canvas.rgb());
            auto buffer = queue.take();
            if (!buffer) return;  // the encoder has stopped
            Composed c;
            c.planIndex = i;
            c.at = s.startMs + static_cast<std::int64_t>(n - s.first) * s.period;
            c.picture = std::move(*buffer);
            c.picture.y = canvas.yuv().y;  // copies into the buffer's own storage
            c.picture.u = canvas.yuv().u;
            c.picture.v = canvas.yuv().v;
            c.warnings = std::move(warnings);
            warnings.clear();
            queue.push(std::move(c));
        }
    }
    queue.finish(std::nullopt, std::move(warnings));
}

}  // namespace

std::string chapterTitle(const ContainerInfo& container, std::int32_t section) {
    if (section >= 0 && section < static_cast<std::int32_t>(container.sections.size())) {
        const std::string& name = container.sections[static_cast<std::size_t>(section)].name;
        if (!name.empty()) return name;
    }
    return "Section " + std::to_string(section + 1);
}

Result<ExportSummary> exportVideo(const ByteSource& file, const ContainerInfo& container, const BlockAccess& access,
                                  const ExportRequest& request, engine::OverlayPainter& painter,
                                  const VideoOutput& output, const ExportHooks& hooks) {
    std::vector<PlannedSection> plan = SR_TRY(planSections(file, container, access, request));
    ExportSummary summary;

    std::vector<CanvasSize> sizes;
    for (const auto& s : plan) sizes.push_back({s.width, s.height});
    const CanvasSize canvasSize = canvasFor(sizes);
    summary.width = canvasSize.width;
    summary.height = canvasSize.height;
    summary.durationMs = plan.back().endMs();
    for (const auto& s : plan) summary.frames += s.frames();

    // The sounds, each extracted to a private temporary file and decoded from there.
    std::unique_ptr<platform::PrivateTempDirectory> temp;
    std::optional<AudioSettings> audio;
    for (auto& s : plan) {
        if (!s.payload.hasSound()) continue;
        if (!temp) {
            auto made = platform::PrivateTempDirectory::create();
            if (!made) return makeError("cannot make a temporary directory for the sound: " + made.error().message);
            temp = std::move(*made);
        }
        s.sound = openSound(file, s, *temp, hooks, summary.problems);
        if (!s.sound) continue;
        if (!audio) {
            audio = AudioSettings{};
            const int rate = s.sound->sampleRate();
            audio->sampleRate = aacSupportsRate(rate) ? rate : 48000;
            audio->channels = s.sound->channels();
        }
        audio->channels = std::max(audio->channels, s.sound->channels());
    }
    summary.hasSound = audio.has_value();

    std::vector<Chapter> chapters;
    if (plan.size() > 1) {
        for (const auto& s : plan) chapters.push_back({s.startMs, s.endMs(), chapterTitle(container, s.index)});
    }
    VideoSettings settings;
    settings.width = canvasSize.width;
    settings.height = canvasSize.height;
    settings.framePeriodMs = plan.front().period;
    settings.crf = request.crf;
    settings.preset = request.preset;
    auto writer = SR_TRY(Mp4Writer::open(output, settings, audio, chapters));

    // The painter readies text drawing here, on the thread that owns what it draws with (Qt's
    // application object), before the composing thread draws any.
    bool needText = false;
    for (const auto& s : plan) needText = needText || engine::drawsText(s.payload.header.caption, request.overlays);
    if (needText) SR_TRY(painter.prepareText());

    // The pictures are composed on a thread of their own while this one encodes the ones before.
    ComposedQueue queue(canvasSize.width, canvasSize.height);
    std::thread composer([&] { composeFrames(file, access, request, painter, plan, canvasSize, hooks, queue); });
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
    std::vector<std::int16_t> samples;
    std::optional<SectionSound> sound;
    std::size_t soundOf = plan.size();  // the plan entry `sound` belongs to
    while (auto composed = queue.next()) {
        Composed& c = *composed;
        PlannedSection& s = plan[c.planIndex];
        for (const auto& w : c.warnings) {
            ++summary.problems;
            if (hooks.warning) hooks.warning(w);
        }
        SR_TRY(writer->writeVideo(c.picture, c.at, s.period));
        queue.recycle(std::move(c.picture));
        if (audio) {
            if (soundOf != c.planIndex) {
                sound.reset();
                if (soundOf < plan.size()) plan[soundOf].sound.reset();
                sound.emplace(s.sound.get(), audio->sampleRate, audio->channels);
                soundOf = c.planIndex;
                if (auto started = sound->start(static_cast<std::int64_t>(s.first) * s.period); !started)
                    return makeError(sectionName(s.index) + ": sound: " + started.error().message);
            }
            std::int64_t need = samplesAt(c.at + s.period, audio->sampleRate) - writer->audioFramesWritten();
            while (need > 0) {
                const auto piece = static_cast<std::size_t>(std::min<std::int64_t>(need, kSoundPieceFrames));
                if (auto made = sound->produce(piece, samples); !made)
                    return makeError(sectionName(s.index) + ": sound: " + made.error().message);
                SR_TRY(writer->writeAudio(samples.data(), piece));
                need -= static_cast<std::int64_t>(piece);
            }
        }
        ++progress.framesDone;
        progress.videoMs = c.at + s.period;
        if (hooks.progress) hooks.progress(progress);
    }
    if (auto failed = queue.failure()) return *failed;
    for (const auto& w : queue.lateWarnings()) {
        ++summary.problems;
        if (hooks.warning) hooks.warning(w);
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
