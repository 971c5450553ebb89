#pragma once
// Unpacking a section's sound block into its WAV file, for the three sound codings: stored (1),
// zlib chunks (2) and byte-wise Huffman (every other value).

#include <cstdint>
#include <functional>
#include <span>

#include "container/section.h"

namespace sr {

inline constexpr std::int32_t kSoundPortion = 10000;          // copy portion / Huffman output buffer
inline constexpr std::int32_t kMaxSoundChunkIn = 100000;      // codec 2: compressed bytes per chunk
inline constexpr std::int32_t kMaxSoundChunkOut = 125000;     // codec 2: inflated bytes per chunk
inline constexpr std::int32_t kHuffmanNodes = 511;
inline constexpr std::int32_t kHuffmanRoot = 510;

enum class SoundCoding { Stored, ZlibChunks, Huffman };
SoundCoding soundCodingOf(std::int32_t soundCodec);

// What the head of the sound block says, read without decoding.
struct SoundHead {
    SoundCoding coding = SoundCoding::Stored;
    std::int32_t length = 0;      // L: WAV length (Stored, Huffman)
    std::int32_t chunkCount = 0;  // N (ZlibChunks)
    // Progress steps as the player counts them: L / 10000 for Stored and Huffman, N for ZlibChunks.
    // A progress bar's maximum is steps + 1.
    std::int32_t progressSteps = 0;
    // The most bytes the WAV can have: L for Stored; for Huffman L, but no more than 8 per byte of
    // its bit stream (a walk emits at most one byte per bit); N x kMaxSoundChunkOut for ZlibChunks.
    // What a check of the room for the WAV asks for before it is written.
    std::int64_t maxWavBytes = 0;
};

Result<SoundHead> readSoundHead(const ByteSource& file, const SectionPayload& section);

// Receives the WAV bytes in order. Returning an error stops the extraction with that error.
using SoundSink = std::function<Result<void>(std::span<const std::uint8_t>)>;
// Called after each progress step with the position the player's progress bar takes:
// Stored: the 0-based number of the portion just written; ZlibChunks: of the chunk just written;
// Huffman: 1, 2, 3, ... for each full output buffer written.
using SoundProgress = std::function<void(std::int32_t position)>;

// Decodes the section's sound block (which must exist) into `sink`. Reads stay inside the sound
// block (start + 4 up to the SectionHeader). A zlib failure is an error of kind Inflate; a Huffman
// stream that ends early yields a shorter WAV without error.
Result<void> extractsound(const ByteSource& file, const SectionPayload& section, const SoundSink& sink,
                          const SoundProgress& progress = {});

}  // namespace sr
