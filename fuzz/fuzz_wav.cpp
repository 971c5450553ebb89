// The recorded sound as the player and the video export read it: the section's WAV, whatever its
// codec, parsed by our RIFF reader and decoded through FFmpeg, with seeks. The input is the WAV file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/wav_decoder.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

// The input goes into an anonymous in-memory file, opened by its /proc path like any WAV file:
// nothing is left behind on disk, however the run ends.
int scratchFd = -1;
std::string scratchPath;

// Reads at most `limit` sample frames; a decode that runs on past it is cut short.
void readSome(sr::platform::WavDecoder& decoder, std::size_t limit) {
    std::vector<std::int16_t> buffer(4096 * 2);
    std::size_t total = 0;
    while (total < limit) {
        auto got = decoder.read(buffer.data(), 4096);
        if (!got || *got == 0) return;
        total += *got;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    av_log_set_level(AV_LOG_QUIET);  // the decoders' complaints about broken input
    scratchFd = ::memfd_create("fuzz_wav", 0);
    scratchPath = "/proc/self/fd/" + std::to_string(scratchFd);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (scratchFd < 0 || ::ftruncate(scratchFd, 0) != 0) return 0;
    if (size > 0 && ::pwrite(scratchFd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    auto decoder = sr::platform::WavDecoder::open(scratchPath);
    if (!decoder) return 0;
    sr::platform::WavDecoder& d = **decoder;
    readSome(d, 1 << 16);
    const std::int64_t length = d.lengthFrames();
    for (std::int64_t at : {length / 2, std::int64_t{0}, length + 10, std::int64_t{1} << 40}) {
        if (d.seek(at)) readSome(d, 1 << 12);
    }
    return 0;
}
