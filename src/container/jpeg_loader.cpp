/*
 * Decodes JPEG data held in memory into 32-bit ARGB pixels through libjpeg. The public functions
 * all go through runDecoder, which either stops after the header or decodes the rows straight into
 * the caller's bitmap. libjpeg reports trouble through callbacks that must not return, so these
 * write a message and a kind into the shared ErrorManager and jump back to runDecoder, which frees
 * the decoder and returns false. The public functions then turn that record into a Result.
 */
#include "container/jpeg_loader.h"

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace sr {

namespace {

// libjpeg writes these formats byte by byte, and a pixel is one 32-bit number with alpha on top.
// On a little-endian machine that number lies in memory as B, G, R, A, so rows need no conversion
// after decoding.
constexpr J_COLOR_SPACE kArgbSpace = std::endian::native == std::endian::little ? JCS_EXT_BGRA : JCS_EXT_ARGB;

// pub must stay the first member: libjpeg holds a pointer to it, and the callbacks cast that
// pointer back to the whole struct. The extra 64 characters leave room for the text put before
// libjpeg's own message.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX + 64];
    ErrorKind kind;
};

// pub comes first here for the same cast, made in onProgress.
struct ProgressMonitor {
    jpeg_progress_mgr pub;
    ErrorManager* errors;
};

[[noreturn]] void jumpOut(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1); }

// libjpeg requires that this handler does not return. It leaves kind alone, so the Malformed set
// by runDecoder stands.
[[noreturn]] void onError(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    std::snprintf(errors->message, sizeof errors->message, "JPEG is damaged: %s", text);
    jumpOut(cinfo);
}

// Warnings are dropped, except the end of the data before the end of the picture: libjpeg would go
// on with an invented end marker and grey rows.
void onMessage(j_common_ptr cinfo, int level) {
    // Levels of 0 and above are trace messages; -1 is a warning about damaged data.
    if (level >= 0) return;
    if (cinfo->err->msg_code == JWRN_JPEG_EOF) {
        auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
        std::snprintf(errors->message, sizeof errors->message, "JPEG data ends before the end of the picture");
        jumpOut(cinfo);
    }
    cinfo->err->num_warnings++;
}

void onProgress(j_common_ptr cinfo) {
    auto* monitor = reinterpret_cast<ProgressMonitor*>(cinfo->progress);
    auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
    // A progressive file can go over the whole picture once per scan, so the number of scans
    // bounds the work. The test sits in this callback because libjpeg reads all the scans of such
    // a file inside jpeg_start_decompress, before a row comes out.
    if (dinfo->input_scan_number > kMaxJpegScans) {
        std::snprintf(monitor->errors->message, sizeof monitor->errors->message, "JPEG has more than %d scans",
                      kMaxJpegScans);
        monitor->errors->kind = ErrorKind::Unsupported;
        jumpOut(cinfo);
    }
}

