/*
 * Builds player files byte by byte, in memory, from small structs of field values. Pieces are
 * appended to a Raw in file order: a section is its sound, header, frames, texts, settings and
 * trailer, and whole files put sections behind a filler image. The data offset passed down is an
 * absolute file position, so the bytes before a section must be known before it is built. The
 * header, settings, trailer and directory builders throw when their bytes do not add up to the
 * fixed size.
 */
#include "container/layout_fixture.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

#include "container/format_keys.h"

namespace sr::test {

// Adds exactly `width` bytes whatever the length of `s`; the cut comes first, so `width - n`
// cannot wrap below zero. A text that fills the field gets no terminator.
Raw& Raw::field(std::string_view s, std::size_t width) {
    std::size_t n = std::min(s.size(), width);
    text(s.substr(0, n));
    return zeros(width - n);
}

// Overwrites four bytes that must already exist: `at` throws past the end, and a negative offset
// becomes a huge index and throws too.
void putI32(Bytes& b, std::int64_t offset, std::int32_t v) {
    auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) b.at(static_cast<std::size_t>(offset + i)) = static_cast<std::uint8_t>(u >> (8 * i));
}

std::int32_t getI32(const Bytes& b, std::int64_t offset) { return loadI32(b.data() + offset); }

std::array<std::uint8_t, 40> scrambledCaption(std::string_view plain) {
    std::array<std::uint8_t, 40> out{};
    std::copy_n(plain.begin(), std::min<std::size_t>(plain.size(), 40), out.begin());
    const FormatKeys& k = FormatKeys::current();
    // The XOR runs over the zero filling as well, so unused positions hold the bare key byte. The
    // mask wraps the key modulo 256: with key 0x10 and step 3, position 6 gives -2, stored as
    // 0xFE.
    for (int i = 0; i < 40; ++i) out[i] ^= static_cast<std::uint8_t>((k.captionKey0 - k.captionStep * i) & 0xFF);
    return out;
}

Bytes rawHeader(const RawHeader& h) {
    Raw r;
    r.u32(0xDEADBEEF);  // reserved, not read
    r.i32(h.width).i32(h.height).i32(h.frameCount);
    r.u32(0xCAFEF00D);
    r.i32(h.framePeriod);
    r.zeros(12);
    r.u32(h.cursorFlag);
    for (int i = 0; i < 40; ++i) r.u8(static_cast<std::uint8_t>(0x40 + i));  // skipped bytes
    auto caption = scrambledCaption(h.caption);
    r.bytes(caption);
    r.i32(h.captionX).i32(h.captionY).i32(h.fontSize);
    r.field(h.fontName, 20);
    r.u32(h.colour);
    for (auto s : h.style) r.u8(s);
    // Eleven 4-byte words (44) + 12 zeros + 40 skipped + 40 caption + 20 font name + 4 style bytes
    // = 160.
    if (r.size() != 160) throw std::logic_error("header size");
    return r.b;
}

Bytes rawSettings(std::int32_t soundCodec, std::string_view titleGbk) {
    Raw r;
    // Each word but the first holds its own position, so a value read from the wrong word shows
    // where it came from.
    for (std::uint32_t v = 1; v <= 14; ++v) r.u32(v == 1 ? 0x00112233 : v);
    r.field(titleGbk, 24);
    r.i32(2);           // block codec
    r.i32(soundCodec);  // sound codec
    r.u32(1).u32(1).u32(1);
    r.zeros(80);
    if (r.size() != 180) throw std::logic_error("settings size");
    return r.b;
}

Bytes rawTrailer(std::uint32_t scramble, std::uint32_t digest, std::int32_t dataOffset, std::string_view magic,
                 std::uint8_t padding) {
    Raw r;
    r.u32(scramble).u32(digest);
    for (int i = 0; i < 20; ++i) r.u8(static_cast<std::uint8_t>(0xA0 + i));  // reserved
    r.i32(dataOffset);
    // The magic starts 12 bytes before the end and `padding` lies 3 before it; rawDirectory keeps
    // its magic at the same distance.
    r.field(magic, 9);
    r.u8(padding).u8(0).u8(0);
    if (r.size() != 44) throw std::logic_error("trailer size");
    return r.b;
}

Bytes rawSection(const RawSection& s, std::int32_t dataOffset) {
    Raw r;
    // The word is the file position just behind the sound, where the header starts: D = 1000 with
    // a 10-byte block gives 1014.
    std::int32_t word = s.soundBlock.empty() ? 0 : dataOffset + 4 + static_cast<std::int32_t>(s.soundBlock.size());
    r.i32(s.soundEndWord.value_or(word));
    r.bytes(s.soundBlock);
    r.bytes(rawHeader(s.header));
    r.bytes(s.frames);
    r.text(s.clickText);
    // Lengths follow their texts, so the texts are found from the end backwards: the key text's
    // length lies 44 + 180 + 4 = 228 bytes before the section's end.
    r.i32(static_cast<std::int32_t>(s.clickText.size()));
    r.text(s.keyText);
    r.i32(static_cast<std::int32_t>(s.keyText.size()));
    r.bytes(rawSettings(s.soundCodec));
    r.bytes(rawTrailer(s.scramble, s.digest, dataOffset));
    return r.b;
}

