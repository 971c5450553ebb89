// The sound block and extractsound: stored, zlib chunks, Huffman; progress steps;
// the table-driven Huffman decoder against the bit-by-bit walk of the format.

#include "container/sound.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "authoring/writer.h"
#include "container/huffman_table.h"
#include "container/layout_fixture.h"

namespace sr {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using test::RawSection;
using test::TreeNode;

// A single-recording file whose section carries `soundBlock` under `codec`.
Bytes fileWithSound(Bytes soundBlock, std::int32_t codec) {
    RawSection s;
    s.soundBlock = std::move(soundBlock);
    // The codec is set apart from the block's bytes, so a test can pair one block with several
    // codec values, as HuffmanCodecValue does.
    s.soundCodec = codec;
    return test::rawSingle(777, s);
}

// Takes the path a reader takes: parse the container, then read its first section. The checks are
// EXPECT because gtest's ASSERT macros need a function returning void. After a failure an empty
// payload comes back, so the test goes on without touching a missing value.
SectionPayload sectionOf(const Bytes& file) {
    auto info = readContainer(MemorySource::borrow(file));
    EXPECT_TRUE(info.ok()) << info.error().message;
    if (!info.ok()) return {};
    auto p = readSection(MemorySource::borrow(file), info->sections[0].range);
    EXPECT_TRUE(p.ok()) << p.error().message;
    return p.ok() ? p.value() : SectionPayload{};
}

// What a caller of extractsound can observe. After a failure `wav`, `writes` and `progress` still
// hold what was delivered before it, which several tests rely on.
struct Extraction {
    Bytes wav;
    std::vector<std::size_t> writes;  // size of each sink call
    std::vector<std::int32_t> progress;
    bool ok = true;
    Error error;
};

// Runs extractsound with a sink that keeps the bytes and reports success, so an error seen here
// comes from the sound data and not from the sink. SinkFailure covers sinks that fail.
Extraction extract(const Bytes& file) {
    SectionPayload section = sectionOf(file);
    Extraction x;
    auto r = extractsound(
        MemorySource::borrow(file), section,
        [&](std::span<const std::uint8_t> b) -> Result<void> {
            // The bytes are copied during the call, so the result does not depend on how long the
            // span stays valid.
            x.wav.insert(x.wav.end(), b.begin(), b.end());
            x.writes.push_back(b.size());
            return {};
        },
        [&](std::int32_t position) { x.progress.push_back(position); });
    x.ok = r.ok();
    if (!r.ok()) x.error = r.error();
    return x;
}

// For blocks whose head should be readable. A failure is recorded and a default head returned, so
// the checks after it still run.
SoundHead headOf(const Bytes& file) {
    auto h = readSoundHead(MemorySource::borrow(file), sectionOf(file));
    EXPECT_TRUE(h.ok()) << h.error().message;
    return h.ok() ? h.value() : SoundHead{};
}

// The counterpart of headOf for blocks that must be refused. If the head is read after all, the
// empty string makes the caller's HasSubstr check fail too, instead of an error being taken from a
// good result.
std::string headError(const Bytes& file) {
    auto h = readSoundHead(MemorySource::borrow(file), sectionOf(file));
    EXPECT_FALSE(h.ok());
    return h.ok() ? std::string() : h.error().message;
}

// The same size and seed give the same bytes on each run. Values stay within 38..222 (128 - 90 up
// to 128 + 90 + 4), so the conversion from double to a byte never leaves the byte's range.
Bytes pattern(std::size_t n, std::uint32_t seed = 1) {
    Bytes b(n);
    std::mt19937 gen(seed);
    // Compressible but not trivial: a slow wave with a little noise.
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(128 + 90 * std::sin(static_cast<double>(i) * 0.01) + (gen() % 5));
    return b;
}

// The low byte of each generator draw. Unlike pattern(), it has no regularity that zlib could use,
// so compressed data stays about as large as its input.
Bytes noise(std::size_t n, std::uint32_t seed) {
    Bytes b(n);
    std::mt19937 gen(seed);
    for (auto& v : b) v = static_cast<std::uint8_t>(gen());
    return b;
}

// No codec value is an error: zero, negative numbers and both ends of the int32 range select
// Huffman as well.
TEST(SoundCoding, ValuesOtherThanOneAndTwoAreHuffman) {
    EXPECT_EQ(soundCodingOf(1), SoundCoding::Stored);
    EXPECT_EQ(soundCodingOf(2), SoundCoding::ZlibChunks);
    for (std::int32_t v : {0, 3, 4, -1, 255, INT32_MAX, INT32_MIN}) EXPECT_EQ(soundCodingOf(v), SoundCoding::Huffman) << v;
}

TEST(ExtractSound, SectionWithoutSound) {
    // A default RawSection carries no sound block. Reading the head and extracting must both
    // report that, instead of giving an empty WAV as a stored sound of length 0 does.
    Bytes file = test::rawSingle(100, RawSection{});
    Extraction x = extract(file);
    EXPECT_FALSE(x.ok);
    EXPECT_THAT(x.error.message, HasSubstr("no sound"));
    EXPECT_THAT(headError(file), HasSubstr("no sound"));
}

// --- codec 1: stored ---

TEST(StoredSound, CopiedInPortionsOf10000WithTheirNumbersAsProgress) {
    Bytes wav = pattern(25000);
    Bytes file = fileWithSound(test::storedSound(wav), 1);
    SoundHead head = headOf(file);
    EXPECT_EQ(head.coding, SoundCoding::Stored);
    EXPECT_EQ(head.length, 25000);
    // The head counts full portions, 25000 / 10000 = 2, while the progress calls number the
    // portions from 0 and include the short last one. Here the last progress value therefore
    // equals progressSteps.
    EXPECT_EQ(head.progressSteps, 2);
    Extraction x = extract(file);
    ASSERT_TRUE(x.ok) << x.error.message;
    EXPECT_EQ(x.wav, wav);
    EXPECT_THAT(x.writes, ElementsAre(10000u, 10000u, 5000u));
    EXPECT_THAT(x.progress, ElementsAre(0, 1, 2));
}

// With no remainder there is no third portion: progress ends at 1, one below progressSteps, and no
// empty portion is reported.
TEST(StoredSound, ExactMultipleOfThePortion) {
    Bytes wav = pattern(20000);
    Bytes file = fileWithSound(test::storedSound(wav), 1);
    EXPECT_EQ(headOf(file).progressSteps, 2);
    Extraction x = extract(file);
    ASSERT_TRUE(x.ok);
    EXPECT_EQ(x.wav, wav);
    EXPECT_THAT(x.progress, ElementsAre(0, 1));
}

// Length 0 is valid and differs from a section without sound: extraction succeeds and progress is
// not called at all.
TEST(StoredSound, EmptyWav) {
    Extraction x = extract(fileWithSound(test::storedSound({}), 1));
    ASSERT_TRUE(x.ok);
    EXPECT_TRUE(x.wav.empty());
    EXPECT_TRUE(x.progress.empty());
}

TEST(StoredSound, NegativeLength) {
    test::Raw r;
    // The zeros leave room behind the length word, so it is the sign that gets refused and not a
    // block that is too short.
    r.i32(-5).zeros(20);
    Bytes file = fileWithSound(r.b, 1);
    EXPECT_THAT(headError(file), HasSubstr("sound length -5 is negative"));
    EXPECT_THAT(extract(file).error.message, HasSubstr("sound length -5 is negative"));
}

// The limit is the end of the sound block, not of the file. The length word promises 11 bytes and
// 10 follow it.
TEST(StoredSound, LengthRunningPastTheSoundBlock) {
    test::Raw r;
    r.i32(11).zeros(10);  // one byte short
    Bytes file = fileWithSound(r.b, 1);
    EXPECT_THAT(headError(file), HasSubstr("sound length 11 runs past the sound block"));
}

TEST(StoredSound, ReadsStayInsideTheSoundBlock) {
    // The bytes after the sound block (the SectionHeader) are never part of the WAV.
    test::Raw r;
    // The length word and the four letters fill the block exactly, so reading one byte too many
    // would add a fifth byte to the result.
    r.i32(4).text("RIFF");
    Extraction x = extract(fileWithSound(r.b, 1));
    ASSERT_TRUE(x.ok);
    EXPECT_EQ(std::string(x.wav.begin(), x.wav.end()), "RIFF");
}

// --- codec 2: zlib chunks ---

TEST(ZlibSound, ChunksInflatedInOrderWithTheirIndexAsProgress) {
    // 125000 bytes is the most one chunk may inflate to. The empty piece adds nothing to the WAV
    // but still takes index 2 in the progress.
    std::vector<Bytes> pieces = {pattern(1000, 1), pattern(125000, 2), Bytes{}, pattern(7, 3)};
    Bytes file = fileWithSound(test::zlibChunks(pieces), 2);
    SoundHead head = headOf(file);
    EXPECT_EQ(head.coding, SoundCoding::ZlibChunks);
    EXPECT_EQ(head.chunkCount, 4);
    // For zlib a step is a chunk, whatever its size, so the step count equals the chunk count and
    // not a number of 10000-byte portions.
    EXPECT_EQ(head.progressSteps, 4);
    Extraction x = extract(file);
    ASSERT_TRUE(x.ok) << x.error.message;
    Bytes expected;
    for (const auto& p : pieces) expected.insert(expected.end(), p.begin(), p.end());
    EXPECT_EQ(x.wav, expected);
    EXPECT_THAT(x.progress, ElementsAre(0, 1, 2, 3));
}

// A count of 0 is a valid, empty WAV, like a stored sound of length 0.
TEST(ZlibSound, NoChunks) {
    Extraction x = extract(fileWithSound(test::zlibChunks({}), 2));
    ASSERT_TRUE(x.ok);
    EXPECT_TRUE(x.wav.empty());
    EXPECT_TRUE(x.progress.empty());
}

TEST(ZlibSound, ChunkInflatingPastTheOutputBuffer) {
    // 125001 is one byte over the limit that the 125000-byte piece above just meets. The good
    // chunk in front shows that the message counts chunks from 0 and that progress stops at the
    // last chunk written.
    Bytes file = fileWithSound(test::zlibChunks({pattern(100, 1), pattern(125001, 2)}), 2);
    Extraction x = extract(file);
    ASSERT_FALSE(x.ok);
    EXPECT_EQ(x.error.kind, ErrorKind::Inflate);
    EXPECT_THAT(x.error.message, HasSubstr("sound chunk 1"));
    EXPECT_THAT(x.error.message, HasSubstr("inflates to more than 125000 bytes"));
    EXPECT_THAT(x.progress, ElementsAre(0));  // the first chunk was written
}

TEST(ZlibSound, DamagedStreamIsAnInflateError) {
    test::Raw r;
    Bytes z = test::zlibStream(pattern(5000));
    z[z.size() / 2] ^= 0x55;
    z[z.size() - 1] ^= 0xFF;  // the Adler-32 check at the end is wrong in any case
    // The block is laid out by hand as the chunk count, the compressed length and the compressed
    // bytes, because the stream was altered after compression.
    r.i32(1).i32(static_cast<std::int32_t>(z.size())).bytes(z);
    Extraction x = extract(fileWithSound(r.b, 2));
    ASSERT_FALSE(x.ok);
    EXPECT_EQ(x.error.kind, ErrorKind::Inflate);
    EXPECT_THAT(x.error.message, HasSubstr("sound chunk 0"));
}

TEST(ZlibSound, TruncatedStreamIsAnInflateError) {
    test::Raw r;
    Bytes z = test::zlibStream(pattern(5000));
    // The cut takes the four bytes of the Adler-32 check and some of the compressed data before
    // it. The length word is written from the shortened size, so the block is consistent and just
    // the zlib stream is incomplete. Unlike a Huffman stream that ends early, this is an error.
    z.resize(z.size() - 10);
    r.i32(1).i32(static_cast<std::int32_t>(z.size())).bytes(z);
    Extraction x = extract(fileWithSound(r.b, 2));
    ASSERT_FALSE(x.ok);
    EXPECT_EQ(x.error.kind, ErrorKind::Inflate);
}

// Zero compressed bytes are not an empty chunk. An empty piece is still a complete zlib stream,
// with a header and a check value, as the Bytes{} piece in
// ChunksInflatedInOrderWithTheirIndexAsProgress shows.
TEST(ZlibSound, EmptyCompressedChunkIsAnInflateError) {
    test::Raw r;
    r.i32(1).i32(0);
    Extraction x = extract(fileWithSound(r.b, 2));
    ASSERT_FALSE(x.ok);
    EXPECT_EQ(x.error.kind, ErrorKind::Inflate);
}

TEST(ZlibSound, CompressedLengthAbove100000) {
    test::Raw r;
    // All 100001 bytes are present, so the length does not run past the block and the limit itself
    // is what refuses it. The kind is Malformed, not Inflate, which sets it apart from a stream
    // zlib cannot read.
    r.i32(1).i32(100001).zeros(100001);
    Extraction x = extract(fileWithSound(r.b, 2));
    ASSERT_FALSE(x.ok);
    EXPECT_EQ(x.error.kind, ErrorKind::Malformed);
    EXPECT_THAT(x.error.message, HasSubstr("compressed length 100001 exceeds 100000"));
}

// The message must give the chunk's index and its position as well as the bad value.
TEST(ZlibSound, NegativeCompressedLength) {
    test::Raw r;
    r.i32(1).i32(-1).zeros(8);
    Extraction x = extract(fileWithSound(r.b, 2));
    EXPECT_THAT(x.error.message, HasSubstr("sound chunk 0 at "));
    EXPECT_THAT(x.error.message, HasSubstr("compressed length -1 is negative"));
}

TEST(ZlibSound, CompressedLengthRunningPastTheSoundBlock) {
    test::Raw r;
    // One byte short of the 50 promised. The length is within the 100000 limit, so the end of the
    // block is what refuses it.
    r.i32(1).i32(50).zeros(49);
    Extraction x = extract(fileWithSound(r.b, 2));
    EXPECT_THAT(x.error.message, HasSubstr("compressed length 50 runs past the sound block"));
}

TEST(ZlibSound, FewerChunksThanCounted) {
    Bytes block = test::zlibChunks({pattern(300)});
    test::putI32(block, 0, 3);  // the block has room for 3 length words, but holds only one chunk
    Extraction x = extract(fileWithSound(block, 2));
    ASSERT_FALSE(x.ok);
    // The count of 3 gets past the check that ChunkCountThatCannotFit runs into, so the shortage
    // shows up when the second chunk, index 1, is due.
    EXPECT_THAT(x.error.message, HasSubstr("sound chunk 1"));
    EXPECT_THAT(x.error.message, HasSubstr("runs past the sound block"));
}

TEST(ZlibSound, NegativeChunkCount) {
    test::Raw r;
    r.i32(-2).zeros(8);
    EXPECT_THAT(headError(fileWithSound(r.b, 2)), HasSubstr("sound chunk count -2 is negative"));
}

TEST(ZlibSound, ChunkCountThatCannotFit) {
    test::Raw r;
    // 1000 chunks need at least 4000 bytes for their length words and 40 are there, so the head is
    // refused before a chunk is looked at.
    r.i32(1000).zeros(40);
    EXPECT_THAT(headError(fileWithSound(r.b, 2)), HasSubstr("sound chunk count 1000 runs past the sound block"));
}

// --- Huffman ---

// The format's decoder, bit by bit: the reference for the table-driven one.
struct WalkResult {
    Bytes out;
    // Set when a branch leads outside 0..510. `out` then holds the symbols decoded before that
    // branch.
    bool badNode = false;
};

// Starts at the root, node 510, and takes the bits of each byte from the highest down. A child
// below 256 is an output byte and sends the walk back to the root; 256..510 is the next inner
// node. `node` lives outside the byte loop, so a code may span bytes.
WalkResult walk(const std::vector<TreeNode>& nodes, std::int64_t length, ByteSpan stream) {
    WalkResult r;
    std::int32_t node = 510;
    for (std::uint8_t byte : stream) {
        // Checked before a byte is touched, so a length of 0 reads no bits and cannot meet a bad
        // node. The check after each symbol covers the other lengths.
        if (static_cast<std::int64_t>(r.out.size()) >= length) break;
        for (int bit = 7; bit >= 0; --bit) {
            std::int32_t child = ((byte >> bit) & 1) ? nodes[node].one : nodes[node].zero;
            // A child is checked when the walk reaches it, not in advance, so a damaged branch
            // that no code takes is harmless. The check also keeps `node` a valid index into the
            // 511 nodes.
            if (child < 0 || child > 510) {
                r.badNode = true;
                return r;
            }
            if (child < 256) {
                r.out.push_back(static_cast<std::uint8_t>(child));
                node = 510;
                // Stops within the byte: the bits left over are padding and must neither give
                // symbols nor lead to a bad node.
                if (static_cast<std::int64_t>(r.out.size()) == length) return r;
            } else {
                node = child;
            }
        }
    }
    // The stream ran out first. A code read halfway is dropped, and the shorter output is no
    // error.
    return r;
}

// A = 0, B = 10, C = 11; the other inner nodes are unreachable.
std::vector<TreeNode> abcTree() {
    std::vector<TreeNode> nodes(511);
    // The branch for a 1 bit comes first in TreeNode, the one for a 0 bit second: from the root, 0
    // gives A and 1 leads to node 509, where 0 gives B and 1 gives C.
    nodes[510] = TreeNode{509, 'A'};
    nodes[509] = TreeNode{'C', 'B'};
    return nodes;
}

// Codec 3 stands in for the many values that select Huffman; HuffmanCodecValue passes others.
Bytes huffmanFile(const std::vector<TreeNode>& nodes, std::int32_t length, ByteSpan stream, std::int32_t codec = 3) {
    return fileWithSound(test::huffmanBlock(nodes, length, stream), codec);
}

TEST(HuffmanSound, ExactlyLSymbolsFollowedByPaddingBits) {
    // 0 10 11 and five padding bits that would decode to more A's.
    const Bytes stream = {0x58};
    // 0x58 is 0101 1000. A, B and C use up its first five bits, and the length of 3 keeps the
    // remaining zeros from being decoded.
    Extraction x = extract(huffmanFile(abcTree(), 3, stream));
    ASSERT_TRUE(x.ok) << x.error.message;
    EXPECT_EQ(std::string(x.wav.begin(), x.wav.end()), "ABC");
    // Progress counts full 10000-byte buffers, so a short Huffman sound reports none.
    EXPECT_TRUE(x.progress.empty());
}

TEST(HuffmanSound, LEndingInTheMiddleOfAByte) {
    const Bytes stream = {0x58, 0xFF};
    // 0x58 alone holds six symbols, ABCAAA. A length of 5 leaves its last bit unused and the
    // second byte, which would start with C, unread.
    Extraction x = extract(huffmanFile(abcTree(), 5, stream));
    ASSERT_TRUE(x.ok);
    EXPECT_EQ(std::string(x.wav.begin(), x.wav.end()), "ABCAA");
}

TEST(HuffmanSound, StreamEndingEarlyGivesAShorterWavWithoutError) {
    const Bytes stream = {0x58};
    // The length asks for 1000 bytes but one stream byte gives six. The length is an upper limit
    // here, while for a stored sound one that is too large is an error.
    Extraction x = extract(huffmanFile(abcTree(), 1000, stream));
    ASSERT_TRUE(x.ok);
    EXPECT_EQ(std::string(x.wav.begin(), x.wav.end()), "ABCAAA");
}

TEST(HuffmanSound, EmptyStream) {
    Extraction x = extract(huffmanFile(abcTree(), 10, {}));
    ASSERT_TRUE(x.ok);
    EXPECT_TRUE(x.wav.empty());
}

TEST(HuffmanSound, ZeroLengthReadsNothing) {
    auto nodes = abcTree();
    nodes[510].zero = -1;  // would be an error if anything were decoded
    Extraction x = extract(huffmanFile(nodes, 0, Bytes{0x00}));
    ASSERT_TRUE(x.ok);
    EXPECT_TRUE(x.wav.empty());
}

TEST(HuffmanSound, NodeNumberOutsideTheTreeWhenReached) {
    auto nodes = abcTree();
    nodes[509].one = 600;  // C is unreachable now
    // 0 gives A, 10 gives B, then 11 passes node 509 and takes its damaged branch. The message
    // names the node, the bit and the target, and the two good bytes must reach the sink before
    // the error is returned.
    Extraction x = extract(huffmanFile(nodes, 10, Bytes{0x58}));
    ASSERT_FALSE(x.ok);
    EXPECT_EQ(x.error.kind, ErrorKind::Malformed);
    EXPECT_THAT(x.error.message, HasSubstr("Huffman node 509 leads on a 1 bit to node 600, outside 0..510"));
    EXPECT_EQ(std::string(x.wav.begin(), x.wav.end()), "AB");  // what was decoded before it
}

TEST(HuffmanSound, NegativeNodeNumberWhenReached) {
    auto nodes = abcTree();
    nodes[510].zero = -1;
    Extraction x = extract(huffmanFile(nodes, 10, Bytes{0x00}));
    ASSERT_FALSE(x.ok);
    EXPECT_THAT(x.error.message, HasSubstr("Huffman node 510 leads on a 0 bit to node -1"));
}

// The tree is not validated as a whole, so a file with a damaged branch still plays if its stream
// stays off that branch.
TEST(HuffmanSound, BadNodeNotReachedIsNoError) {
    auto nodes = abcTree();
    nodes[509].one = 600;
    // B B B B: 10 10 10 10 never takes the bad branch.
    Extraction x = extract(huffmanFile(nodes, 4, Bytes{0xAA}));
    ASSERT_TRUE(x.ok) << x.error.message;
    EXPECT_EQ(std::string(x.wav.begin(), x.wav.end()), "BBBB");
}

// The table handles a whole byte per step, so the second symbol and the bad branch fall into the
// same lookup. The length has to win, as it does in the bit-by-bit walk.
TEST(HuffmanSound, LReachedBeforeTheBadNodeInTheSameByte) {
    auto nodes = abcTree();
    nodes[509].one = 600;
    Extraction x = extract(huffmanFile(nodes, 2, Bytes{0x58}));  // A B, then the bad branch
    ASSERT_TRUE(x.ok) << x.error.message;
    EXPECT_EQ(std::string(x.wav.begin(), x.wav.end()), "AB");
}

TEST(HuffmanSound, FullBuffersAreProgressSteps) {
    Bytes wav = pattern(35000);
    // Under identityTree the decoded output equals the stream byte for byte, so `wav` serves as
    // both the stream and the expected result.
    Bytes file = huffmanFile(test::identityTree(), 35000, wav);
    SoundHead head = headOf(file);
    EXPECT_EQ(head.coding, SoundCoding::Huffman);
    EXPECT_EQ(head.length, 35000);
    EXPECT_EQ(head.progressSteps, 3);
    Extraction x = extract(file);
    ASSERT_TRUE(x.ok);
    EXPECT_EQ(x.wav, wav);
    EXPECT_THAT(x.writes, ElementsAre(10000u, 10000u, 10000u, 5000u));
    // Huffman progress differs from stored: it counts from 1, and the last 5000 bytes, which do
    // not fill a buffer, are written without a step.
    EXPECT_THAT(x.progress, ElementsAre(1, 2, 3));
}

TEST(HuffmanSound, ExactMultipleOfTheBuffer) {
    Bytes wav = pattern(20000);
    Extraction x = extract(huffmanFile(test::identityTree(), 20000, wav));
    ASSERT_TRUE(x.ok);
    EXPECT_EQ(x.wav, wav);
    // The buffer that fills up just as the sound ends is written once and counted; no empty write
    // follows it.
    EXPECT_THAT(x.writes, ElementsAre(10000u, 10000u));
    EXPECT_THAT(x.progress, ElementsAre(1, 2));
}

class HuffmanCodecValue : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(HuffmanCodecValue, IsDecodedAsHuffman) {
    Bytes wav = pattern(100);
    Extraction x = extract(huffmanFile(test::identityTree(), 100, wav, GetParam()));
    ASSERT_TRUE(x.ok) << x.error.message;
    EXPECT_EQ(x.wav, wav);
}

INSTANTIATE_TEST_SUITE_P(Cases, HuffmanCodecValue, ::testing::Values(0, 3, 4, -1, 1000));

TEST(HuffmanSound, NegativeLength) {
    Bytes file = huffmanFile(abcTree(), -1, Bytes{0x58});
    EXPECT_THAT(headError(file), HasSubstr("sound length -1 is negative"));
}

TEST(HuffmanSound, TreeRunningPastTheSoundBlock) {
    Bytes block = test::huffmanBlock(abcTree(), 3, {});
    // The tree and the length word need 8180 bytes, so this leaves the block one byte short.
    block.resize(8179);
    EXPECT_THAT(headError(fileWithSound(block, 3)), HasSubstr("Huffman tree and sound length (8180 bytes) run past"));
}

TEST(HuffmanSound, HugeLengthWithShortStream) {
    // L says 2 GB; the stream decides how much comes out, and nothing is allocated for L.
    Bytes wav = pattern(3000);
    Extraction x = extract(huffmanFile(test::identityTree(), INT32_MAX, wav));
    ASSERT_TRUE(x.ok);
    EXPECT_EQ(x.wav, wav);
}

// The room a WAV needs is known before it is written; a small file may claim gigabytes.
TEST(SoundHead, TheMostBytesTheWavCanHaveBoundWhatComesOut) {
    const Bytes zeros(100, 0x00);  // eight A's per byte in the ABC tree: the most a byte can give
    // For zlib the bound is the chunk count times the most a chunk may hold, whatever the chunks
    // really inflate to. For Huffman it is the smaller of L and eight symbols per stream byte: 100
    // bytes allow 800, so L = 700 decides in one case and the stream in the other.
    const struct {
        const char* name;
        Bytes file;
        std::int64_t maxWavBytes;
    } cases[] = {
        {"stored", fileWithSound(test::storedSound(pattern(23456)), 1), 23456},
        {"zlib chunks", fileWithSound(test::zlibChunks({pattern(1000, 1), pattern(125000, 2), Bytes{}}), 2),
         3 * kMaxSoundChunkOut},
        {"Huffman, L below the stream's most", huffmanFile(abcTree(), 700, zeros), 700},
        {"Huffman, L above the stream's most", huffmanFile(abcTree(), INT32_MAX, zeros), 800},
        {"Huffman, no stream", huffmanFile(abcTree(), INT32_MAX, {}), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(headOf(c.file).maxWavBytes, c.maxWavBytes);
        Extraction x = extract(c.file);
        ASSERT_TRUE(x.ok) << x.error.message;
        // The bound is a ceiling, not a prediction: the three zlib chunks give 126000 bytes, well
        // below theirs.
        EXPECT_LE(static_cast<std::int64_t>(x.wav.size()), c.maxWavBytes);
    }
    // Shows that eight symbols per byte can really occur, so a lower Huffman bound would be too
    // small.
    EXPECT_EQ(extract(huffmanFile(abcTree(), INT32_MAX, zeros)).wav.size(), 800u);
}

// An entry answers for one state and one whole byte: which symbols come out and in which state the
// next byte starts. A state is the inner node's number less 256, so node 509 is state 253. The
// four entries here are worked out by hand on the ABC tree.
TEST(HuffmanTable, EntriesMatchTheWalkForEveryStateAndByte) {
    auto tree = abcTree();
    std::vector<HuffmanNode> nodes(511);
    for (int i = 0; i < 511; ++i) nodes[i] = HuffmanNode{tree[i].one, tree[i].zero};
    HuffmanTable table(nodes);
    const auto e = table.entry(HuffmanTable::rootState(), 0x58);  // 0 10 11 000
    // `info` holds the number of symbols: A, B, C and three more A's make six. The last bit
    // completes a code, so the next state is the root.
    EXPECT_EQ(e.emit.info, 6);
    EXPECT_EQ(std::string(e.emit.symbols, e.emit.symbols + 6), "ABCAAA");
    EXPECT_EQ(e.next, HuffmanTable::rootState());
    // Seven 0 bits give seven A's. The final 1 opens a code that this byte does not finish, so the
    // state must carry node 509 over to the next byte.
    const auto half = table.entry(HuffmanTable::rootState(), 0x01);  // 0000000 1: ends on node 509
    EXPECT_EQ(half.emit.info, 7);
    EXPECT_EQ(half.next, 509 - 256);
    const auto from509 = table.entry(509 - 256, 0x80);  // 1: C, then 7 A's
    EXPECT_EQ(from509.emit.info, 8);
    EXPECT_EQ(from509.emit.symbols[0], 'C');
    nodes[509].one = 600;
    HuffmanTable damaged(nodes);
    const auto bad = damaged.entry(HuffmanTable::rootState(), 0x4C);  // 0 10 0 11: A B A, then 600
    // For a bad branch `info` combines the flag with the count of symbols before it. The decoder
    // needs that count to write the good bytes first and to see whether the length was reached
    // before the bad branch.
    EXPECT_EQ(bad.emit.info, HuffmanTable::kBadNode | 3);
    EXPECT_EQ(std::string(bad.emit.symbols, bad.emit.symbols + 3), "ABA");
    // The message is asked for with the same state and byte that gave the bad entry.
    EXPECT_THAT(damaged.describeBadNode(HuffmanTable::rootState(), 0x4C),
                HasSubstr("Huffman node 509 leads on a 1 bit to node 600"));
}

// Random trees (well-formed, damaged, and arbitrary graphs with cycles), random streams and
// lengths: the table-driven decoder must give the walk's bytes, error and progress exactly.
class HuffmanRandom : public ::testing::TestWithParam<int> {};

std::vector<TreeNode> randomTree(std::mt19937& gen) {
    // Join random pairs of the open subtrees; inner nodes get 256, 257, ... so the last is 510.
    std::vector<std::int32_t> open(256);
    for (int i = 0; i < 256; ++i) open[i] = i;
    std::vector<TreeNode> nodes(511);
    // Each round takes two subtrees out and puts one back, so 255 rounds turn 256 leaves into one
    // tree whose root is the last node made, 510. Children are made before their parents, so the
    // tree has no cycles.
    for (std::int32_t inner = 256; inner <= 510; ++inner) {
        std::uniform_int_distribution<std::size_t> pick(0, open.size() - 1);
        std::size_t a = pick(gen);
        std::int32_t x = open[a];
        // The first pick is removed before the second is drawn; otherwise a node could get the
        // same subtree as both children.
        open.erase(open.begin() + static_cast<std::ptrdiff_t>(a));
        std::uniform_int_distribution<std::size_t> pick2(0, open.size() - 1);
        std::size_t b = pick2(gen);
        std::int32_t y = open[b];
        // The new node takes over the second subtree's place in the list, which does the second
        // removal and the insertion in one step.
        open[b] = inner;
        nodes[inner] = TreeNode{x, y};
    }
    return nodes;
}

TEST_P(HuffmanRandom, TableDecoderEqualsBitWalk) {
    // The seed follows from the test parameter alone, so a failing case can be repeated by its
    // number.
    std::mt19937 gen(static_cast<std::uint32_t>(GetParam()) * 7919u + 17u);
    // 0, 1: well-formed trees; 2, 4: damaged trees (4: L ends exactly before the bad node is
    // reached); 3: arbitrary graphs.
    const int kind = GetParam() % 5;
    std::vector<TreeNode> nodes;
    if (kind == 3) {
        // Any graph: children anywhere, a few out of range, cycles likely.
        std::uniform_int_distribution<std::int32_t> any(-2, 514);
        nodes.resize(511);
        for (auto& n : nodes) n = TreeNode{any(gen), any(gen)};
        // Keep some runs long enough to matter: most children in range.
        for (auto& n : nodes) {
            if (gen() % 8 != 0) n.one = std::clamp(n.one, 0, 510);
            if (gen() % 8 != 0) n.zero = std::clamp(n.zero, 0, 510);
        }
    } else {
        nodes = randomTree(gen);
        if (kind == 2 || kind == 4) {
            // Damage a few inner nodes.
            for (int k = 0; k < 3; ++k) {
                // Picks among nodes 256..510, so the root can be hit too. The same node may also
                // be picked twice.
                auto& n = nodes[256 + gen() % 255];
                // A bad child is 511..1510 or -1..-5, so both ends of the range check are tried.
                std::int32_t bad = (gen() % 2) ? 511 + static_cast<std::int32_t>(gen() % 1000) : -1 - static_cast<std::int32_t>(gen() % 5);
                if (gen() % 2) n.one = bad;
                else n.zero = bad;
            }
        }
    }
    // Streams: random bytes, or skewed so that short codes dominate.
    std::size_t streamSize = gen() % 40000;
    Bytes stream(streamSize);
    const bool skewed = gen() % 2;
    for (auto& b : stream) b = static_cast<std::uint8_t>(skewed ? (gen() % 4 == 0 ? gen() : 0) : gen());

    // With no real limit, this finds how many symbols the stream yields before it ends or meets a
    // bad node. The lengths below are chosen around that number.
    const WalkResult full = walk(nodes, std::numeric_limits<std::int64_t>::max(), stream);
    std::int64_t length;
    // Kind 4 is held to case 0: the length equals the symbols available, so decoding must succeed
    // although a bad branch may come next. The other kinds draw one of five ways.
    switch (kind == 4 ? 0 : gen() % 5) {
        case 0: length = static_cast<std::int64_t>(full.out.size()); break;
        // The empty case is handled apart because a remainder by zero is undefined.
        case 1: length = full.out.empty() ? 0 : static_cast<std::int64_t>(gen() % full.out.size()); break;  // mid-stream
        case 2: length = static_cast<std::int64_t>(full.out.size()) + 1 + gen() % 100; break;  // ends early
        case 3: length = gen() % 3; break;
        default: length = gen() % 200000; break;
    }
    const WalkResult expected = walk(nodes, length, stream);

    // The length fits an int32: at most 39999 stream bytes give 8 symbols each, and case 2 adds up
    // to 100, which makes 320092.
    Extraction x = extract(huffmanFile(nodes, static_cast<std::int32_t>(length), stream));
    ASSERT_EQ(x.wav.size(), expected.out.size()) << "kind " << kind << ", L " << length;
    EXPECT_TRUE(x.wav == expected.out) << "kind " << kind << ", L " << length;
    EXPECT_EQ(!x.ok, expected.badNode) << x.error.message;
    if (!x.ok) {
        EXPECT_THAT(x.error.message, HasSubstr("outside 0..510"));
    }
    // One step per full 10000 bytes, counted from 1. This holds after an error too, for the
    // buffers filled before the bad node.
    std::vector<std::int32_t> steps;
    for (std::int32_t i = 1; i <= static_cast<std::int32_t>(expected.out.size() / 10000); ++i) steps.push_back(i);
    EXPECT_EQ(x.progress, steps);
    // The last write may be shorter, so it is left out. Writing the bound as i + 1 avoids size() -
    // 1, which would wrap around when nothing was written.
    for (std::size_t i = 0; i + 1 < x.writes.size(); ++i) EXPECT_EQ(x.writes[i], 10000u);
}

INSTANTIATE_TEST_SUITE_P(Seeds, HuffmanRandom, ::testing::Range(0, 200));

// --- sinks ---

class SinkFailure : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(SinkFailure, StopsTheExtractionWithTheSinksError) {
    // Large enough that each codec has more than one write to make, three portions or two chunks,
    // so a decoder that went on after the failure would raise `calls` above 1.
    Bytes wav = pattern(30000);
    Bytes block;
    switch (GetParam()) {
        case 1: block = test::storedSound(wav); break;
        case 2: block = test::zlibChunks({wav, wav}); break;
        default: block = test::huffmanBlock(test::identityTree(), 30000, wav); break;
    }
    Bytes file = fileWithSound(block, GetParam());
    SectionPayload section = sectionOf(file);
    int calls = 0;
    // Called without a progress function, which extractsound allows. The sink's own kind and
    // message must come back unchanged.
    auto r = extractsound(MemorySource::borrow(file), section, [&](std::span<const std::uint8_t>) -> Result<void> {
        ++calls;
        return makeError("disk full", ErrorKind::Io);
    });
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, ErrorKind::Io);
    EXPECT_EQ(r.error().message, "disk full");
    EXPECT_EQ(calls, 1);
}

INSTANTIATE_TEST_SUITE_P(Codecs, SinkFailure, ::testing::Values(1, 2, 3));

// --- sound written by the writer ---

struct WriterCase {
    const char* name;
    std::int32_t codec;
    std::size_t size;
    bool incompressible;
    // Handed to the writer as it is; the cases for the other codecs leave it at 0.
    std::int32_t chunkInput;
};

class WriterSound : public ::testing::TestWithParam<WriterCase> {};

// Here the writer makes the whole file, not the raw fixtures used above, so this checks that the
// writer and the reader agree on the layout of each coding.
TEST_P(WriterSound, RoundTrip) {
    const WriterCase& c = GetParam();
    authoring::SectionSpec sectionSpec;
    sectionSpec.settings = authoring::defaultSettings();
    sectionSpec.frameWidth = sectionSpec.frameHeight = sectionSpec.frameCount = 2;
    authoring::SoundSpec sound;
    sound.wav = c.incompressible ? noise(c.size, 99) : pattern(c.size, 5);
    sound.codec = c.codec;
    sound.chunkInput = c.chunkInput;
    sectionSpec.sound = sound;
    Bytes file = authoring::writeSingle(authoring::fakeProgramImage(), sectionSpec);
    SectionPayload section = sectionOf(file);
    // The codec number must survive as given: HuffmanCodecZero expects 0 back, not the 3 used by
    // the other Huffman cases.
    EXPECT_EQ(section.settings.soundCodec, c.codec);
    SoundHead head = headOf(file);
    Extraction x = extract(file);
    ASSERT_TRUE(x.ok) << x.error.message;
    EXPECT_TRUE(x.wav == sound.wav);
    if (head.coding != SoundCoding::ZlibChunks) {
        EXPECT_EQ(head.length, static_cast<std::int32_t>(c.size));
        // Integer division: 54321 bytes give 5 steps, 123457 give 12 and 999 give none.
        EXPECT_EQ(head.progressSteps, static_cast<std::int32_t>(c.size / 10000));
    } else {
        EXPECT_EQ(static_cast<std::int32_t>(x.progress.size()), head.chunkCount);
    }
}

// The last argument names each case after its `name` field, so those must be unique and made of
// letters, digits or underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Cases, WriterSound,
                         ::testing::Values(WriterCase{"Stored", 1, 54321, false, 0},
                                           WriterCase{"StoredEmpty", 1, 0, false, 0},
                                           WriterCase{"Zlib", 2, 300000, false, 65536},
                                           WriterCase{"ZlibIncompressibleLargeChunks", 2, 300000, true, 125000},
                                           WriterCase{"HuffmanWave", 3, 123457, false, 0},
                                           WriterCase{"HuffmanNoise", 3, 65536, true, 0},
                                           WriterCase{"HuffmanCodecZero", 0, 999, false, 0},
                                           WriterCase{"HuffmanEmpty", 3, 0, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sr
