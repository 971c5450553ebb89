/*
 * Joins the sections' sounds into one continuous run of samples. openSounds() opens a decoder for
 * each section that has a readable sound and settles the stream's rate and channels. writeUntil()
 * then works out how many sample frames are missing up to a time, pulls them from the current
 * segment's SectionSound and passes them to the Mp4Writer or the AacEncoder. That receiver also
 * keeps the count of frames written, which the next call starts from.
 */
#include "video/sound_track.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <unistd.h>

#include <algorithm>

#include "container/sound.h"
#include "platform/temp_files.h"

namespace sr::video {

namespace {

// Sample frames of the video's sound stream up to time ms.
std::int64_t samplesAt(std::int64_t ms, int rate) { return ms * rate / 1000; }

// The sound of a frame is made and written in pieces of at most this many sample frames, so that
// a long frame period costs time, not memory.
constexpr std::size_t kSoundPieceFrames = 16384;

}  // namespace

// A section's sound as the video's stream needs it: resampled to the stream's rate, widened to its
// channels, from a given position on; silence once it has ended.
class SectionSound {
public:
    // The decoder may be null: start() then leaves swr_ null, refill() yields nothing and
    // produce() gives pure silence.
    SectionSound(platform::WavDecoder* decoder, int rate, int channels) : decoder_(decoder), rate_(rate), channels_(channels) {}
    ~SectionSound() { swr_free(&swr_); }
    SectionSound(const SectionSound&) = delete;
    SectionSound& operator=(const SectionSound&) = delete;

    Result<void> start(std::int64_t fromMs) {
        if (!decoder_) return {};
        // Seeks in sample frames of the source's own rate, not the stream's: 1500 ms at 44100 Hz
        // is frame 66150.
        SR_TRY(decoder_->seek(fromMs * decoder_->sampleRate() / 1000));
        const int in = decoder_->channels();
        AVChannelLayout layout;
        av_channel_layout_default(&layout, in);
        // Both sides get the source's layout, so swresample changes only the rate; refill() does
        // the widening.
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
            // refill() counts in sample frames while out.size() counts single values, hence the
            // division.
            if (readyAt_ >= ready_.size()) SR_TRY(refill(frames - out.size() / static_cast<std::size_t>(channels_)));
            // Still empty after a refill means the end, or no resampler. With 300 of 1000 stereo
            // frames made, out grows from 600 values to 2000.
            if (readyAt_ >= ready_.size()) {  // the sound has ended: silence
                out.resize(frames * static_cast<std::size_t>(channels_), 0);
                break;
            }
            const std::size_t want = frames * static_cast<std::size_t>(channels_) - out.size();
            // What is not taken stays in ready_ for the next call, so no samples are lost between
            // pieces.
            const std::size_t take = std::min(want, ready_.size() - readyAt_);
            out.insert(out.end(), ready_.begin() + static_cast<std::ptrdiff_t>(readyAt_),
                       ready_.begin() + static_cast<std::ptrdiff_t>(readyAt_ + take));
            readyAt_ += take;
        }
        return {};
    }

private:
    // Replaces ready_ with the next batch, so it may be called only when the old one is used up.
    // On success it leaves ready_ empty only when there is no more sound.
    Result<void> refill(std::size_t wanted) {
        ready_.clear();
        readyAt_ = 0;
        if (!swr_ || ended_) return {};
        const int in = decoder_->channels();
        constexpr std::size_t kChunk = 4096;
        std::vector<std::int16_t> decoded(kChunk * static_cast<std::size_t>(in));
        // The resampler can take input in and give nothing out yet, so one round may not be
        // enough.
        while (ready_.empty()) {
            std::size_t got = 0;
            if (!sourceDone_) {
                // Reads at least 256 frames and at most kChunk, which is what `decoded` has room
                // for: a wish for 10 reads 256, one for 16384 reads 4096.
                got = SR_TRY(decoder_->read(decoded.data(), std::max<std::size_t>(std::min(wanted, kChunk), 256)));
                if (got == 0) sourceDone_ = true;
            }
            // An upper bound for this input together with what the resampler still holds, plus a
            // little spare.
            const int room = swr_get_out_samples(swr_, static_cast<int>(got)) + 16;
            std::vector<std::int16_t> resampled(static_cast<std::size_t>(room) * static_cast<std::size_t>(in));
            std::uint8_t* outPlanes[] = {reinterpret_cast<std::uint8_t*>(resampled.data())};
            const std::uint8_t* inPlanes[] = {reinterpret_cast<const std::uint8_t*>(decoded.data())};
            // Null input tells swresample to flush, which brings out the tail it held back once
            // the source is done.
            const int made = swr_convert(swr_, outPlanes, room, got ? inPlanes : nullptr, static_cast<int>(got));
            if (made < 0) return makeError("cannot resample the sound", ErrorKind::Io);
            for (int i = 0; i < made; ++i) {
                // Channels the source lacks repeat its last one: mono in a stereo stream uses
                // index min(1, 0) = 0 for the right side as well.
                for (int c = 0; c < channels_; ++c)
                    ready_.push_back(resampled[static_cast<std::size_t>(i * in + std::min(c, in - 1))]);
            }
            // Only a flush that gives nothing is the end; one that gave samples is followed by
            // another at the next refill.
            if (sourceDone_ && made == 0) {
                ended_ = true;
                break;
            }
        }
        return {};
    }

