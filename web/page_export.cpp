// The page's export: the open recording as an MP4, made in the worker. The C++ decides everything
// the native `screenreel export` decides (the plan: which frames, when, on which canvas, the
// chapters and the sound's timeline; each frame composed on the canvas and converted to YUV as the
// native export converts it), hands each picture to the worker, whose H.264 encoder (the
// browser's) gives back the packets; those, and the sound encoded to AAC by FFmpeg, are muxed by
// the same Mp4Writer as the native export's.
//
// The export has two halves, each planning the same export of the open file: the composer
// (sr_export_start, sr_export_next: the pictures) and the muxer (sr_export_mux_start,
// sr_export_video, sr_export_finish: the sound and the file). They may run in one core, or in the
// cores of two workers, so that the sound's encoding runs beside the pictures' composing.
//
// The MP4 goes either into a file of the core's memory (read out at the end, for a Blob), or, as
// it is written, to the worker (Module.srExportWrite(position, bytes)), which writes it at those
// positions into the file the reader chose; then the index is written at the end, since nothing of
// it can be read back.
//
// Sections and frames are counted from 1 here, as the page counts them.

#include <emscripten.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "base/json_writer.h"
#include "engine/export_plan.h"
#include "engine/frame_composer.h"
#include "page_services.h"
#include "video/mp4_writer.h"
#include "video/sound_track.h"
#include "video/yuv_canvas.h"
#include "web_core.h"
#include "web_painter.h"

// Makes /export-stream: a device whose writes at positions go to the worker's
// Module.srExportWrite(position, bytes) (copied: the bytes are the core's memory).
EM_JS(int, sr_web_export_stream_device, (), {
    if (!Module.srExportDevice) {
        const id = FS.makedev(64, 7);
        FS.registerDevice(id, {
            read: function() { throw new FS.ErrnoError(29); },
            write: function(stream, buffer, offset, length, position) {
                if (typeof Module.srExportWrite !== 'function') throw new FS.ErrnoError(29);
                Module.srExportWrite(position, buffer.slice(offset, offset + length));
                return length;
            },
            llseek: function(stream, offset, whence) { return offset; },
        });
        FS.mkdev('/export-stream', id);
        Module.srExportDevice = true;
    }
    return 1;
});

namespace sr::web {

namespace {

constexpr const char* kMemoryPath = "/export.mp4";
constexpr const char* kStreamPath = "/export-stream";

// The decoder configuration (an avcC record) for the muxer: made from the SPS and PPS a key frame
// carries with it (NAL units after 4-byte lengths), where it carries them; else the encoder's own
// `description`. An encoder's own record may be malformed (Firefox's repeats each parameter set's
// first byte), the parameter sets in the stream are the ones its decoders use.
std::vector<std::uint8_t> h264Config(std::span<const std::uint8_t> description, std::span<const std::uint8_t> keyFrame) {
    std::span<const std::uint8_t> sps, pps;
    for (std::size_t at = 0; at + 4 <= keyFrame.size();) {
        const std::size_t length = (std::size_t{keyFrame[at]} << 24) | (std::size_t{keyFrame[at + 1]} << 16) |
                                   (std::size_t{keyFrame[at + 2]} << 8) | keyFrame[at + 3];
        at += 4;
        if (length == 0 || length > keyFrame.size() - at) break;
        const auto nal = keyFrame.subspan(at, length);
        if ((nal[0] & 0x1F) == 7 && sps.empty()) sps = nal;
        if ((nal[0] & 0x1F) == 8 && pps.empty()) pps = nal;
        at += length;
    }
    if (sps.size() < 4 || pps.empty() || sps.size() > 0xFFFF || pps.size() > 0xFFFF)
        return {description.begin(), description.end()};
    std::vector<std::uint8_t> avcc{1, sps[1], sps[2], sps[3], 0xFF, 0xE1};  // 4-byte lengths, one SPS
    avcc.push_back(static_cast<std::uint8_t>(sps.size() >> 8));
    avcc.push_back(static_cast<std::uint8_t>(sps.size()));
    avcc.insert(avcc.end(), sps.begin(), sps.end());
    avcc.push_back(1);  // one PPS
    avcc.push_back(static_cast<std::uint8_t>(pps.size() >> 8));
    avcc.push_back(static_cast<std::uint8_t>(pps.size()));
    avcc.insert(avcc.end(), pps.begin(), pps.end());
    return avcc;
}

// What both halves of an export share: the open file, planned as the choice asks.
class PlannedExport {
public:
    Result<void> plan(const engine::ExportChoice& choice) {
        const ContainerInfo* container = openContainer();
        const BlockAccess* access = openAccess();
        if (!container) return makeError("no file is open");
        if (!access) return makeError("the recording is protected by a play password");
        source_ = newOpenSource();
        access_ = *access;
        name_ = openName();
        plan_ = SR_TRY(engine::planExport(*source_, *container, access_, choice));
        return {};
    }

