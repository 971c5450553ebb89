/*
 * Unpacks a section's sound block and hands the WAV bytes, piece by piece, to a caller's sink. The
 * block's bounds are checked first, then the counts at its head, and only then does one of three
 * extractors run, sizing its loop from those counts. Each extractor reuses one output buffer, so a
 * piece is valid only during the sink call that receives it. The first error from a read, a
 * decoder or the sink ends the work, and pieces delivered before it are not taken back.
 */
#include "container/sound.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "container/huffman_table.h"
#include "container/stream_reader.h"

namespace sr {

namespace {

constexpr std::int64_t kHuffmanTreeSize = static_cast<std::int64_t>(kHuffmanNodes) * 16;  // 8176
constexpr std::int64_t kHuffmanInput = 64 * 1024;  // bit-stream bytes read at a time

std::string blockText(std::int64_t begin, std::int64_t limit) {
    return "the sound block " + std::to_string(begin) + ".." + std::to_string(limit);
}

// The sound block: from just after the sound-end word up to the SectionHeader.
struct SoundBlock {
    std::int64_t begin;
    std::int64_t limit;
    std::int64_t size() const { return limit - begin; }
};

Result<SoundBlock> soundBlockOf(const ByteSource& file, const SectionPayload& section) {
    if (!section.hasSound()) return makeError("the section has no sound (its sound-end word is 0)");
    SoundBlock b{section.soundPos(), section.headerPos};
    // Keeps 0 <= begin <= limit <= file size, so size() is never negative for the callers. An
    // empty block passes here; readSoundHead refuses it, because every coding needs at least a
    // 4-byte word.
    if (b.begin < 0 || b.limit < b.begin || b.limit > file.size())
        return makeError(blockText(b.begin, b.limit) + " does not lie inside the file");
    return b;
}

void report(const SoundProgress& progress, std::int32_t position) {
    if (progress) progress(position);
}

Result<void> extractStored(const ByteSource& file, SoundBlock block, const SoundHead& head, const SoundSink& sink,
                           const SoundProgress& progress) {
    StreamReader in(file, block.begin + 4, block.limit);
    Bytes portion(kSoundPortion);
    std::int64_t left = head.length;
    // A length of 25000 goes out as 10000, 10000 and 5000 bytes with positions 0, 1 and 2; a
    // length of 0 never calls the sink.
    for (std::int32_t n = 0; left > 0; ++n) {
        auto take = static_cast<std::size_t>(std::min<std::int64_t>(left, kSoundPortion));
        std::span<std::uint8_t> part(portion.data(), take);
        SR_TRY(in.read(part));
        SR_TRY(sink(part));
        left -= static_cast<std::int64_t>(take);
        report(progress, n);
    }
    return {};
}

// Walks a list of length-prefixed chunks, each a zlib stream of its own. Where a chunk starts is
// known only once the one before it has been read, so the lengths are checked here, one at a time.
Result<void> extractZlibChunks(const ByteSource& file, SoundBlock block, const SoundHead& head, const SoundSink& sink,
                               const SoundProgress& progress) {
    StreamReader in(file, block.begin + 4, block.limit);
    Bytes input(kMaxSoundChunkIn);
    Bytes output(kMaxSoundChunkOut);
    for (std::int32_t chunk = 0; chunk < head.chunkCount; ++chunk) {
        const std::string where = "sound chunk " + std::to_string(chunk) + " at " + std::to_string(in.position());
        if (in.remaining() < 4) return makeError(where + ": its length word runs past " + blockText(block.begin, block.limit));
        const std::int32_t compressed = SR_TRY(in.readI32());
        if (compressed < 0) return makeError(where + ": compressed length " + std::to_string(compressed) + " is negative");
        // Must come before the read: input holds exactly kMaxSoundChunkIn bytes, and src is laid
        // over it with this length.
        if (compressed > kMaxSoundChunkIn)
            return makeError(where + ": compressed length " + std::to_string(compressed) + " exceeds " +
                             std::to_string(kMaxSoundChunkIn));
        if (compressed > in.remaining())
            return makeError(where + ": compressed length " + std::to_string(compressed) + " runs past " +
                             blockText(block.begin, block.limit));
        std::span<std::uint8_t> src(input.data(), static_cast<std::size_t>(compressed));
        SR_TRY(in.read(src));
        // In and out value for zlib: the room in output on entry, the inflated size on return.
        // Without a reset, one chunk's size would become the limit for the next.
        uLongf outLength = kMaxSoundChunkOut;
        int z = uncompress(output.data(), &outLength, src.data(), static_cast<uLong>(src.size()));
        if (z == Z_BUF_ERROR)
            return makeError(where + " inflates to more than " + std::to_string(kMaxSoundChunkOut) + " bytes",
                             ErrorKind::Inflate);
        if (z != Z_OK)
            return makeError(where + " cannot be inflated (zlib error " + std::to_string(z) + ")", ErrorKind::Inflate);
        SR_TRY(sink(std::span<const std::uint8_t>(output.data(), outLength)));
        report(progress, chunk);
    }
    return {};
}

// Tells extractHuffman what to do next: InputEnd asks for more input, OutputFull for a flush and
// another call with the same p; Done and BadNode end the decoding.
enum class HuffmanStop { InputEnd, OutputFull, Done, BadNode };

// The hot loop: one table lookup per input byte. Works on local copies so that the stores of the
// output bytes (which may alias anything) do not force the counters back to memory. Stops when the
// input ends, when the output has reached `outFull`, when L bytes are out, or at a byte whose walk
// reaches a bad node (`p` then stays on that byte).
HuffmanStop decodeRun(const HuffmanTable& table, std::uint32_t& state, std::int64_t& need,
                      const std::uint8_t*& p, const std::uint8_t* end, std::uint8_t*& out, const std::uint8_t* outFull) {
    const HuffmanTable::Emit* const emits = table.emits();
    const std::uint8_t* const nextStates = table.nextStates();
    std::uint32_t s = state;
    std::int64_t n = need;
    const std::uint8_t* in = p;
    std::uint8_t* o = out;
    HuffmanStop stop = HuffmanStop::InputEnd;
    while (in < end) {
        const std::size_t at = HuffmanTable::index(s, *in);
        const HuffmanTable::Emit& e = emits[at];
        // Copies all 8 symbol bytes whatever the count; o then moves by the emitted count alone,
        // so the next copy overwrites the surplus.
        std::memcpy(o, e.symbols, 8);  // the buffer has 8 bytes of slack for this
        const std::uint32_t emitted = e.info & HuffmanTable::kCountMask;
        // With 3 bytes still needed and 5 emitted, o moves by 3 and the other 2 stay outside the
        // output. This relies on n > 0 at entry, which the caller's loop condition ensures.
        if (emitted >= n) {
            // The walk stops the moment the L-th byte is written, even if this input byte would
            // have gone on to a bad node.
            o += n;
            n = 0;
            ++in;
            stop = HuffmanStop::Done;
            break;
        }
        o += emitted;
        n -= emitted;
        // The symbols before the bad node are already counted in o and n, but s and in are left
        // alone so that the caller can name the state and the byte.
        if (e.info & HuffmanTable::kBadNode) {
            stop = HuffmanStop::BadNode;
            break;
        }
        s = nextStates[at];
        ++in;
        // Tested after the byte is taken, so o can pass outFull: from 9999 bytes in the buffer, 8
        // more symbols give 10007, still within the slack.
        if (o >= outFull) {
            stop = HuffmanStop::OutputFull;
            break;
        }
    }
    state = s;
    need = n;
    p = in;
    out = o;
    return stop;
}

// The block holds the node table, the 4-byte length, then the bit stream. The outer loop refills
// the input, the inner one calls decodeRun until that input is used up. The decoder state lives
// across both, because a code may begin in one refill and end in the next.
Result<void> extractHuffman(const ByteSource& file, SoundBlock block, const SoundHead& head, const SoundSink& sink,
                            const SoundProgress& progress) {
    Bytes stored = SR_TRY(file.readBytes(block.begin, kHuffmanTreeSize));
    const auto nodes = HuffmanTable::parseNodes(stored);
    const auto table = std::make_unique<HuffmanTable>(nodes);

    // The player's 10000-byte output buffer: each time it is full it is written out, one progress
    // step; the rest is written at the end.
    Bytes buffer(kSoundPortion + 8);
    std::uint8_t* const bufferStart = buffer.data();
    std::uint8_t* const bufferFull = bufferStart + kSoundPortion;
    std::uint8_t* out = bufferStart;
    std::int32_t steps = 0;
    // Needs out >= bufferFull. With 10003 bytes in the buffer it writes 10000 and moves the other
    // 3 to the front, so no symbol is lost.
    auto flushFull = [&]() -> Result<void> {
        SR_TRY(sink(std::span<const std::uint8_t>(bufferStart, kSoundPortion)));
        report(progress, ++steps);
        const auto carried = static_cast<std::size_t>(out - bufferFull);
        std::memmove(bufferStart, bufferFull, carried);
        out = bufferStart + carried;
        return {};
    };
    // Done and BadNode leave decodeRun before its test for a full buffer, so up to 10007 bytes can
    // be waiting; the full part goes out first. Exactly 10000 bytes give one flush and no empty
    // sink call.
    auto finish = [&]() -> Result<void> {
        if (out >= bufferFull) SR_TRY(flushFull());
        const auto rest = static_cast<std::size_t>(out - bufferStart);
        if (rest > 0) SR_TRY(sink(std::span<const std::uint8_t>(bufferStart, rest)));
        out = bufferStart;
        return {};
    };

    Bytes input(static_cast<std::size_t>(std::min<std::int64_t>(kHuffmanInput, block.size())));
    std::int64_t pos = block.begin + kHuffmanTreeSize + 4;  // the bit stream
    std::int64_t need = head.length;
    std::uint32_t state = HuffmanTable::rootState();

    while (need > 0 && pos < block.limit) {
        const auto count = static_cast<std::size_t>(std::min<std::int64_t>(block.limit - pos, kHuffmanInput));
        SR_TRY(file.readAt(pos, std::span<std::uint8_t>(input.data(), count)));
        const std::uint8_t* p = input.data();
        const std::uint8_t* const end = p + count;
        for (;;) {
            const HuffmanStop stop = decodeRun(*table, state, need, p, end, out, bufferFull);
            if (stop == HuffmanStop::OutputFull) {
                SR_TRY(flushFull());
                continue;
            }
            if (stop == HuffmanStop::BadNode) {
                SR_TRY(finish());  // what was decoded before the bad node
                // pos still marks the file offset of the first input byte here, so adding p's
                // distance gives the bad byte's offset in the file.
                return makeError(table->describeBadNode(static_cast<std::uint8_t>(state), *p) + " (input byte at " +
                                 std::to_string(pos + (p - input.data())) + ")");
            }
            break;  // Done or InputEnd
        }
        pos += static_cast<std::int64_t>(count);
    }
    // A bit stream that ends before L bytes leaves a shorter WAV; the player says nothing.
    return finish();
}

}  // namespace

SoundCoding soundCodingOf(std::int32_t soundCodec) {
    switch (soundCodec) {
        case 1: return SoundCoding::Stored;
        case 2: return SoundCoding::ZlibChunks;
        default: return SoundCoding::Huffman;
    }
}

Result<SoundHead> readSoundHead(const ByteSource& file, const SectionPayload& section) {
    const SoundBlock block = SR_TRY(soundBlockOf(file, section));
    SoundHead head;
    head.coding = soundCodingOf(section.settings.soundCodec);
    const std::string where = blockText(block.begin, block.limit);

    switch (head.coding) {
        case SoundCoding::Stored: {
            // The size is tested before the word is read, which also keeps block.size() - 4 from
            // going negative in the test of the length below.
            if (block.size() < 4) return makeError("sound length word runs past " + where);
            head.length = SR_TRY(file.readI32(block.begin));
            if (head.length < 0) return makeError("sound length " + std::to_string(head.length) + " is negative");
            if (head.length > block.size() - 4)
                return makeError("sound length " + std::to_string(head.length) + " runs past " + where);
            head.progressSteps = head.length / kSoundPortion;
            head.maxWavBytes = head.length;
            break;
        }
        case SoundCoding::ZlibChunks: {
            if (block.size() < 4) return makeError("sound chunk count word runs past " + where);
            head.chunkCount = SR_TRY(file.readI32(block.begin));
            if (head.chunkCount < 0)
                return makeError("sound chunk count " + std::to_string(head.chunkCount) + " is negative");
            // Each chunk takes at least its 4-byte length word.
            if (head.chunkCount > (block.size() - 4) / 4)
                return makeError("sound chunk count " + std::to_string(head.chunkCount) + " runs past " + where);
            head.progressSteps = head.chunkCount;
            // Widened before multiplying: 20000 chunks times 125000 is 2500000000, more than a
            // signed 32-bit value can hold.
            head.maxWavBytes = static_cast<std::int64_t>(head.chunkCount) * kMaxSoundChunkOut;
            break;
        }
        case SoundCoding::Huffman: {
            if (block.size() < kHuffmanTreeSize + 4)
                return makeError("Huffman tree and sound length (" + std::to_string(kHuffmanTreeSize + 4) +
                                 " bytes) run past " + where);
            head.length = SR_TRY(file.readI32(block.begin + kHuffmanTreeSize));
            // Only the sign is tested. A length beyond what the bit stream can yield is no error;
            // extractHuffman then stops at the block's end.
            if (head.length < 0) return makeError("sound length " + std::to_string(head.length) + " is negative");
            head.progressSteps = head.length / kSoundPortion;
            // A block of 8280 bytes leaves 100 for the bit stream, so at most 800 bytes come out
            // even if the length says 5000.
            head.maxWavBytes = std::min<std::int64_t>(head.length, 8 * (block.size() - kHuffmanTreeSize - 4));
            break;
        }
    }
    return head;
}

Result<void> extractsound(const ByteSource& file, const SectionPayload& section, const SoundSink& sink,
                          const SoundProgress& progress) {
    const SoundBlock block = SR_TRY(soundBlockOf(file, section));
    const SoundHead head = SR_TRY(readSoundHead(file, section));
    switch (head.coding) {
        case SoundCoding::Stored: return extractStored(file, block, head, sink, progress);
        case SoundCoding::ZlibChunks: return extractZlibChunks(file, block, head, sink, progress);
        case SoundCoding::Huffman: return extractHuffman(file, block, head, sink, progress);
    }
    // The switch covers all three codings; only a value outside the enum gets here.
    return makeError("unknown sound coding");
}

}  // namespace sr