    // Not owned: it belongs to SectionSounds::decoders and must outlive this object's use of it.
    platform::WavDecoder* decoder_;
    int rate_;
    int channels_;
    SwrContext* swr_ = nullptr;
    // The decoder has run out, though swr_ may still hold a tail; ended_ is set once that is out
    // too.
    bool sourceDone_ = false;
    bool ended_ = false;
    std::vector<std::int16_t> ready_;
    // Index of the next unused value in ready_, counted in single values rather than sample
    // frames.
    std::size_t readyAt_ = 0;
};

namespace {

// Unpacks the section's WAV into memory, once `room` allows the most its head claims, and opens
// it; nullptr (with a warning) when the sound cannot be read.
std::unique_ptr<platform::WavDecoder> openSound(const ByteSource& file, const engine::ExportSection& section,
                                                const SoundRoomCheck& room, const SoundWarning& warning,
                                                std::int64_t& problems) {
    // Counts the problem even when no warning function is set; the null it returns becomes
    // openSound()'s result.
    auto warn = [&](const std::string& message) {
        ++problems;
        if (warning) warning(engine::sectionName(section.index) + ": sound: " + message + "; exported without it");
        return nullptr;
    };
    auto head = readSoundHead(file, section.payload);
    if (!head) return warn(head.error().message);
    if (auto fits = room(head->maxWavBytes); !fits) return warn(fits.error().message);
    Bytes wav;
    const SoundSink sink = [&](std::span<const std::uint8_t> bytes) -> Result<void> {
        wav.insert(wav.end(), bytes.begin(), bytes.end());
        return {};
    };
    if (auto unpacked = extractsound(file, section.payload, sink); !unpacked) return warn(unpacked.error().message);
    // Named as the player names the file it plays the same sound from.
    auto decoder = platform::WavDecoder::open(std::make_unique<MemorySource>(std::move(wav)),
                                              platform::soundFileName(section.index));
    if (!decoder) return warn(decoder.error().message);
    return std::move(*decoder);
}

std::string megabytes(std::int64_t bytes) {
    constexpr std::int64_t kMiB = std::int64_t{1} << 20;
    // Rounds up, so 1 byte reads "1 MB". Adding the remainder's part after the division avoids
    // overflow for sizes near the type's limit.
    return std::to_string(bytes < 0 ? 0 : bytes / kMiB + (bytes % kMiB > 0 ? 1 : 0)) + " MB";
}

}  // namespace

std::int64_t soundRoomBytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageBytes = sysconf(_SC_PAGESIZE);
    // Falls back to 1 GiB when the system does not tell its memory size.
    if (pages <= 0 || pageBytes <= 0) return std::int64_t{1} << 30;
    return static_cast<std::int64_t>(pages) * pageBytes / 2;
}

