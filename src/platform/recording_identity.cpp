/*
 * Builds an identity from a source's size and its last bytes: recordingIdentity reads the tail and
 * sha256Hex hashes it through libavutil.
 */
#include "platform/recording_identity.h"

#include <algorithm>
#include <memory>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/sha.h>
}

namespace sr::platform {

std::string sha256Hex(std::span<const std::uint8_t> bytes) {
    // av_free releases the context on every return path.
    const std::unique_ptr<AVSHA, void (*)(void*)> sha(av_sha_alloc(), av_free);
    std::uint8_t digest[32];
    if (!sha || av_sha_init(sha.get(), 256) < 0) return {};
    av_sha_update(sha.get(), bytes.data(), bytes.size());
    av_sha_final(sha.get(), digest);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (std::uint8_t b : digest) {
        // High half first: 0x4f becomes "4f".
        hex += kHex[b >> 4];
        hex += kHex[b & 15];
    }
    return hex;
}

Result<std::string> recordingIdentity(const ByteSource& source) {
    const std::int64_t size = source.size();
    const std::int64_t count = std::min(size, kIdentityTailBytes);
    // For 100000 bytes this reads 65536 from offset 34464; a smaller source is read whole from 0.
    Result<Bytes> tail = source.readBytes(size - count, count);
    if (!tail) return tail.error();
    return std::to_string(size) + "-" + sha256Hex(tail.value());
}

}  // namespace sr::platform
