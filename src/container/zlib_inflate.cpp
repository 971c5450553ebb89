#include "container/zlib_inflate.h"

#include <zlib.h>

#include <cstring>
#include <limits>
#include <string>

namespace sr {

Result<std::size_t> inflateZlib(ByteSpan stream, std::span<std::uint8_t> out) {
    // Both sizes stay below 4 GiB here (a block size is a signed 32-bit count), so one call sees the
    // whole input and the whole output, as `uncompress` does.
    if (stream.size() > std::numeric_limits<uInt>::max() || out.size() > std::numeric_limits<uInt>::max()) {
        return makeError("zlib stream or its output is too large to inflate in one step", ErrorKind::Inflate);
    }
    std::uint8_t unused = 0;  // zlib wants somewhere to write even when no output is allowed
    z_stream z;
    std::memset(&z, 0, sizeof z);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    if (inflateInit(&z) != Z_OK) return makeError("zlib could not start inflating", ErrorKind::Inflate);
    z.next_out = out.empty() ? &unused : out.data();
    z.avail_out = static_cast<uInt>(out.size());
    int status = inflate(&z, Z_FINISH);
    std::size_t produced = z.total_out;
    std::string why = z.msg != nullptr ? z.msg : "";
    bool inputLeft = z.avail_in > 0;
    inflateEnd(&z);
    switch (status) {
        case Z_STREAM_END:
            return produced;
        case Z_NEED_DICT:
            return makeError("zlib stream asks for a preset dictionary", ErrorKind::Inflate);
        case Z_BUF_ERROR:
            if (!inputLeft) return makeError("zlib stream is truncated", ErrorKind::Inflate);
            return makeError("zlib stream inflates to more than " + std::to_string(out.size()) + " bytes",
                             ErrorKind::Inflate);
        case Z_MEM_ERROR:
            return makeError("out of memory while inflating a zlib stream", ErrorKind::Inflate);
        default:
            return makeError("zlib stream is damaged: " + (why.empty() ? std::string("error ") + std::to_string(status) : why),
                             ErrorKind::Inflate);
    }
}

}  // namespace sr
