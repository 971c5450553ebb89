#pragma once
// The word run-length code of frame blocks. A code of N 16-bit words (little-endian, N = bytes / 2,
// an odd last byte takes no part) expands as follows: w[0] is copied; then, from k = 1 while
// k < N - 3, the words 0, 0, c (c != 0) followed by v are a run that writes v c times (k += 4), and
// any other word is copied (k += 1); the words left over at the end are copied. The code has no
// escape, so a writer never leaves 0, 0, c literal.

#include <bit>
#include <cstdint>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/result.h"
#include "container/byte_source.h"

namespace sr {

// The working capacity of a block of width x height pixels, in 16-bit words: one 16-bit picture of
// that size, rows padded to 4 bytes, plus 5120 bytes for headers and masks. An empty rectangle
// (w <= 0 or h <= 0) or one whose capacity passes 2^31 - 1 bytes is an error.
Result<std::int64_t> blockCapacityWords(std::int32_t width, std::int32_t height);

// The largest expansion a code of `codeWords` words can have: a run at every fourth word from
// word 1, each of count 65535.
std::int64_t maxWordRleExpansion(std::int64_t codeWords);

// Expands `code` into `out`, whose size is the capacity: output beyond it is a Capacity error
// (nothing past out.size() is written). Returns the number of words written. Runs are written as
// native uint16 values, so on a little-endian host `out` as bytes is the expanded byte string.
Result<std::size_t> expandWordRle(ByteSpan code, std::span<std::uint16_t> out);

// Where the runs of a code begin, and what the code expands to.
struct WordRleRuns {
    std::size_t count = 0;     // run positions written
    std::size_t expanded = 0;  // words the code expands to; limit + 1 for any number above the limit
};

// Room for the run positions of a code of `codeWords` words: runs begin at least 4 words apart.
inline std::size_t wordRleRunRoom(std::size_t codeWords) { return codeWords / 4 + 1; }

// Finds, in order, the words where the runs of `code` begin, into `runs` (room for
// wordRleRunRoom(N) positions), and counts the words the code expands to: what expandWordRle would
// return for a capacity of at least that many, without writing the expansion (a count above
// `limit` is given as limit + 1). Codes are at most 2^31 bytes, so a position fits in 32 bits.
WordRleRuns findWordRleRuns(ByteSpan code, std::size_t limit, std::uint32_t* runs);

// One piece of a code: a stretch of literal words, copied as they stand, or a run.
struct WordRlePiece {
    const std::uint8_t* literal = nullptr;  // the stretch's first word (little-endian); null for a run
    std::size_t count = 0;                  // words the piece expands to (at least 1)
    std::uint16_t value = 0;                // the word a run repeats
};

// The piece at word k of a code whose next run begins at word runAt >= k (N: none follows): the
// literal words up to it, or the run itself. Returns the word behind the piece.
inline std::size_t pieceAt(const std::uint8_t* code, std::size_t k, std::size_t runAt, WordRlePiece& piece) {
    if (runAt > k) {
        piece.literal = code + 2 * k;
        piece.count = runAt - k;
        return runAt;
    }
    piece.literal = nullptr;
    piece.count = loadU16(code + 2 * k + 4);
    piece.value = loadU16(code + 2 * k + 6);
    return k + 4;
}

// The first position j in [k, limit) where a run begins (w[j] = 0, w[j+1] = 0, w[j+2] != 0), or
// `limit`. The caller guarantees limit <= N - 3, so w[j+2] and w[j+3] exist for every such j.
inline std::size_t findWordRleRun(const std::uint8_t* code, std::size_t k, std::size_t limit) {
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
        if (loadU16(code + 2 * j + 2) != 0) {
            j += 2;  // neither j nor j + 1 can begin a run
            continue;
        }
        if (loadU16(code + 2 * j) == 0 && loadU16(code + 2 * j + 4) != 0) return j;
        ++j;
    }
    return limit;
}

// A code read as its pieces, in order: what they expand to, one after the other, is the expansion.
class WordRleReader {
public:
    explicit WordRleReader(ByteSpan code) : code_(code.data()), n_(code.size() / 2) {}

    // The next piece; false once the code is used up.
    bool next(WordRlePiece& piece) {
        if (k_ >= n_) return false;
        if (runAt_ < k_ || runAt_ == 0) {
            // Not looked for yet. w[0] is always literal; from word 1 on, look for the next run,
            // which begins at N - 4 at the latest.
            const std::size_t limit = n_ >= 4 ? n_ - 3 : 1;
            const std::size_t from = k_ > 1 ? k_ : 1;
            runAt_ = from < limit ? findWordRleRun(code_, from, limit) : n_;
            if (runAt_ == limit) runAt_ = n_;  // none: the rest is literal
        }
        k_ = pieceAt(code_, k_, runAt_, piece);
        return true;
    }

    // Just past the code's last whole word.
    const std::uint8_t* end() const { return code_ + 2 * n_; }

private:
    const std::uint8_t* code_;
    std::size_t n_;
    std::size_t k_ = 0;       // the next code word to read
    std::size_t runAt_ = 0;   // where the next run begins, or N; 0 or below k_: not looked for yet
};

// The pieces of a code whose runs findWordRleRuns has found: those of WordRleReader, without
// looking for the runs again.
class WordRleRunReader {
public:
    WordRleRunReader(ByteSpan code, const std::uint32_t* runs, std::size_t runCount)
        : code_(code.data()), n_(code.size() / 2), run_(runs), runEnd_(runs + runCount) {}

    bool next(WordRlePiece& piece) {
        if (k_ >= n_) return false;
        const std::size_t runAt = run_ < runEnd_ ? *run_ : n_;
        if (runAt == k_) ++run_;
        k_ = pieceAt(code_, k_, runAt, piece);
        return true;
    }

    const std::uint8_t* end() const { return code_ + 2 * n_; }

private:
    const std::uint8_t* code_;
    std::size_t n_;
    const std::uint32_t* run_;
    const std::uint32_t* runEnd_;
    std::size_t k_ = 0;
};

// The same expansion, a piece at a time: each call goes on where the last one stopped, so the
// output can be consumed in chunks while it is still in cache.
class WordRleExpander {
public:
    explicit WordRleExpander(ByteSpan code);

    // Writes the next at most out.size() words; returns how many.
    std::size_t next(std::span<std::uint16_t> out);
    // True when every output word has been handed out.
    bool done() const { return runLeft_ == 0 && k_ >= n_; }
    // The code word the expansion has reached.
    std::size_t position() const { return k_; }
    std::size_t codeWords() const { return n_; }

private:
    const std::uint8_t* code_;
    std::size_t n_;
    std::size_t k_ = 0;
    std::size_t runLeft_ = 0;  // words of a run not handed out yet
    std::uint16_t runValue_ = 0;
};

}  // namespace sr
