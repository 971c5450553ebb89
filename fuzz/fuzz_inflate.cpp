// Differential: inflateZlib against zlib's own `uncompress` into a buffer of the same size; any
// difference in the outcome (success or failure, the count, the bytes) aborts.
//
// The first byte steers; the rest is the zlib stream.
//   bits 0-1, 2, 5-7: the buffer size: around what the stream inflates to (one byte less, the
//                     same, one or two more), or (bit 2) a small size of its own;
//   bits 3-4:         1 or 2: before comparing, the Adler-32 behind the deflate data is made to
//                     match what libdeflate (1) or zlib (2) inflates the data to. Random changes
//                     to a stream nearly always break its checksum, which both inflaters then
//                     refuse alike; with the checksum set right, a stream that only one of them
//                     accepts is refused for that reason alone.
#include <libdeflate.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "container/zlib_inflate.h"

namespace {

std::vector<std::uint8_t>& scratch() {
    static std::vector<std::uint8_t> buffer(std::size_t{1} << 22);
    return buffer;
}

// Writes the Adler-32 of `content` at `at` (behind the deflate data), growing the stream if needed.
void setChecksum(std::vector<std::uint8_t>& stream, std::size_t at, const std::uint8_t* content, std::size_t size) {
    const uLong sum = adler32(adler32(0, nullptr, 0), content, static_cast<uInt>(size));
    if (stream.size() < at + 4) stream.resize(at + 4);
    for (int i = 0; i < 4; ++i) stream[at + i] = static_cast<std::uint8_t>(sum >> (24 - 8 * i));
}

void fixChecksumAsLibdeflate(std::vector<std::uint8_t>& stream) {
    if (stream.size() < 2) return;
    static libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    std::size_t used = 0, made = 0;
    if (libdeflate_deflate_decompress_ex(d, stream.data() + 2, stream.size() - 2, scratch().data(), scratch().size(),
                                         &used, &made) == LIBDEFLATE_SUCCESS) {
        setChecksum(stream, 2 + used, scratch().data(), made);
    }
}

void fixChecksumAsZlib(std::vector<std::uint8_t>& stream) {
    if (stream.size() < 2) return;
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return;
    z.next_in = stream.data() + 2;
    z.avail_in = static_cast<uInt>(stream.size() - 2);
    z.next_out = scratch().data();
    z.avail_out = static_cast<uInt>(scratch().size());
    if (inflate(&z, Z_FINISH) == Z_STREAM_END) setChecksum(stream, 2 + z.total_in, scratch().data(), z.total_out);
    inflateEnd(&z);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const unsigned mode = data[0];
    std::vector<std::uint8_t> stream(data + 1, data + size);
    if (((mode >> 3) & 3) == 1) fixChecksumAsLibdeflate(stream);
    if (((mode >> 3) & 3) == 2) fixChecksumAsZlib(stream);

    // What the stream inflates to (or up to where it fails) with plenty of room.
    uLongf made = static_cast<uLongf>(scratch().size());
    (void)uncompress(scratch().data(), &made, stream.data(), static_cast<uLong>(stream.size()));

    std::size_t room;
    if ((mode & 4) == 0) {
        const std::size_t around = static_cast<std::size_t>(made) + (mode & 3);  // made - 1 .. made + 2
        room = around > 1 ? around - 1 : 1;
    } else {
        room = 1 + (mode >> 5) * 61;
    }

    std::vector<std::uint8_t> expected(room), got(room);
    uLongf expectedSize = static_cast<uLongf>(room);
    const bool zlibOk =
        uncompress(expected.data(), &expectedSize, stream.data(), static_cast<uLong>(stream.size())) == Z_OK;
    const sr::Result<std::size_t> result = sr::inflateZlib(sr::ByteSpan(stream.data(), stream.size()), got);

    if (result.ok() != zlibOk) {
        std::fprintf(stderr, "outcome differs: zlib %s, inflateZlib %s (room %zu)\n", zlibOk ? "succeeds" : "fails",
                     result.ok() ? "succeeds" : result.error().message.c_str(), room);
        std::abort();
    }
    if (zlibOk && (*result != expectedSize || std::memcmp(got.data(), expected.data(), expectedSize) != 0)) {
        std::fprintf(stderr, "content differs: zlib %lu bytes, inflateZlib %zu bytes (room %zu)\n",
                     static_cast<unsigned long>(expectedSize), *result, room);
        std::abort();
    }
    return 0;
}
