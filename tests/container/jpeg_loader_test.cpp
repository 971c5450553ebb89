/*
 * Tests the JPEG loader with files made in memory: colour ones by the authoring encoder, grey,
 * CMYK and progressive ones by libjpeg directly. Pictures are compared within a tolerance because
 * JPEG is lossy, while sizes, alpha and flags must match exactly. The damaged files are cut or
 * patched copies of a valid one, and each must fail with a given error kind and text. One more
 * file is read from the test data directory.
 */
#include "container/jpeg_loader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "authoring/block_encoder.h"

namespace sr {
namespace {

// JPEG files of other colour spaces than the block encoder writes: grey, CMYK, progressive.
Bytes encodeSamples(std::int32_t width, std::int32_t height, int components, J_COLOR_SPACE in, J_COLOR_SPACE stored,
                    const Bytes& samples, bool progressive) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    // The error manager must be set before jpeg_create_compress, which may already report through
    // it, and must outlive cinfo. The standard one ends the process on an error, so a wrong call
    // here stops the whole test program.
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer libjpeg allocates the memory itself and may replace it as it grows.
    // Pointer and size are final only after jpeg_finish_compress, and the caller frees the buffer.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = components;
    cinfo.in_color_space = in;
    // The defaults depend on in_color_space, so that is set first. They also choose a stored
    // colour space, which the next call overrides.
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, stored);
    jpeg_set_quality(&cinfo, 95, TRUE);
    // The progressive script depends on the number of components stored, so it must come after
    // jpeg_set_colorspace.
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // Rows are packed without padding, so samples must hold width * height * components bytes.
        // libjpeg takes a non-const pointer but only reads from it.
        JSAMPROW row = const_cast<JSAMPROW>(samples.data() + cinfo.next_scanline * width * components);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// Red grows to the right and green downwards, with blue constant, so swapped channels or axes show
// up. The ends stay below 255: at width 41 the last column is 40 * 255 / 41 = 248.
Bitmap gradient(std::int32_t width, std::int32_t height) {
    Bitmap b(width, height);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            b.row(y)[x] = argb(static_cast<std::uint8_t>(x * 255 / width), static_cast<std::uint8_t>(y * 255 / height),
                               static_cast<std::uint8_t>(128));
        }
    }
    return b;
}

// The largest difference among blue, green and red; alpha is ignored. 0x102030 against 0x102433
// gives 4, from green.
int channelDistance(std::uint32_t a, std::uint32_t b) {
    int worst = 0;
    for (int shift : {0, 8, 16}) {
        worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
    }
    return worst;
}

// Pairs pixels by index and takes the count from a, so both bitmaps must have the same size;
// callers check that first.
int worstDistance(const Bitmap& a, const Bitmap& b) {
    int worst = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) worst = std::max(worst, channelDistance(a.pixels[i], b.pixels[i]));
    return worst;
}

TEST(JpegLoader, DecodesColourPicturesOpaque) {
    const Bitmap picture = gradient(41, 23);  // not a multiple of the 16 x 16 blocks
    Bytes file = authoring::encodeJpeg(picture, 95);
    auto info = readJpegInfo(file);
    ASSERT_TRUE(info.ok()) << info.error().message;
    EXPECT_EQ(info->width, 41);
    EXPECT_EQ(info->height, 23);
    EXPECT_EQ(info->components, 3);
    EXPECT_FALSE(info->progressive);
    auto bitmap = loadJpeg(file);
    ASSERT_TRUE(bitmap.ok()) << bitmap.error().message;
    // Both sides must be the picture's own, without the padding that fills the last blocks: 41 x
    // 23 is stored as 48 x 32 when blocks are 16 x 16.
    ASSERT_EQ(bitmap->width, 41);
    ASSERT_EQ(bitmap->height, 23);
    // JPEG stores no alpha and worstDistance ignores it, so opacity is checked separately.
    for (std::uint32_t p : bitmap->pixels) ASSERT_EQ(p >> 24, 0xFFu);
    EXPECT_LE(worstDistance(*bitmap, picture), 12);
}

