#pragma once
// The export's sound: each section's sound unpacked into memory and decoded from there (no
// temporary file), and the video's one sound stream made from them along the plan's segments (each
// from its place in its section's sound, resampled to the stream's rate and channels, silence where
// it has ended or is missing), written into the Mp4Writer up to each frame's end.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "container/byte_source.h"
#include "engine/export_plan.h"
#include "platform/wav_decoder.h"
#include "video/mp4_writer.h"

namespace sr::video {

// A sound that cannot be read: "section 2: sound: <why>; exported without it".
using SoundWarning = std::function<void(const std::string&)>;

// The sections' sounds and the stream they make: the first readable sound's rate (where AAC has
// it, else 48 kHz) and the most channels; no stream when no sound could be read.
struct SectionSounds {
    std::vector<std::unique_ptr<platform::WavDecoder>> decoders;  // one a plan section; null without
    std::optional<AudioSettings> stream;
};

// Whether a section's unpacked sound of at most `bytes` may be held in memory; why not otherwise.
// Asked before a sound is unpacked, with the most its head says it can have (a small recording may
// claim gigabytes).
using SoundRoomCheck = std::function<Result<void>(std::int64_t bytes)>;

// The export's own check: up to half the machine's memory for a section's sound.
std::int64_t soundRoomBytes();
Result<void> checkSoundRoom(std::int64_t bytes);

// Unpacks and opens the sound of every section of the plan that has one; a sound that cannot be
// read, or that `room` refuses, is a warning (counted in `problems`).
SectionSounds openSounds(const ByteSource& file, const engine::ExportPlan& plan, const SoundWarning& warning,
                         std::int64_t& problems, const SoundRoomCheck& room = checkSoundRoom);

class SectionSound;

// The video's sound stream along the plan's segments.
class SoundTrack {
public:
    SoundTrack(const engine::ExportPlan& plan, SectionSounds& sounds, Mp4Writer& writer);
    // The same into an encoder of its own (one a writer gave up: Mp4Writer::takeAudioEncoder), the
    // packets it makes appended to `packets`.
    SoundTrack(const engine::ExportPlan& plan, SectionSounds& sounds, AacEncoder& encoder, AudioPackets& packets);
    ~SoundTrack();
    SoundTrack(const SoundTrack&) = delete;
    SoundTrack& operator=(const SoundTrack&) = delete;

    // The sound up to `untilMs` of the video, within segment `segment` (segments only grow; a
    // section's decoder is closed once its segment is done). Nothing without a stream.
    Result<void> writeUntil(std::size_t segment, std::int64_t untilMs);

private:
    Result<void> write(const std::int16_t* samples, std::size_t frames);
    std::int64_t framesWritten() const;

    const engine::ExportPlan& plan_;
    SectionSounds& sounds_;
    Mp4Writer* writer_ = nullptr;      // the writer's own encoder, or
    AacEncoder* encoder_ = nullptr;    // one apart from it, its packets
    AudioPackets* packets_ = nullptr;  // appended here
    std::unique_ptr<SectionSound> sound_;
    std::size_t segment_ = SIZE_MAX;  // the segment sound_ plays
    std::vector<std::int16_t> samples_;
};

}  // namespace sr::video
