#pragma once
// Frame blocks: the picture of one changed rectangle, coded per the section's block codec, and the
// scrambling of large blocks in protected recordings. The frame stream reads a block's S bytes and
// hands them here; nothing here reads the file.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "base/result.h"
#include "container/bitmap.h"
#include "container/byte_source.h"
#include "container/container.h"

namespace sr {

// The coding of every block of a section (the block codec field of DisplaySettings).
enum class BlockCodec : std::int32_t {
    Jpeg = 0,     // a complete JPEG file
    WordRle = 1,  // the word run-length code of a complete BMP file
    Zlib = 2,     // expanded size E, then a zlib stream of the word run-length code of a BMP file
    ZlibAlt = 3,  // decoded exactly as Zlib
};

// Blocks of up to this many bytes are stored plain in every recording.
inline constexpr std::int64_t kPlainBlockLimit = 10240;

// The 21 key bytes: zero, then the key text from the first byte on. Only K[1] .. K[20] enter the
// transform, so the key text's first character never counts.
struct ScrambleKey {
    std::array<std::uint8_t, 21> bytes{};

    // Copies at most 20 bytes of `keyText`: a longer text (a long play password) is cut to 20, so
    // that K[20] stays 0 as it does for every shorter one.
    static ScrambleKey fromText(ByteSpan keyText);
    static ScrambleKey fromText(const std::string& keyText);
};

// The key text of a recording of access mode 1: its scramble number as a signed 32-bit decimal.
std::string scrambleKeyText(std::uint32_t scrambleNumber);

// How the blocks of a recording are stored.
struct BlockAccess {
    AccessMode mode = AccessMode::Open;
    ScrambleKey key;

    static BlockAccess open() { return {}; }
    static BlockAccess scrambled(std::uint32_t scrambleNumber);
    // `password`: the play password's bytes in the system's ANSI code page (GBK).
    static BlockAccess password(ByteSpan password);
};

// Undoes (and, being its own inverse, applies) the scrambling of one block's S stored bytes, in
// place: for an access mode above 0 and S > 10240, with m = S / 2, M[i] = bytes[m + i] becomes
// M[i] ^ H[i] ^ K[20 - i] for i = 0 .. 19, where H[i] = bytes[4 + i] as read before any write.
// Other blocks are left as they are.
void descrambleblock(std::span<std::uint8_t> block, AccessMode mode, const ScrambleKey& key);
void descrambleblock(std::span<std::uint8_t> block, AccessMode mode, ByteSpan keyText);

// Decodes one block of a w x h rectangle from its S stored bytes, which are descrambled in place
// first (hand each block's bytes over once). Codec 0 is a JPEG file; codecs 1 to 3 end in a BMP
// file, whose run-length expansion may fill at most the rectangle's working capacity. The picture
// has the decoded file's own size, not necessarily w x h.
//
// Errors: Unsupported for a codec outside 0..3; Inflate when zlib refuses a stream of codec 2 or 3
// or it inflates to fewer than its expanded size E; Capacity when the expansion would outgrow the
// capacity (also told up front when E alone implies it); Malformed for a bad E or rectangle and
// for pictures the JPEG or BMP loader refuses.
Result<Bitmap> decodeblock(std::int32_t codec, std::span<std::uint8_t> block, std::int32_t width,
                           std::int32_t height, const BlockAccess& access);

// decodeblock with working buffers kept from one block to the next, and the picture decoded into a
// bitmap whose storage is reused when its size matches: the frame stream's hot path.
class BlockDecoder {
public:
    Result<void> decode(std::int32_t codec, std::span<std::uint8_t> block, std::int32_t width, std::int32_t height,
                        const BlockAccess& access, Bitmap& out);

    // Decodes a block and draws it onto `frame` with its top-left corner at (left, top): the pixels
    // of decode into `spare` followed by frame.draw(spare, left, top), and on an error (the same
    // error) the frame is left as it was. A picture of the recording tool's own BMP that lies wholly
    // inside the frame is expanded straight onto it, without `spare` or a copy; other blocks are
    // decoded into `spare` (its contents are unspecified afterwards).
    Result<void> decodeOnto(std::int32_t codec, std::span<std::uint8_t> block, std::int32_t width,
                            std::int32_t height, const BlockAccess& access, Bitmap& frame, std::int32_t left,
                            std::int32_t top, Bitmap& spare);

    // Gives the working buffers back.
    void release();

private:
    static Result<void> checkCodec(std::int32_t codec);
    // The word run-length code of a block of codec 1, 2 or 3 (inflated into the decoder's buffer).
    Result<ByteSpan> runLengthCode(std::int32_t codec, ByteSpan block, std::int64_t capacity);
    Result<void> decodeRunLength(ByteSpan code, std::size_t capacity, Bitmap& out);
    bool decodeRecorder565(ByteSpan code, std::size_t capacity, Bitmap& out);
    bool expandRecorder565Onto(ByteSpan code, std::size_t capacity, Bitmap& frame, std::int32_t left,
                               std::int32_t top);
    // Room for the run positions of a code (null when there is no memory for them).
    std::uint32_t* runRoom(std::size_t codeWords);

    template <class T>
    struct Scratch {
        std::unique_ptr<T[]> data;
        std::size_t size = 0;
        T* reserve(std::size_t n);
    };
    Scratch<std::uint8_t> inflated_;
    Scratch<std::uint16_t> words_;
    Scratch<std::uint32_t> runs_;
};

}  // namespace sr