// Grows the pixel storage to `rows` rows inside the capacity reserved up front, so that memory is
// touched only as decoded rows arrive. Returns false when memory runs out.
bool growRows(Bitmap* out, std::int64_t rows) {
    try {
        std::size_t need = static_cast<std::size_t>(rows) * static_cast<std::size_t>(out->width);
        // The size only grows, so a reused bitmap that is already full is left alone.
        if (out->pixels.size() < need) out->pixels.resize(need);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void cmykRowToArgb(const std::uint8_t* cmyk, std::uint32_t* out, std::uint32_t width, bool inverted) {
    for (std::uint32_t x = 0; x < width; ++x) {
        std::uint32_t c = cmyk[4 * x], m = cmyk[4 * x + 1], y = cmyk[4 * x + 2], k = cmyk[4 * x + 3];
        // Inverted data stores 255 for no ink, so plain data is flipped to that form first. Each
        // channel is then scaled by black: plain c = 0 and k = 55 become 255 and 200, which gives
        // red 200.
        if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        out[x] = argb(static_cast<std::uint8_t>(c * k / 255), static_cast<std::uint8_t>(m * k / 255),
                      static_cast<std::uint8_t>(y * k / 255));
    }
}

// The libjpeg part. Only trivially destructible objects live in this frame, so the jump back from
// libjpeg's callbacks skips no destructor; `out` and `scratch` belong to the caller.
bool runDecoder(ByteSpan data, JpegInfo* info, Bitmap* out, std::vector<std::uint8_t>* scratch,
                ErrorManager* errors) {
    jpeg_decompress_struct cinfo;
    // Zeroing comes before setjmp so that a failure inside jpeg_create_decompress can still be
    // cleaned up: jpeg_destroy_decompress does nothing for a null memory manager.
    std::memset(&cinfo, 0, sizeof cinfo);
    ProgressMonitor progress;
    std::memset(&progress, 0, sizeof progress);
    // jpeg_std_error fills in every handler, so the two replacements must come after it.
    cinfo.err = jpeg_std_error(&errors->pub);
    errors->pub.error_exit = onError;
    errors->pub.emit_message = onMessage;
    errors->kind = ErrorKind::Malformed;
    // The jump target has to be set before the first libjpeg call that can fail. After a jump, the
    // message is already written and only the decoder remains to be freed.
    if (setjmp(errors->jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    progress.pub.progress_monitor = onProgress;
    progress.errors = errors;
    // jpeg_create_decompress clears the struct apart from err and client_data, so the monitor is
    // attached after it.
    cinfo.progress = &progress.pub;
    jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
    // This needs no check of its result: with TRUE, a file without a picture is an error and goes
    // through onError.
    jpeg_read_header(&cinfo, TRUE);

    info->width = static_cast<std::int32_t>(cinfo.image_width);
    info->height = static_cast<std::int32_t>(cinfo.image_height);
    info->components = cinfo.num_components;
    info->progressive = cinfo.progressive_mode != 0;
    if (static_cast<std::int64_t>(cinfo.image_width) * cinfo.image_height > kMaxJpegPixels) {
        std::snprintf(errors->message, sizeof errors->message,
                      "JPEG of %u x %u pixels is larger than the %lld pixels this reader accepts", cinfo.image_width,
                      cinfo.image_height, static_cast<long long>(kMaxJpegPixels));
        errors->kind = ErrorKind::Unsupported;
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // Every 8 x 8 block of the picture takes at least one bit of coded data (its DC difference),
    // in sequential and progressive files alike; a file too short for that is cut, and decoding it
    // would invent the picture while allocating and filling memory for all of it.
    const std::int64_t blocks = (static_cast<std::int64_t>(cinfo.image_width) + 7) / 8 *
                                ((static_cast<std::int64_t>(cinfo.image_height) + 7) / 8);
    // A 1000 x 1000 picture has 125 x 125 = 15625 blocks, so it needs at least 1954 bytes; 1953
    // bytes hold only 15624 bits.
    if (blocks > 8 * static_cast<std::int64_t>(data.size())) {
        std::snprintf(errors->message, sizeof errors->message,
                      "JPEG of %u x %u pixels cannot be held in its %zu bytes (its data ends before the end of the "
                      "picture)",
                      cinfo.image_width, cinfo.image_height, data.size());
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    if (out == nullptr) {
        jpeg_destroy_decompress(&cinfo);
        return true;
    }

    // libjpeg turns YCCK into CMYK but neither of them into RGB, so both take the row-by-row path
    // through cmykRowToArgb.
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : kArgbSpace;
    jpeg_start_decompress(&cinfo);

    const std::uint32_t width = cinfo.output_width, height = cinfo.output_height;
    // A bitmap that already has the right size is overwritten in place, without a new allocation.
    const bool reuse = out->width == static_cast<std::int32_t>(width) &&
                       out->height == static_cast<std::int32_t>(height) &&
                       out->pixels.size() == static_cast<std::size_t>(width) * height;
    if (!reuse) {
        out->width = static_cast<std::int32_t>(width);
        out->height = static_cast<std::int32_t>(height);
        // Clearing first means that reserve has no old pixels to copy. Once the full capacity is
        // reserved, growRows never moves the storage while rows are being decoded.
        out->pixels.clear();
        try {
            out->pixels.reserve(static_cast<std::size_t>(width) * height);
            if (cmyk) scratch->resize(static_cast<std::size_t>(width) * 4);
        } catch (const std::bad_alloc&) {
            std::snprintf(errors->message, sizeof errors->message, "out of memory for a JPEG of %u x %u pixels",
                          width, height);
            jpeg_destroy_decompress(&cinfo);
            return false;
        }
    } else if (cmyk) {
        scratch->resize(static_cast<std::size_t>(width) * 4);
    }

    while (cinfo.output_scanline < height) {
        const std::uint32_t row = cinfo.output_scanline;
        if (cmyk) {
            if (!growRows(out, row + 1)) break;
            JSAMPROW line = scratch->data();
            jpeg_read_scanlines(&cinfo, &line, 1);
            cmykRowToArgb(scratch->data(), out->row(static_cast<std::int32_t>(row)), width,
                          cinfo.saw_Adobe_marker != 0);
            continue;
        }
        JSAMPROW lines[16];
        // Up to 16 rows are offered at once, but libjpeg may fill fewer. The next round starts
        // from output_scanline, so rows not yet filled are offered again. The minimum keeps the
        // last batch inside the picture: 20 rows are never offered as 32.
        std::uint32_t batch = std::min<std::uint32_t>(16, height - row);
        if (!growRows(out, row + batch)) break;
        for (std::uint32_t i = 0; i < batch; ++i) {
            lines[i] = reinterpret_cast<JSAMPROW>(out->row(static_cast<std::int32_t>(row + i)));
        }
        jpeg_read_scanlines(&cinfo, lines, batch);
    }
    // The loop ends early only when growRows fails; decoding errors leave through the jump
    // instead.
    if (cinfo.output_scanline < height) {
        std::snprintf(errors->message, sizeof errors->message, "out of memory for a JPEG of %u x %u pixels", width,
                      height);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // This reads on to the end marker, so a file cut off just before it still fails through
    // onMessage.
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

}  // namespace

Result<JpegInfo> readJpegInfo(ByteSpan file) {
    ErrorManager errors;
    JpegInfo info;
    // The null bitmap makes runDecoder stop after the header and its size checks, so damage
    // further on goes unnoticed here.
    if (!runDecoder(file, &info, nullptr, nullptr, &errors)) return makeError(errors.message, errors.kind);
    return info;
}

// A failure in the header leaves `out` untouched. A later one can leave it with the new size and
// only some of its rows decoded, so its content must not be used after an error.
Result<void> loadJpegInto(ByteSpan file, Bitmap& out) {
    ErrorManager errors;
    JpegInfo info;
    std::vector<std::uint8_t> scratch;
    if (!runDecoder(file, &info, &out, &scratch, &errors)) return makeError(errors.message, errors.kind);
    return {};
}

Result<Bitmap> loadJpeg(ByteSpan file) {
    Bitmap out;
    // An error returns here, so a partly decoded bitmap never reaches the caller.
    SR_TRY(loadJpegInto(file, out));
    return out;
}

}  // namespace sr