TEST(JpegLoader, DecodesGreyProgressiveAndCmykFiles) {
    const std::int32_t w = 24, h = 16;
    Bytes grey(w * h);
    // Every row is the same ramp, from 0 in column 0 to 230 in column 23.
    for (std::int32_t i = 0; i < w * h; ++i) grey[i] = static_cast<std::uint8_t>(i % w * 10);
    auto greyBitmap = loadJpeg(encodeSamples(w, h, 1, JCS_GRAYSCALE, JCS_GRAYSCALE, grey, false));
    ASSERT_TRUE(greyBitmap.ok()) << greyBitmap.error().message;
    for (std::int32_t x = 0; x < w; ++x) {
        std::uint32_t p = greyBitmap->at(x, 5);
        EXPECT_NEAR(static_cast<int>(p & 0xFF), x * 10, 6);
        EXPECT_EQ((p >> 8) & 0xFF, p & 0xFF);
        EXPECT_EQ(p >> 24, 0xFFu);
    }

    Bytes rgb(w * h * 3);
    // One flat colour loses little in compression, which allows the narrow tolerance of 3 below.
    for (std::int32_t i = 0; i < w * h; ++i) rgb[3 * i] = 200, rgb[3 * i + 1] = 40, rgb[3 * i + 2] = 90;
    Bytes progressive = encodeSamples(w, h, 3, JCS_RGB, JCS_YCbCr, rgb, true);
    EXPECT_TRUE(readJpegInfo(progressive)->progressive);
    auto progressiveBitmap = loadJpeg(progressive);
    ASSERT_TRUE(progressiveBitmap.ok()) << progressiveBitmap.error().message;
    EXPECT_LE(channelDistance(progressiveBitmap->at(7, 7), argb(200, 40, 90)), 3);

    // CMYK as Adobe stores it, inverted (255 is no ink): no cyan, full magenta and yellow, no black.
    Bytes cmyk(w * h * 4);
    for (std::int32_t i = 0; i < w * h; ++i) cmyk[4 * i] = 255, cmyk[4 * i + 1] = 0, cmyk[4 * i + 2] = 0, cmyk[4 * i + 3] = 255;
    // With inverted values each colour is ink times black over 255: red is 255 * 255 / 255 = 255,
    // green and blue are 0 * 255 / 255 = 0. Reading them as not inverted would not give red.
    auto cmykBitmap = loadJpeg(encodeSamples(w, h, 4, JCS_CMYK, JCS_CMYK, cmyk, false));
    ASSERT_TRUE(cmykBitmap.ok()) << cmykBitmap.error().message;
    EXPECT_LE(channelDistance(cmykBitmap->at(3, 3), argb(255, 0, 0)), 3);
}

TEST(JpegLoader, ReusesTheOutputOfTheSameSize) {
    Bytes file = authoring::encodeJpeg(gradient(16, 8), 90);
    // The fill has an alpha of 0xDE, so a pixel that the loader failed to overwrite would differ
    // from the opaque fresh picture.
    Bitmap out(16, 8, 0xDEADBEEF);
    ASSERT_TRUE(loadJpegInto(file, out).ok());
    Bitmap fresh = *loadJpeg(file);
    EXPECT_EQ(out, fresh);
    // An output of another size must end up with the size of the JPEG.
    Bitmap other(3, 3);
    ASSERT_TRUE(loadJpegInto(file, other).ok());
    EXPECT_EQ(other, fresh);
}

// The frame header's height and width: behind FF C0, length (2), precision (1).
Bytes withSize(Bytes file, std::uint16_t width, std::uint16_t height) {
    // Changes the first FF C0 only, which marks a baseline frame; progressive files use FF C2.
    // Values are big-endian, so a width of 16385 becomes 40 01. The compressed data stays as it
    // was and no longer fits the claimed size.
    for (std::size_t i = 0; i + 9 < file.size(); ++i) {
        if (file[i] == 0xFF && file[i + 1] == 0xC0) {
            file[i + 5] = static_cast<std::uint8_t>(height >> 8);
            file[i + 6] = static_cast<std::uint8_t>(height);
            file[i + 7] = static_cast<std::uint8_t>(width >> 8);
            file[i + 8] = static_cast<std::uint8_t>(width);
            return file;
        }
    }
    ADD_FAILURE() << "no SOF0 marker";
    return file;
}