    // The plan as the worker needs it.
    std::string planJson(bool hasSound) const {
        std::ostringstream o;
        o << "{\"width\":" << plan_.canvas.width << ",\"height\":" << plan_.canvas.height
          << ",\"frames\":" << plan_.frames() << ",\"durationMs\":" << plan_.durationMs()
          << ",\"periodMs\":" << plan_.framePeriodMs() << ",\"keyFrameSpacingMs\":" << engine::kKeyFrameSpacingMs
          << ",\"hasSound\":" << (hasSound ? "true" : "false") << ",\"chapters\":[";
        for (std::size_t i = 0; i < plan_.chapters.size(); ++i) {
            const auto& c = plan_.chapters[i];
            o << (i ? "," : "") << "{\"startMs\":" << c.startMs << ",\"endMs\":" << c.endMs
              << ",\"title\":" << "\"" << jsonEscape(c.title) << "\"" << "}";
        }
        o << "]}";
        return o.str();
    }

    std::string takeWarnings() {
        std::string text;
        for (const auto& w : warnings_) text += w + "\n";
        warnings_.clear();
        return text;
    }

protected:
    std::unique_ptr<ByteSource> source_;
    BlockAccess access_{};
    std::string name_;
    engine::ExportPlan plan_;
    std::vector<std::string> warnings_;
};

// The pictures' half: each frame composed on the canvas and converted to YUV, for the browser's
// encoder.
class PageComposer : public PlannedExport {
public:
    Result<void> start(const engine::ExportChoice& choice) {
        SR_TRY(plan(choice));
        if (plan_.drawsText()) SR_TRY(pagePainter().prepareText());
        composer_ = std::make_unique<engine::FrameComposer>(
            *source_, plan_, access_, pagePainter(), [this](const std::string& w) { warnings_.push_back(w); });
        yuv_ = std::make_unique<video::YuvCanvas>(plan_.canvas.width, plan_.canvas.height);
        return {};
    }

    // Composes the next frame: true with a picture (i420(), frame()), false once all are done.
    Result<bool> next() {
        const bool more = SR_TRY(composer_->next());
        if (!more) return false;
        yuv_->update(composer_->canvas());
        const video::Yuv420Image& yuv = yuv_->yuv();
        i420_.resize(yuv.y.size() + yuv.u.size() + yuv.v.size());
        std::copy(yuv.y.begin(), yuv.y.end(), i420_.begin());
        std::copy(yuv.u.begin(), yuv.u.end(), i420_.begin() + static_cast<std::ptrdiff_t>(yuv.y.size()));
        std::copy(yuv.v.begin(), yuv.v.end(), i420_.begin() + static_cast<std::ptrdiff_t>(yuv.y.size() + yuv.u.size()));
        frame_ = composer_->frame();
        frame_.durationMs = plan_.sections[frame_.section].period;
        return true;
    }
    const engine::ComposedFrame& frame() const { return frame_; }
    // The picture as I420: the Y plane, then U, then V (BT.601, limited range).
    const std::uint8_t* i420() const { return i420_.data(); }

private:
    std::unique_ptr<engine::FrameComposer> composer_;
    std::unique_ptr<video::YuvCanvas> yuv_;
    std::vector<std::uint8_t> i420_;
    engine::ComposedFrame frame_;
};

// The file's half: the H.264 packets muxed with the sound (encoded to AAC here as the video
// reaches it) into the MP4. It may run in another worker than the composer, on another core of
// its own, since it plans the same export of the same file.
class PageMuxer : public PlannedExport {
public:
    // Plans the export and opens the sections' sounds; the muxer is opened with the first packet
    // (it needs the encoder's configuration).
    Result<void> start(const engine::ExportChoice& choice, bool toStream) {
        SR_TRY(plan(choice));
        std::int64_t problems = 0;
        sounds_ = video::openSounds(
            *source_, plan_, [this](const std::string& w) { warnings_.push_back(w); }, problems, checkPageSoundBytes);
        toStream_ = toStream;
        if (toStream) sr_web_export_stream_device();
        const char* path = toStream ? kStreamPath : kMemoryPath;
        if (!toStream) ::unlink(kMemoryPath);
        fd_ = ::open(path, O_RDWR | O_CREAT | O_TRUNC, 0600);
        if (fd_ < 0) return makeError("cannot make the video's file", ErrorKind::Io);
        return {};
    }