Result<void> checkSoundRoom(std::int64_t bytes) {
    const std::int64_t room = soundRoomBytes();
    // A negative size is refused as well, and reads as 0 MB in the message.
    if (bytes >= 0 && bytes <= room) return {};
    return makeError("a sound of " + megabytes(bytes) + " is more than the " + megabytes(room) +
                         " the export holds in memory for a section's sound",
                     ErrorKind::Io);
}

SectionSounds openSounds(const ByteSource& file, const engine::ExportPlan& plan, const SoundWarning& warning,
                         std::int64_t& problems, const SoundRoomCheck& room) {
    SectionSounds sounds;
    // One slot for each plan section, so segment.section indexes it directly; slots without a
    // readable sound stay null.
    sounds.decoders.resize(plan.sections.size());
    for (const engine::SoundSegment& segment : plan.sound) {
        if (!segment.hasSound) continue;
        auto& decoder = sounds.decoders[segment.section];
        decoder = openSound(file, plan.sections[segment.section], room, warning, problems);
        if (!decoder) continue;
        // The first sound that opens fixes the rate; later ones can only raise the channel count.
        // 44100 Hz mono followed by 48000 Hz stereo makes a 44100 Hz stereo stream.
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

SoundTrack::SoundTrack(const engine::ExportPlan& plan, SectionSounds& sounds, Mp4Writer& writer)
    : plan_(plan), sounds_(sounds), writer_(&writer) {}

SoundTrack::SoundTrack(const engine::ExportPlan& plan, SectionSounds& sounds, AacEncoder& encoder,
                       AudioPackets& packets)
    : plan_(plan), sounds_(sounds), encoder_(&encoder), packets_(&packets) {}

Result<void> SoundTrack::write(const std::int16_t* samples, std::size_t frames) {
    // Each constructor sets either writer_ or encoder_ with packets_, so a null writer_ means the
    // encoder is there.
    return writer_ ? writer_->writeAudio(samples, frames) : encoder_->write(samples, frames, *packets_);
}

std::int64_t SoundTrack::framesWritten() const {
    return writer_ ? writer_->audioFramesWritten() : encoder_->framesWritten();
}

// Defined here because the unique_ptr needs SectionSound complete to delete it.
SoundTrack::~SoundTrack() = default;

Result<void> SoundTrack::writeUntil(std::size_t segment, std::int64_t untilMs) {
    if (!sounds_.stream) return {};
    const engine::SoundSegment& seg = plan_.sound[segment];
    const std::string where = engine::sectionName(plan_.sections[seg.section].index) + ": sound: ";
    if (segment_ != segment) {
        // Goes before its decoder is closed, as it holds a plain pointer to it.
        sound_.reset();
        // segment_ starts at SIZE_MAX, so the first call has nothing to close and the check keeps
        // it from indexing the plan.
        if (segment_ < plan_.sound.size()) sounds_.decoders[plan_.sound[segment_].section].reset();
        sound_ = std::make_unique<SectionSound>(sounds_.decoders[seg.section].get(), sounds_.stream->sampleRate,
                                                sounds_.stream->channels);
        segment_ = segment;
        if (auto started = sound_->start(seg.soundFromMs); !started) return makeError(where + started.error().message);
    }
    // Taken from the absolute time, so rounding never adds up: at 44100 Hz, 99 ms is 4365 frames
    // and 132 ms is 5821, so that step writes 1456, not 1455. Zero or less writes nothing.
    std::int64_t need = samplesAt(untilMs, sounds_.stream->sampleRate) - framesWritten();
    while (need > 0) {
        // A need of 40000 frames goes out as 16384, 16384 and 7232.
        const auto piece = static_cast<std::size_t>(std::min<std::int64_t>(need, kSoundPieceFrames));
        if (auto made = sound_->produce(piece, samples_); !made) return makeError(where + made.error().message);
        SR_TRY(write(samples_.data(), piece));
        need -= static_cast<std::int64_t>(piece);
    }
    return {};
}

}  // namespace sr::video
