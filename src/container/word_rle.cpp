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
    // Capacities are signed 32-bit byte counts in this format; a larger one is a damaged rectangle.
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

WordRleExpander::WordRleExpander(ByteSpan code) : code_(code.data()), n_(code.size() / 2) {}

std::size_t WordRleExpander::next(std::span<std::uint16_t> out) {
    std::uint16_t* o = out.data();
    const std::size_t capacity = out.size();
    std::size_t used = 0;
    if (capacity == 0 || done()) return 0;
    if (k_ == 0) {
        o[used++] = wordAt(code_, 0);  // always copied, never the start of a run
        k_ = 1;
    }
    if (runLeft_ != 0) {
        std::size_t take = std::min(runLeft_, capacity - used);
        std::fill_n(o + used, take, runValue_);
        used += take;
        runLeft_ -= take;
        if (runLeft_ != 0) return used;
    }
    const std::size_t limit = n_ >= 4 ? n_ - 3 : 1;  // runs begin at words 1 .. N - 4
    while (used < capacity && k_ < n_) {
        const std::size_t room = capacity - used;
        if (k_ >= limit) {  // the last words are literal
            std::size_t take = std::min(n_ - k_, room);
            copyWords(o + used, code_ + 2 * k_, take);
            used += take;
            k_ += take;
            break;
        }
        // Scan no further than the literals that fit, so that small pieces cost no rescanning.
        const std::size_t scanEnd = std::min(limit, k_ + room);
        const std::size_t j = findWordRleRun(code_, k_, scanEnd);
        copyWords(o + used, code_ + 2 * k_, j - k_);
        used += j - k_;
        k_ = j;
        if (j == scanEnd) continue;
        const std::size_t count = wordAt(code_, j + 2);
        const std::uint16_t value = wordAt(code_, j + 3);
        k_ = j + 4;
        const std::size_t take = std::min(count, capacity - used);
        std::fill_n(o + used, take, value);
        used += take;
        if (take < count) {
            runLeft_ = count - take;
            runValue_ = value;
            break;
        }
    }
    return used;
}

namespace {

#if defined(__SSE2__)
// One bit a word for the 64 words at `at`: set where the word is 0.
inline std::uint64_t zeroWords64(const std::uint8_t* at) {
    const __m128i zero = _mm_setzero_si128();
    std::uint64_t mask = 0;
    for (int i = 0; i < 4; ++i) {
        const __m128i a = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 32 * i)), zero);
        const __m128i b = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 32 * i + 16)), zero);
        mask |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(a, b))))
                << (16 * i);
    }
    return mask;
}
#endif

// Bits from `from` on (0 when from >= 64).
inline std::uint64_t bitsFrom(std::size_t from) { return from >= 64 ? 0 : ~std::uint64_t{0} << from; }

}  // namespace

WordRleRuns findWordRleRuns(ByteSpan code, std::size_t limit, std::uint32_t* runs) {
    const std::uint8_t* const c = code.data();
    const std::size_t n = code.size() / 2;
    WordRleRuns found;
    if (n == 0) return found;
    // Every word is copied except the four of each run, which write its count instead.
    std::uint64_t runWords = 0;
    std::size_t count = 0;
    std::size_t k = 1;  // where the next piece begins: w[0] is always copied
    std::size_t base = 0;
#if defined(__SSE2__)
    // 64 positions at a time, from bit masks: a run may begin where a word and the next are 0 and
    // the one after is not; of such places, those inside a run just taken are passed over. Every
    // position of a round lies below N - 64, so each has its three words.
    if (n >= 128) {
        std::uint64_t zeros = zeroWords64(c);
        for (; base + 128 <= n; base += 64) {
            const std::uint64_t next = zeroWords64(c + 2 * (base + 64));
            std::uint64_t starts = zeros & ((zeros >> 1) | (next << 63)) & ~((zeros >> 2) | (next << 62));
            starts &= bitsFrom(k - std::min(k, base));  // a run of the last round may reach into this one
            while (starts != 0) {
                const unsigned bit = static_cast<unsigned>(std::countr_zero(starts));
                const std::size_t j = base + bit;
                runWords += wordAt(c, j + 2);
                runs[count++] = static_cast<std::uint32_t>(j);
                k = j + 4;
                starts &= ~(std::uint64_t{0xF} << bit);  // the run's own words begin none
            }
            zeros = next;
        }
    }
#endif
    const std::size_t runLimit = n >= 4 ? n - 3 : 1;  // runs begin at words 1 .. N - 4
    for (std::size_t j = std::max(k, base); j < runLimit;) {
        j = findWordRleRun(c, j, runLimit);
        if (j == runLimit) break;
        runWords += wordAt(c, j + 2);
        runs[count++] = static_cast<std::uint32_t>(j);
        k = j + 4;
        j = k;
    }
    found.count = count;
    const std::uint64_t total = n - 4 * static_cast<std::uint64_t>(count) + runWords;
    found.expanded = static_cast<std::size_t>(std::min<std::uint64_t>(total, std::uint64_t{limit} + 1));
    return found;
}

Result<std::size_t> expandWordRle(ByteSpan code, std::span<std::uint16_t> out) {
    WordRleExpander expander(code);
    const std::size_t used = expander.next(out);
    if (!expander.done()) return capacityError(out.size(), expander.position(), expander.codeWords());
    return used;
}

}  // namespace sr
