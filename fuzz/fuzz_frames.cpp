// The frame stream of every section of a player file: start-up, every record in turn, passing over
// empty records, and runs decoded from each key frame as a seek does.
#include <cstddef>
#include <cstdint>

#include "container/container.h"
#include "container/frame_reader.h"
#include "container/section.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    sr::MemorySource file = sr::MemorySource::borrow({data, size});
    auto container = sr::readContainer(file);
    if (!container) return 0;
    sr::BlockAccess access = container->accessMode == sr::AccessMode::Scrambled
                                 ? sr::BlockAccess::scrambled(container->accessNumber)
                             : container->accessMode == sr::AccessMode::Password
                                 ? sr::BlockAccess::password(sr::ByteSpan(reinterpret_cast<const std::uint8_t*>("pw"), 2))
                                 : sr::BlockAccess::open();
    for (const auto& entry : container->sections) {
        auto section = sr::readSection(file, entry.range);
        if (!section) continue;
        // Frames may legitimately be 16384 x 16384 (1 GiB of pixels) even in a small file, since runs
        // of zlib-compressed run-length code expand that far; such inputs only make the fuzzer slow.
        if (static_cast<std::int64_t>(section->header.frameWidth) * section->header.frameHeight > 1 << 20) continue;
        // Bound the work per input: fuzzed frame counts can be large.
        const std::int32_t frames = std::min(section->header.frameCount, 64);
        sr::FrameReader reader(file, *section, access);
        if (reader.startAtFrame0()) {
            for (std::int32_t n = 1; n < frames; ++n) {
                if (n % 3 == 0) {
                    auto skipped = reader.skipemptyframe();
                    if (!skipped) break;
                    if (*skipped) continue;
                }
                if (!reader.readframe(reader.nextFrame())) break;
                if (reader.nextFrame() >= frames) break;
            }
        }
        auto keyFrames = section->keyFrames();
        if (!keyFrames) continue;
        for (std::size_t k = 0; k < keyFrames->size() && k < 4; ++k) {
            const auto& kf = (*keyFrames)[k];
            sr::FrameReader seeker(file, *section, access);
            if (!seeker.positionAtRecord(section->headerPos + kf.offset, kf.frame)) continue;
            sr::Bitmap work;
            (void)seeker.decodeRun(kf.frame, std::min(kf.frame + 4, frames - 1), work);
        }
    }
    return 0;
}
