#pragma once
// FFmpeg's AAC encoder on its own, apart from any muxer: interleaved 16-bit samples in, encoded
// packets out. Mp4Writer encodes its sound with one; an export that encodes its sound on a thread
// of its own takes the writer's (Mp4Writer::takeAudioEncoder) and hands the packets back to the
// writer's thread, which muxes them. Defined in mp4_writer.cpp, so that a build that takes the
// writer's file (the page's) has its encoders with it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"

struct AVPacket;
struct AVCodecContext;

namespace sr::video {

struct AudioSettings;

// Encoded sound on its way to the muxer: FFmpeg's packets, in the encoder's time base (one tick a
// sample frame).
class AudioPackets {
public:
    AudioPackets() = default;
    ~AudioPackets();
    AudioPackets(AudioPackets&& other) noexcept;
    AudioPackets& operator=(AudioPackets&& other) noexcept;
    AudioPackets(const AudioPackets&) = delete;
    AudioPackets& operator=(const AudioPackets&) = delete;

    bool empty() const { return packets_.empty(); }
    std::size_t size() const { return packets_.size(); }
    void clear();

    // Takes the packet's data (the packet is left blank); false when out of memory.
    bool add(AVPacket* packet);
    const std::vector<AVPacket*>& packets() const { return packets_; }

private:
    std::vector<AVPacket*> packets_;
};

class AacEncoder {
public:
    // The fast coder at 96 kbit/s for mono and 160 kbit/s for stereo. `globalHeader` when the
    // container keeps the decoder's configuration apart from the packets (MP4, QuickTime,
    // Matroska); `name` is the output's name, for messages.
    static Result<std::unique_ptr<AacEncoder>> open(const AudioSettings& settings, bool globalHeader, std::string name);
    ~AacEncoder();
    AacEncoder(const AacEncoder&) = delete;
    AacEncoder& operator=(const AacEncoder&) = delete;

    // The next `frames` sample frames (interleaved, the settings' channels); the packets that are
    // complete go to `out`. Samples short of a whole encoder frame wait for the next call.
    Result<void> write(const std::int16_t* samples, std::size_t frames, AudioPackets& out);
    // Sample frames given so far.
    std::int64_t framesWritten() const { return framesIn_; }
    // Encodes the samples still waiting and what the encoder holds back; nothing is written after.
    Result<void> finish(AudioPackets& out);

    AVCodecContext* context() const;

private:
    struct State;
    explicit AacEncoder(std::unique_ptr<State> state);
    Result<void> encodeFrame(std::size_t frames, AudioPackets& out);
    Result<void> send(bool flush, AudioPackets& out);

    std::unique_ptr<State> s_;
    std::vector<std::int16_t> pending_;  // interleaved samples not yet a whole encoder frame
    std::size_t pendingAt_ = 0;          // where the samples still waiting start in pending_
    std::int64_t framesIn_ = 0;
    std::int64_t pts_ = 0;
    bool finished_ = false;
};

}  // namespace sr::video
