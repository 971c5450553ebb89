// Sound extraction for each coding. The first byte picks the coding; the rest is the sound block,
// standing between the sound-end word and the SectionHeader of a section that starts at 0.
#include <cstddef>
#include <cstdint>

#include "container/section.h"
#include "container/sound.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::int32_t codecs[] = {1, 2, 3};
    sr::SectionPayload section;
    section.settings.soundCodec = codecs[data[0] % 3];
    sr::Bytes bytes(data + 1, data + size);
    bytes.insert(bytes.begin(), 4, 0xFF);  // the sound-end word
    sr::MemorySource file(std::move(bytes));
    section.range = {0, file.size()};
    section.soundEndWord = 1;
    section.headerPos = file.size();
    std::uint64_t written = 0;
    (void)sr::readSoundHead(file, section);
    (void)sr::extractsound(file, section, [&](std::span<const std::uint8_t> b) -> sr::Result<void> {
        written += b.size();
        return {};
    });
    return 0;
}
