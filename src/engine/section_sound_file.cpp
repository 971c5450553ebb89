/*
 * Unpacks a section's sound into a WAV file and returns the step that failed, or nullopt when the
 * file is complete. The head gives the size for the room check and the number of progress steps,
 * then extractsound passes its bytes to a sink that writes them to the open file.
 */
#include "engine/section_sound_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sr::engine {

std::optional<SoundFileFailure> writeSectionSound(const ByteSource& file, const SectionPayload& section,
                                                  const std::string& path, const platform::TempFileStore& temp,
                                                  const SoundFileProgress& progress) {
    auto head = readSoundHead(file, section);
    if (head) {
        if (auto room = temp.checkRoomFor(head->maxWavBytes); !room) return SoundFileFailure{SoundFileStep::Room, room.error()};
    }
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return SoundFileFailure{SoundFileStep::Create,
                                makeError("cannot write " + path + ": " + std::strerror(errno), ErrorKind::Io)};
    // Tested only after the open, so a file that cannot be created is reported as Create even when
    // the head is unreadable too.
    if (!head) {
        std::fclose(out);
        std::remove(path.c_str());
        return SoundFileFailure{SoundFileStep::Head, head.error()};
    }

    if (progress.start) progress.start(head->progressSteps + 1);
    SoundSink sink = [&](std::span<const std::uint8_t> bytes) -> Result<void> {
        if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size())
            return makeError("cannot write " + path + ": " + std::strerror(errno), ErrorKind::Io);
        return {};
    };
    auto extracted = extractsound(file, section, sink, progress.step);
    // Buffered bytes may reach the disk only here, so a full disk can first show as a failed
    // close.
    const bool closed = std::fclose(out) == 0;
    if (progress.end) progress.end();

    if (extracted && closed) return std::nullopt;
    std::remove(path.c_str());
    if (!extracted) return SoundFileFailure{SoundFileStep::Unpack, extracted.error()};
    return SoundFileFailure{SoundFileStep::Close, makeError("cannot write " + path, ErrorKind::Io)};
}

}  // namespace sr::engine