    bool hasSound() const { return sounds_.stream.has_value(); }

    // The encoded picture of the next frame (of plan section `section`, shown from `atMs` for
    // `durationMs`), and the sound up to its end. `config` is the encoder's decoder configuration
    // (needed with the first packet).
    Result<void> video(std::span<const std::uint8_t> config, std::span<const std::uint8_t> packet, std::int64_t atMs,
                       std::int64_t durationMs, std::size_t section, bool keyFrame) {
        if (muxed_ >= plan_.frames() || section >= plan_.sections.size())
            return makeError("an H.264 packet for no picture", ErrorKind::Io);
        if (!writer_) SR_TRY(openWriter(h264Config(config, packet)));
        SR_TRY(writer_->writeVideoPacket(packet, atMs, durationMs, keyFrame));
        SR_TRY(track_->writeUntil(section, atMs + durationMs));
        ++muxed_;
        return {};
    }

    // Completes the file; answers its size.
    Result<std::int64_t> finish() {
        if (muxed_ != plan_.frames() || !writer_)
            return makeError("the video has " + std::to_string(muxed_) + " of its " + std::to_string(plan_.frames()) +
                                 " pictures",
                             ErrorKind::Io);
        SR_TRY(writer_->finish());
        const off_t size = ::lseek(fd_, 0, SEEK_END);
        return toStream_ ? std::int64_t{0} : static_cast<std::int64_t>(size);
    }

    // Copies `size` bytes at `offset` of the finished file (in memory) to `out`.
    int read(std::int64_t offset, std::uint8_t* out, int size) const {
        const ssize_t n = ::pread(fd_, out, static_cast<std::size_t>(size), offset);
        return static_cast<int>(n);
    }

    ~PageMuxer() {
        track_.reset();
        writer_.reset();
        if (fd_ >= 0) ::close(fd_);
        if (!toStream_) ::unlink(kMemoryPath);
    }

private:
    Result<void> openWriter(std::vector<std::uint8_t> config) {
        video::VideoSettings settings;
        settings.width = plan_.canvas.width;
        settings.height = plan_.canvas.height;
        settings.framePeriodMs = plan_.framePeriodMs();
        settings.h264Config = std::move(config);
        video::VideoOutput output{fd_, name_, video::VideoContainer::Mp4};
        output.indexAtFront = !toStream_;
        writer_ = SR_TRY(video::Mp4Writer::open(output, settings, sounds_.stream, plan_.chapters));
        track_ = std::make_unique<video::SoundTrack>(plan_, sounds_, *writer_);
        return {};
    }

    video::SectionSounds sounds_;
    std::unique_ptr<video::Mp4Writer> writer_;
    std::unique_ptr<video::SoundTrack> track_;
    std::int64_t muxed_ = 0;
    int fd_ = -1;
    bool toStream_ = false;
};

// The export as the command line chooses it, in the page's words: section `section` (from 1; 0 for
// all of them), frames `from` to `to` (from 1; 0 when not given) of a single section, the overlays.
Result<engine::ExportChoice> exportChoice(int section, double from, double to, int clicks, int time) {
    const ContainerInfo* container = openContainer();
    if (!container) return makeError("no file is open");
    static const engine::ExportOptionWords pageWords{"a section", "from", "to"};
    engine::ExportAsk ask;
    ask.section = section;
    ask.from = static_cast<std::int64_t>(from);
    ask.to = static_cast<std::int64_t>(to);
    ask.overlays.clicks = clicks != 0;
    ask.overlays.time = time != 0;
    return engine::exportChoiceFor(*container, ask, pageWords);
}

std::unique_ptr<PageComposer> composing;
std::unique_ptr<PageMuxer> muxing;
std::string answer;  // the last text handed out

}  // namespace

void endExport() {
    composing.reset();
    muxing.reset();
}

}  // namespace sr::web

using namespace sr;
using namespace sr::web;

