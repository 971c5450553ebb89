// One frame block: the first bytes pick the codec, the access mode and the rectangle; the rest is
// the block's stored bytes, descrambled and decoded.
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
    std::vector<std::uint8_t> block(data + 5, data + size);
    sr::BlockAccess access = mode == 0 ? sr::BlockAccess::open()
                             : mode == 1 ? sr::BlockAccess::scrambled(0x12345678u)
                                         : sr::BlockAccess::password(sr::ByteSpan(reinterpret_cast<const std::uint8_t*>("secret"), 6));
    sr::BlockDecoder decoder;
    sr::Bitmap out;
    (void)decoder.decode(codec, block, width, height, access, out);
    return 0;
}
