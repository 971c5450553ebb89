#pragma once
// Player files put together byte by byte, independent of the writer, for the tests in which the
// exact layout is what is under test (and to check the reader against a second author).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "container/byte_source.h"

namespace sr::test {

// Little-endian appending.
struct Raw {
    Bytes b;

    std::size_t size() const { return b.size(); }
    Raw& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
    Raw& u32(std::uint32_t v) {
        for (int s = 0; s < 32; s += 8) b.push_back(static_cast<std::uint8_t>(v >> s));
        return *this;
    }
    Raw& u8(std::uint8_t v) {
        b.push_back(v);
        return *this;
    }
    Raw& bytes(ByteSpan s) {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Raw& text(std::string_view s) {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Raw& zeros(std::size_t n) {
        b.insert(b.end(), n, 0);
        return *this;
    }
    // `s` in a field of `width` bytes, zero-filled (cut when longer).
    Raw& field(std::string_view s, std::size_t width);
};

void putI32(Bytes& b, std::int64_t offset, std::int32_t v);
std::int32_t getI32(const Bytes& b, std::int64_t offset);

// The text scrambled as the authoring tool stores a caption, computed from FormatKeys directly
// (k(i) = k0 - step * i), not through unscramblecaption.
std::array<std::uint8_t, 40> scrambledCaption(std::string_view plain);

struct RawHeader {
    std::int32_t width = 4;
    std::int32_t height = 3;
    std::int32_t frameCount = 1;
    std::int32_t framePeriod = 100;
    std::uint32_t cursorFlag = 0;
    std::string caption;  // plain GBK bytes, up to 40 (40: no terminator)
    std::int32_t captionX = 0;
    std::int32_t captionY = 0;
    std::int32_t fontSize = 12;
    std::string fontName = "\xCB\xCE\xCC\xE5";  // 宋体 in GBK
    std::uint32_t colour = 0xFF;
    std::array<std::uint8_t, 4> style{};  // bold, italic, underline, strike-out bytes
};
Bytes rawHeader(const RawHeader& h);

Bytes rawSettings(std::int32_t soundCodec = 1, std::string_view titleGbk = "T");  // 180 bytes
Bytes rawTrailer(std::uint32_t scramble, std::uint32_t digest, std::int32_t dataOffset,
                 std::string_view magic = "kavurowfe", std::uint8_t padding = 0);  // 44 bytes

struct RawSection {
    Bytes soundBlock;  // the bytes after the sound-end word; empty: no sound (S = 0)
    std::optional<std::int32_t> soundEndWord;  // default: D + 4 + soundBlock size, or 0
    RawHeader header;
    Bytes frames;
    std::string clickText;
    std::string keyText = "0\r\n160\r\n";
    std::int32_t soundCodec = 1;
    std::uint32_t scramble = 0;
    std::uint32_t digest = 0;
};
// The section as written at data offset D.
Bytes rawSection(const RawSection& s, std::int32_t dataOffset);

Bytes rawDirectory(std::int32_t count, std::uint32_t scramble, std::uint32_t digest);  // 68 bytes
Bytes rawEntry(std::string_view nameGbk, std::int32_t start, std::int32_t end);        // 80 bytes

// `n` filler bytes standing for the program image.
Bytes filler(std::size_t n, std::uint8_t seed = 1);

// A file of the image and one section written at D = image size.
Bytes rawSingle(std::size_t imageSize, const RawSection& s);

// A multi-section file: the image, the sections (section i written at `writtenAt[i]`, or at its
// real start when absent), the table and the directory trailer.
struct RawMultiSection {
    std::string nameGbk;
    RawSection section;
    std::optional<std::int32_t> writtenAt;
};
Bytes rawMulti(std::size_t imageSize, const std::vector<RawMultiSection>& sections, std::uint32_t scramble = 0,
               std::uint32_t digest = 0);

// Bytes of a sound block for each coding, made by hand.
Bytes storedSound(ByteSpan wav);
Bytes zlibChunks(const std::vector<Bytes>& pieces);  // each piece compressed into one chunk
Bytes zlibStream(ByteSpan data);

// A Huffman tree as the 511 stored nodes; children[n] = {one, zero} for the inner nodes 256..510,
// leaves get {0, 0}.
struct TreeNode {
    std::int32_t one = 0;
    std::int32_t zero = 0;
};
Bytes huffmanBlock(const std::vector<TreeNode>& nodes, std::int32_t length, ByteSpan bitStream);
// The tree in which every byte value has the 8-bit code of its own value: decoding is the identity.
std::vector<TreeNode> identityTree();

}  // namespace sr::test
