#pragma once
// A video file of H.264 video (libx264, or packets another encoder made) and, optionally, AAC sound, with chapters, in an MP4,
// Matroska or QuickTime container; written through FFmpeg's libraries into a descriptor the caller
// opened. FFmpeg never opens anything by name: the file's name is only used in messages, so a name
// such as "rec:1.mp4" is a file name like any other, and the MP4's second pass (which moves the
// index to the front) reads through the same descriptor. Times are in milliseconds.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "engine/export_plan.h"
#include "video/aac_encoder.h"
#include "video/yuv_canvas.h"

struct AVFrame;

namespace sr::video {

struct VideoSettings {
    std::int32_t width = 0;   // even
    std::int32_t height = 0;  // even
    std::int32_t framePeriodMs = 100;  // the usual frame period (a rate hint for the encoder)
    int crf = 23;             // libx264's constant rate factor: 0 (lossless) .. 51
    std::string preset = "ultrafast";  // libx264's speed/size trade-off
    // Set when the H.264 packets come encoded (writeVideoPacket) instead of pictures: the
    // encoder's decoder configuration (an avcC record, or SPS and PPS in Annex B); libx264 is not
    // used, and crf and preset are the other encoder's business.
    std::optional<std::vector<std::uint8_t>> h264Config;
};

struct AudioSettings {
    int sampleRate = 44100;
    int channels = 2;  // 1 or 2
};

using Chapter = engine::ExportChapter;

enum class VideoContainer { Mp4, Matroska, QuickTime };

// The container a file name asks for by its extension (.mp4, .mkv, .mov; any case); nothing for
// another one.
std::optional<VideoContainer> videoContainerFor(const std::string& fileName);

// Where the video goes: a descriptor open for writing and reading (the caller's; it stays open),
// the name to use in messages, and the container to write.
struct VideoOutput {
    int descriptor = -1;
    std::string name;
    VideoContainer container = VideoContainer::Mp4;
    // MP4 and QuickTime: the index moved to the front once the file is complete (a second pass that
    // reads the file back), so that it plays while it downloads; without, it stays at the end and
    // nothing is ever read back.
    bool indexAtFront = true;
};

// AAC's sampling rates; a sound of another rate is resampled to one of these.
bool aacSupportsRate(int sampleRate);

// A picture in memory the H.264 encoder takes as it is, without a copy: FFmpeg's reference-counted
// frame, its Y, U and V planes each with rows `stride` bytes apart (at least the plane's width).
class VideoPicture {
public:
    VideoPicture() = default;
    // Of this size (both even and positive); its content is undefined.
    static Result<VideoPicture> make(std::int32_t width, std::int32_t height);
    ~VideoPicture();
    VideoPicture(VideoPicture&& other) noexcept;
    VideoPicture& operator=(VideoPicture&& other) noexcept;
    VideoPicture(const VideoPicture&) = delete;
    VideoPicture& operator=(const VideoPicture&) = delete;

    bool empty() const { return frame_ == nullptr; }
    std::int32_t width() const;
    std::int32_t height() const;
    // Plane 0 is Y (width x height), 1 is U and 2 is V (each width/2 x height/2).
    std::uint8_t* plane(int p);
    const std::uint8_t* plane(int p) const;
    std::int32_t stride(int p) const;
    // To be called before writing into a picture written into a video before: should the encoder
    // still hold its memory, the picture moves to memory of its own, with the same content.
    Result<void> makeWritable();

    const AVFrame* frame() const { return frame_; }

private:
    AVFrame* frame_ = nullptr;
};

class Mp4Writer {
public:
    // Starts the file in `output` (written from its start). The chapters go into the file's header,
    // so they are given here.
    static Result<std::unique_ptr<Mp4Writer>> open(const VideoOutput& output, const VideoSettings& video,
                                                   const std::optional<AudioSettings>& audio,
                                                   const std::vector<Chapter>& chapters);
    ~Mp4Writer();
    Mp4Writer(const Mp4Writer&) = delete;
    Mp4Writer& operator=(const Mp4Writer&) = delete;

    // One picture shown from `startMs` for `durationMs`; start times only grow.
    Result<void> writeVideo(const Yuv420Image& picture, std::int64_t startMs, std::int64_t durationMs);
    // The same from a picture the encoder takes without a copy; the picture may be written into
    // again once this returns (after VideoPicture::makeWritable).
    Result<void> writeVideo(const VideoPicture& picture, std::int64_t startMs, std::int64_t durationMs);
    // One encoded H.264 picture (length-prefixed NAL units as the configuration's avcC says, or
    // Annex B), shown from `startMs` for `durationMs`, in the order shown (no reordered frames);
    // start times only grow. Only for a writer opened with VideoSettings::h264Config.
    Result<void> writeVideoPacket(std::span<const std::uint8_t> packet, std::int64_t startMs, std::int64_t durationMs,
                                  bool keyFrame);
    // The next `frames` sample frames of the sound (interleaved signed 16-bit, the channels and
    // rate of the AudioSettings); the sound is one unbroken stream from time 0.
    Result<void> writeAudio(const std::int16_t* samples, std::size_t frames);
    // Sample frames given so far (to writeAudio; 0 once the encoder has been taken).
    std::int64_t audioFramesWritten() const;
    // For encoding the sound on another thread: the sound stream's encoder leaves the writer
    // (nullptr when the video has no sound stream). writeAudio is refused from then on, and the
    // encoder's packets, finish()'s included, are muxed by writeAudioPackets on this writer's
    // thread; finish() then encodes no sound.
    std::unique_ptr<AacEncoder> takeAudioEncoder();
    // Muxes packets of the taken encoder, in the order it made them, and empties `packets`.
    Result<void> writeAudioPackets(AudioPackets& packets);
    // Pictures encoded ahead of the muxing (while the sound, encoded elsewhere, catches up): from
    // now on, what libx264 gives back while writeVideo encodes a picture waits, a group a
    // picture, until muxHeldVideo muxes the oldest group. finish() muxes the groups left first.
    void holdVideoPackets();
    Result<void> muxHeldVideo();
    std::size_t heldVideoPictures() const;
    std::size_t heldVideoBytes() const;  // of the packets held
    // Encodes what is left and writes the file's index. The file is complete only after this.
    Result<void> finish();

    struct State;

private:
    explicit Mp4Writer(std::unique_ptr<State> state);
    std::unique_ptr<State> s_;
};

}  // namespace sr::video