TEST(JpegLoader, RefusesDamagedFilesWithClearErrors) {
    const Bytes good = authoring::encodeJpeg(gradient(64, 64), 90);
    struct Bad {
        const char* name;
        Bytes file;
        ErrorKind kind;
        const char* text;
    };
    // Keeps all headers but loses the last part of the scan, while noEnd loses just the two bytes
    // of the end marker.
    Bytes scanCut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() * 2 / 3));
    Bytes noEnd(good.begin(), good.end() - 2);
    // With n the file size, this side spans more than sqrt(8n) blocks. For 2000 bytes, or 16000
    // bits: sqrt is 126.5, the side 8 * 127.5 = 1019 pixels, which is 128 blocks, and 128 * 128 =
    // 16384 exceeds 16000. The picture stays small enough to get past the pixel limit.
    const auto tooManyBlocks = static_cast<std::int32_t>(8 * (std::sqrt(8.0 * static_cast<double>(good.size())) + 1));
    // 16385 x 16384 is one column more than 16384 x 16384. 65000 x 65000 is 4225000000 pixels,
    // more than a signed 32-bit number holds. Neither fits its data, yet both must be reported as
    // Unsupported, so the pixel limit is checked first.
    const Bad cases[] = {
        {"empty", {}, ErrorKind::Malformed, "JPEG is damaged"},
        {"not a JPEG", Bytes{'B', 'M', 1, 2, 3, 4}, ErrorKind::Malformed, "Not a JPEG file"},
        {"headers cut", Bytes(good.begin(), good.begin() + 100), ErrorKind::Malformed, "ends before the end"},
        {"scan data cut", scanCut, ErrorKind::Malformed, "ends before the end"},
        {"end marker missing", noEnd, ErrorKind::Malformed, "ends before the end"},
        {"more pixels than accepted", withSize(good, 16385, 16384), ErrorKind::Unsupported, "larger than"},
        {"largest sides", withSize(good, 65000, 65000), ErrorKind::Unsupported, "larger than"},
        {"zero height", withSize(good, 64, 0), ErrorKind::Malformed, "JPEG is damaged"},
        // Every 8 x 8 block needs a bit: a square of more blocks than the file has bits.
        {"data too short for the picture", withSize(good, tooManyBlocks, tooManyBlocks), ErrorKind::Malformed,
         "cannot be held in its"},
    };
    for (const Bad& c : cases) {
        auto bitmap = loadJpeg(c.file);
        ASSERT_FALSE(bitmap.ok()) << c.name;
        EXPECT_EQ(bitmap.error().kind, c.kind) << c.name << ": " << bitmap.error().message;
        EXPECT_NE(bitmap.error().message.find(c.text), std::string::npos)
            << c.name << ": \"" << bitmap.error().message << "\" lacks \"" << c.text << "\"";
    }
    // A 233-byte file (found by fuzzing) that claims 6144 x 39184 pixels and ends its scan at once:
    // refused from its header, instead of a gigabyte of invented picture.
    std::ifstream found(SR_TEST_DATA_DIR "/fuzz/jpeg-short-data-huge-picture.jpg", std::ios::binary);
    const Bytes shortData((std::istreambuf_iterator<char>(found)), {});
    // A file that could not be opened reads as empty and would be refused too, for the wrong
    // reason; this stops the test before that.
    ASSERT_EQ(shortData.size(), 233u);
    auto refused = loadJpeg(shortData);
    ASSERT_FALSE(refused.ok());
    // 768 x 4898 blocks are 3761664, against 233 * 8 = 1864 bits. At about 241 million pixels it
    // has fewer than the refused 16385 x 16384, so the block count has to catch it.
    EXPECT_NE(refused.error().message.find("6144 x 39184 pixels cannot be held in its 233 bytes"), std::string::npos)
        << refused.error().message;

    // The size check comes before the picture is decoded: the header alone tells it.
    auto info = readJpegInfo(withSize(good, 20000, 20000));
    ASSERT_FALSE(info.ok());
    EXPECT_EQ(info.error().kind, ErrorKind::Unsupported);
}

}  // namespace
}  // namespace sr
