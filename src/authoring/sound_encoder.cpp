#include "authoring/sound_encoder.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

#include "authoring/byte_writer.h"
#include "authoring/huffman_encoder.h"
#include "authoring/writer.h"
#include "container/sound.h"

namespace sr::authoring {

namespace {

void requireInt32Length(ByteSpan wav) {
    if (wav.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw std::invalid_argument("sound: the WAV must be shorter than 2^31 bytes");
    }
}

// Appends C and the zlib stream of `piece`, halving the piece while its stream is too long for one
// chunk. Returns the number of chunks written.
std::int32_t appendChunks(ByteWriter& w, ByteSpan piece) {
    uLongf length = compressBound(static_cast<uLong>(piece.size()));
    Bytes stream(length);
    int rc = compress2(stream.data(), &length, piece.data(), static_cast<uLong>(piece.size()), Z_DEFAULT_COMPRESSION);
    if (rc != Z_OK) throw std::runtime_error("sound: zlib compress2 failed with code " + std::to_string(rc));
    if (length > static_cast<uLongf>(kMaxSoundChunkIn)) {
        // Only a piece of several kilobytes can exceed the limit, so both halves are non-empty.
        std::size_t half = piece.size() / 2;
        return appendChunks(w, piece.first(half)) + appendChunks(w, piece.subspan(half));
    }
    w.i32(static_cast<std::int32_t>(length));
    w.bytes(ByteSpan(stream.data(), length));
    return 1;
}

}  // namespace

Bytes encodeStoredSound(ByteSpan wav) {
    requireInt32Length(wav);
    Bytes out;
    out.reserve(4 + wav.size());
    ByteWriter w(out);
    w.i32(static_cast<std::int32_t>(wav.size()));
    w.bytes(wav);
    return out;
}

Bytes encodeZlibChunks(ByteSpan wav, std::int32_t chunkInput) {
    requireInt32Length(wav);
    if (chunkInput < 1 || chunkInput > kMaxSoundChunkOut) {
        throw std::invalid_argument("sound: chunkInput must be 1.." + std::to_string(kMaxSoundChunkOut) + ", not " +
                                    std::to_string(chunkInput));
    }
    Bytes out;
    ByteWriter w(out);
    w.i32(0);  // chunk count, known at the end
    std::int32_t chunks = 0;
    for (std::size_t pos = 0; pos < wav.size(); pos += static_cast<std::size_t>(chunkInput)) {
        chunks += appendChunks(w, wav.subspan(pos, std::min<std::size_t>(chunkInput, wav.size() - pos)));
    }
    w.patchI32(0, chunks);
    return out;
}

Bytes encodeSound(const SoundSpec& sound) {
    if (sound.codec == 1) return encodeStoredSound(sound.wav);
    if (sound.codec == 2) return encodeZlibChunks(sound.wav, sound.chunkInput);
    return encodeHuffman(sound.wav);  // every other codec value is read as Huffman
}

}  // namespace sr::authoring
