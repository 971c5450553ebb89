#pragma once
// The three codings of a section's sound block (the bytes after the sound-end word). encodeSound
// (writer.h) picks one by the codec value.

#include <cstdint>

#include "container/byte_source.h"

namespace sr::authoring {

// Codec 1: length, then the WAV as it is.
Bytes encodeStoredSound(ByteSpan wav);

// Codec 2: chunk count, then per chunk its compressed length and a zlib stream. The WAV is cut into
// pieces of `chunkInput` bytes (1..125000); a piece whose zlib stream would be longer than 100000
// bytes (incompressible data near the upper limit) is halved until each stream fits.
Bytes encodeZlibChunks(ByteSpan wav, std::int32_t chunkInput);

}  // namespace sr::authoring
