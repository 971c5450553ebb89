// Opening a player file and reading every section's payload, lists and sound head.
#include <cstddef>
#include <cstdint>

#include "container/container.h"
#include "container/section.h"
#include "container/sound.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    sr::MemorySource file = sr::MemorySource::borrow({data, size});
    auto container = sr::readContainer(file);
    if (!container) return 0;
    for (const auto& entry : container->sections) {
        auto section = sr::readSection(file, entry.range);
        // A section that cannot be read is passed over instead of ending the input, so one broken
        // entry does not keep the later sections from being exercised. The results are discarded;
        // only a crash counts here.
        if (!section) continue;
        (void)section->keyFrames();
        (void)section->clickEntries();
        if (section->hasSound()) (void)sr::readSoundHead(file, *section);
    }
    return 0;
}