Bytes rawDirectory(std::int32_t count, std::uint32_t scramble, std::uint32_t digest) {
    Raw r;
    for (int i = 0; i < 12; ++i) r.u8(0x11);
    r.i32(count).u32(scramble).u32(digest);
    for (int i = 0; i < 32; ++i) r.u8(0x22);
    r.text("kavuroedj").u8(0);
    r.u8(0x33).u8(0x33);
    if (r.size() != 68) throw std::logic_error("directory size");
    return r.b;
}

Bytes rawEntry(std::string_view nameGbk, std::int32_t start, std::int32_t end) {
    Raw r;
    r.field(nameGbk, 52);
    r.i32(start).i32(end);
    for (int i = 0; i < 20; ++i) r.u8(0x44);
    return r.b;
}

Bytes filler(std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    std::uint8_t x = seed;
    for (auto& v : b) v = x = static_cast<std::uint8_t>(x * 73 + 41);
    if (n >= 2) b[0] = 'M', b[1] = 'Z';
    return b;
}

Bytes rawSingle(std::size_t imageSize, const RawSection& s) {
    Bytes out = filler(imageSize);
    Bytes body = rawSection(s, static_cast<std::int32_t>(imageSize));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes rawMulti(std::size_t imageSize, const std::vector<RawMultiSection>& sections, std::uint32_t scramble,
               std::uint32_t digest) {
    Raw file;
    file.bytes(filler(imageSize));
    Raw table;
    for (const auto& s : sections) {
        auto start = static_cast<std::int32_t>(file.size());
        // Only the offsets inside the section follow `writtenAt`; the table entry keeps the real
        // start and end.
        file.bytes(rawSection(s.section, s.writtenAt.value_or(start)));
        table.bytes(rawEntry(s.nameGbk, start, static_cast<std::int32_t>(file.size())));
    }
    file.bytes(table.b);
    file.bytes(rawDirectory(static_cast<std::int32_t>(sections.size()), scramble, digest));
    return file.b;
}

Bytes storedSound(ByteSpan wav) {
    Raw r;
    r.i32(static_cast<std::int32_t>(wav.size())).bytes(wav);
    return r.b;
}

Bytes zlibStream(ByteSpan data) {
    uLongf len = compressBound(static_cast<uLong>(data.size()));
    Bytes out(len);
    if (compress(out.data(), &len, data.data(), static_cast<uLong>(data.size())) != Z_OK)
        throw std::runtime_error("compress");
    // `compress` has lowered `len` from the upper bound to the real size; without the cut, zeros
    // would trail the stream.
    out.resize(len);
    return out;
}

Bytes zlibChunks(const std::vector<Bytes>& pieces) {
    Raw r;
    r.i32(static_cast<std::int32_t>(pieces.size()));
    for (const auto& p : pieces) {
        Bytes z = zlibStream(p);
        r.i32(static_cast<std::int32_t>(z.size())).bytes(z);
    }
    return r.b;
}

Bytes huffmanBlock(const std::vector<TreeNode>& nodes, std::int32_t length, ByteSpan bitStream) {
    if (nodes.size() != 511) throw std::logic_error("a Huffman tree has 511 nodes");
    Raw r;
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        r.u32(0x77777777);                     // weight, not read
        r.u32(static_cast<std::uint32_t>(n));  // parent, not read
        r.i32(nodes[n].one).i32(nodes[n].zero);
    }
    // The nodes take 511 * 16 = 8176 bytes, so the length lies at 8176 and the bits at 8180.
    r.i32(length).bytes(bitStream);
    return r.b;
}

std::vector<TreeNode> identityTree() {
    // Heap index h (1..255) of a complete tree of depth 8 is node 511 - h, so the root (h = 1) is 510;
    // after 8 bits the heap index is 256 + the byte value: that leaf.
    auto nodeOf = [](std::int32_t heap) { return heap >= 256 ? heap - 256 : 511 - heap; };
    std::vector<TreeNode> nodes(511);
    // The root, node 510, gets one = 508 and zero = 509. Bits are taken from the highest down:
    // 0x41 leads to heap index 256 + 65 = 321, leaf 65.
    for (std::int32_t h = 1; h < 256; ++h) nodes[nodeOf(h)] = TreeNode{nodeOf(2 * h + 1), nodeOf(2 * h)};
    return nodes;
}

}  // namespace sr::test
