#include "container/word_rle.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sr {

namespace {

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

inline std::uint16_t wordAt(const std::uint8_t* code, std::size_t k) { return loadU16(code + 2 * k); }

// The first position j in [k, limit) where a run begins (w[j] = 0, w[j+1] = 0, w[j+2] != 0), or
// `limit`. The caller guarantees limit <= N - 3, so w[j+2] and w[j+3] exist for every such j.
std::size_t findRun(const std::uint8_t* code, std::size_t k, std::size_t limit) {
    std::size_t j = k;
#if defined(__SSE2__)
    // Eight positions at a time; the three loads reach word j + 9 <= limit + 1 <= N - 2.
    const __m128i zero = _mm_setzero_si128();
    while (j + 8 <= limit) {
        const std::uint8_t* at = code + 2 * j;
        __m128i w0 = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), zero);
        __m128i w1 = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 2)), zero);
        __m128i w2 = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 4)), zero);
        int hits = _mm_movemask_epi8(_mm_andnot_si128(w2, _mm_and_si128(w0, w1)));
        if (hits != 0) return j + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(hits))) / 2;
        j += 8;
    }
#endif
    while (j < limit) {
        if (wordAt(code, j + 1) != 0) {
            j += 2;  // neither j nor j + 1 can begin a run
            continue;
        }
        if (wordAt(code, j) == 0 && wordAt(code, j + 2) != 0) return j;
        ++j;
    }
    return limit;
}

inline void copyWords(std::uint16_t* out, const std::uint8_t* code, std::size_t count) {
    if constexpr (kLittleEndian) {
        std::memcpy(out, code, count * 2);
    } else {
        for (std::size_t i = 0; i < count; ++i) out[i] = loadU16(code + 2 * i);
    }
}

Error capacityError(std::size_t capacity, std::size_t at, std::size_t codeWords) {
    return makeError("run-length output exceeds the block's capacity of " + std::to_string(capacity) +
                         " words (at code word " + std::to_string(at) + " of " + std::to_string(codeWords) + ")",
                     ErrorKind::Capacity);
}

}  // namespace

Result<std::int64_t> blockCapacityWords(std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0) {
        return makeError("block rectangle of " + std::to_string(width) + " x " + std::to_string(height) +
                         " pixels is empty");
    }
    std::int64_t stride = (16 * static_cast<std::int64_t>(width) + 31) / 32 * 4;
    std::int64_t bytes = stride * height + 5120;
    // The player sized this buffer with a signed 32-bit count; nothing larger was ever decodable.
    if (bytes > std::numeric_limits<std::int32_t>::max()) {
        return makeError("block rectangle of " + std::to_string(width) + " x " + std::to_string(height) +
                         " pixels is too large");
    }
    return bytes / 2;
}

std::int64_t maxWordRleExpansion(std::int64_t codeWords) {
    if (codeWords <= 0) return 0;
    return codeWords + (codeWords - 1) / 4 * (65535 - 4);
}

Result<std::size_t> expandWordRle(ByteSpan code, std::span<std::uint16_t> out) {
    const std::size_t n = code.size() / 2;
    if (n == 0) return std::size_t{0};
    const std::uint8_t* w = code.data();
    std::uint16_t* o = out.data();
    const std::size_t capacity = out.size();
    std::size_t used = 0;

    if (capacity == 0) return capacityError(capacity, 0, n);
    o[used++] = wordAt(w, 0);

    std::size_t k = 1;
    const std::size_t limit = n >= 4 ? n - 3 : 1;  // runs begin at words 1 .. N - 4
    while (k < limit) {
        std::size_t j = findRun(w, k, limit);
        std::size_t literal = j - k;
        if (literal > capacity - used) return capacityError(capacity, k, n);
        copyWords(o + used, w + 2 * k, literal);
        used += literal;
        if (j == limit) {
            k = j;
            break;
        }
        std::size_t count = wordAt(w, j + 2);
        if (count > capacity - used) return capacityError(capacity, j, n);
        std::fill_n(o + used, count, wordAt(w, j + 3));
        used += count;
        k = j + 4;
    }
    std::size_t tail = n - k;
    if (tail > capacity - used) return capacityError(capacity, k, n);
    copyWords(o + used, w + 2 * k, tail);
    used += tail;
    return used;
}

}  // namespace sr
