// One frame block: the first bytes pick the codec, the access mode and the rectangle; the rest is
// the block's stored bytes, descrambled and decoded. The same bytes are then decoded onto a frame,
// at a place inside it or across its edges, which must give the picture drawn there (and leave the
// frame as it was when the block fails).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "container/block_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    const std::int32_t codec = data[0] % 5;  // 4 is outside the known codecs
    const int mode = data[1] % 3;
    const std::int32_t width = 1 + (data[2] | ((data[3] & 0x07) << 8));   // 1 .. 2048
    const std::int32_t height = 1 + (data[4] | ((data[3] & 0x38) << 5));  // 1 .. 2048
    const std::vector<std::uint8_t> stored(data + 5, data + size);
    sr::BlockAccess access = mode == 0 ? sr::BlockAccess::open()
                             : mode == 1 ? sr::BlockAccess::scrambled(0x12345678u)
                                         : sr::BlockAccess::password(sr::ByteSpan(reinterpret_cast<const std::uint8_t*>("secret"), 6));
    sr::BlockDecoder decoder;
    sr::Bitmap out;
    std::vector<std::uint8_t> block = stored;
    const bool decoded = decoder.decode(codec, block, width, height, access, out).ok();

    sr::Bitmap frame(300, 200);
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) frame.pixels[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 2654435761u);
    sr::Bitmap want = frame;
    const std::int32_t left = static_cast<std::int32_t>(size % 7) * 50 - 40;
    const std::int32_t top = static_cast<std::int32_t>(size % 5) * 50 - 40;
    if (decoded) want.draw(out, left, top);
    block = stored;
    sr::Bitmap spare;
    const bool drawn = decoder.decodeOnto(codec, block, width, height, access, frame, left, top, spare).ok();
    if (drawn != decoded || !(frame == want)) __builtin_trap();
    return 0;
}