extern "C" {

// Starts composing the export of the open file: section `section` (from 1; 0 for all of them),
// frames `from` to `to` (from 1; 0 when not given) of a single section, the click marks with
// `clicks`, the play time with `time`. Answers the plan as JSON ({width, height, frames,
// durationMs, periodMs, hasSound (false: the muxer knows), chapters}), null after an error
// (sr_error tells it, as the command line words it).
EMSCRIPTEN_KEEPALIVE const char* sr_export_start(int section, double from, double to, int clicks, int time) {
    return guarded(
        [&]() -> const char* {
            composing.reset();
            auto choice = exportChoice(section, from, to, clicks, time);
            if (!choice) return setError(choice.error().message, PageError::Usage), nullptr;
            auto made = std::make_unique<PageComposer>();
            if (auto started = made->start(*choice); !started) return setError(started.error()), nullptr;
            composing = std::move(made);
            answer = composing->planJson(false);
            return answer.c_str();
        },
        static_cast<const char*>(nullptr));
}

// Starts the muxing of the same export (the same arguments as sr_export_start): the MP4 goes to the
// worker as it is written with `toStream`, else into memory. Answers the plan as JSON, with
// hasSound; null after an error.
EMSCRIPTEN_KEEPALIVE const char* sr_export_mux_start(int section, double from, double to, int clicks, int time,
                                                     int toStream) {
    return guarded(
        [&]() -> const char* {
            muxing.reset();
            auto choice = exportChoice(section, from, to, clicks, time);
            if (!choice) return setError(choice.error().message, PageError::Usage), nullptr;
            auto made = std::make_unique<PageMuxer>();
            if (auto started = made->start(*choice, toStream != 0); !started)
                return setError(started.error()), nullptr;
            muxing = std::move(made);
            answer = muxing->planJson(muxing->hasSound());
            return answer.c_str();
        },
        static_cast<const char*>(nullptr));
}

// Composes the next frame: 1 with its picture (sr_export_i420: canvas width x height, I420, BT.601
// limited range; its time, duration and plan section by sr_export_frame_*), 0 when every frame is
// done, -1 after an error.
EMSCRIPTEN_KEEPALIVE int sr_export_next() {
    return guarded(
        [] {
            if (!composing) return setError("no export is running", PageError::Usage), -1;
            auto more = composing->next();
            if (!more) return setError(more.error()), -1;
            return *more ? 1 : 0;
        },
        -1);
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* sr_export_i420() { return composing ? composing->i420() : nullptr; }
EMSCRIPTEN_KEEPALIVE double sr_export_frame_ms() {
    return composing ? static_cast<double>(composing->frame().atMs) : -1;
}
EMSCRIPTEN_KEEPALIVE double sr_export_frame_duration_ms() {
    return composing ? static_cast<double>(composing->frame().durationMs) : -1;
}
EMSCRIPTEN_KEEPALIVE int sr_export_frame_section() {
    return composing ? static_cast<int>(composing->frame().section) : -1;
}

// One H.264 packet (as the configuration `config` describes: an avcC record) of the next frame, of
// plan section `section`, shown from `atMs` for `durationMs`; 1 when it is muxed with the sound up
// to that picture's end.
EMSCRIPTEN_KEEPALIVE int sr_export_video(const std::uint8_t* config, int configSize, const std::uint8_t* packet,
                                         int size, double atMs, double durationMs, int section, int keyFrame) {
    return guarded(
        [&] {
            if (!muxing) return setError("no export is running", PageError::Usage), 0;
            auto done = muxing->video({config, static_cast<std::size_t>(std::max(configSize, 0))},
                                      {packet, static_cast<std::size_t>(std::max(size, 0))},
                                      static_cast<std::int64_t>(atMs), static_cast<std::int64_t>(durationMs),
                                      static_cast<std::size_t>(std::max(section, 0)), keyFrame != 0);
            if (!done) return setError(done.error()), 0;
            return 1;
        },
        0);
}

// Completes the MP4: its size in memory (0 when it went to the worker), -1 after an error.
EMSCRIPTEN_KEEPALIVE double sr_export_finish() {
    return guarded(
        [] {
            if (!muxing) return setError("no export is running", PageError::Usage), -1.0;
            auto size = muxing->finish();
            if (!size) return setError(size.error()), -1.0;
            return static_cast<double>(*size);
        },
        -1.0);
}

// Copies `size` bytes at `offset` of the finished MP4 in memory to `out`; the count copied.
EMSCRIPTEN_KEEPALIVE int sr_export_read(double offset, std::uint8_t* out, int size) {
    return muxing ? muxing->read(static_cast<std::int64_t>(offset), out, size) : -1;
}

// Blocks, cursor shapes and sounds left out since the last call, one message a line.
EMSCRIPTEN_KEEPALIVE const char* sr_export_take_warnings() {
    answer.clear();
    if (composing) answer += composing->takeWarnings();
    if (muxing) answer += muxing->takeWarnings();
    return answer.c_str();
}

// Ends the export's halves held here (done, cancelled or failed) and frees what they held.
EMSCRIPTEN_KEEPALIVE void sr_export_end() {
    guardedVoid([] { endExport(); });
}

}  // extern "C"
