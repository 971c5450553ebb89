// Frame records read back from player files made by the writer: every codec and access mode, with
// and without cursor, changed, overlapping and edge-crossing blocks, empty and key frames; seeks
// from key frames; passing over empty records; and hand-made records for the structural errors
// and the exact bytes.

#include "container/frame_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "authoring/block_encoder.h"
#include "authoring/byte_writer.h"
#include "authoring/frame_encoder.h"
#include "authoring/screen_recording.h"
#include "authoring/writer.h"
#include "container/container.h"

namespace sr {
namespace {

using authoring::BlockRect;
using authoring::FrameFormat;
using authoring::FrameRecordWriter;

// A player file in memory and its one section, kept at fixed addresses for the reader.
struct Opened {
    // Held by pointer, so returning Opened by value moves only the pointer and the MemorySource
    // stays where it was on the heap. The section lies inside Opened itself, so an Opened has to
    // stay in place and outlive the readers built on it.
    std::unique_ptr<MemorySource> source;
    SectionPayload section;
};

// Goes the whole way from spec to parsed section: writeSingle builds the file in memory,
// readContainer finds its sections and readSection parses the first. The key numbers go to the
// writer alone; a reader gets its own through BlockAccess. The checks are EXPECT because ASSERT
// cannot be used in a function that returns a value.
Opened openSingle(const authoring::SectionSpec& sectionSpec, std::uint32_t scrambleNumber = 0, std::uint32_t digest = 0) {
    Opened o;
    o.source = std::make_unique<MemorySource>(authoring::writeSingle(authoring::fakeProgramImage(), sectionSpec, scrambleNumber, digest));
    auto info = readContainer(*o.source);
    EXPECT_TRUE(info) << info.error().message;
    auto section = readSection(*o.source, info->sections.at(0).range);
    EXPECT_TRUE(section) << section.error().message;
    // Moved out of the result before it goes away; from here on Opened owns the section.
    o.section = std::move(*section);
    return o;
}

// Counts what the hooks report.
struct Reports {
    std::vector<BlockFailure> blocks;
    std::vector<CursorFailure> cursors;

    // Both lambdas capture `this`, so the Reports object must not be moved and must live as long
    // as the reader that holds its hooks. The tests declare it before the reader, so it is
    // destroyed after it.
    FrameReaderHooks hooks() {
        return {[this](const BlockFailure& f) { blocks.push_back(f); },
                [this](const CursorFailure& f) { cursors.push_back(f); }};
    }
};

// The casts keep the low 8 bits, so v should lie in 0 to 255.
std::uint32_t grey(int v) { return argb(static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v)); }

// x1 and y1 are exclusive: (5, 2, 8, 5) paints 3 x 3 pixels. Nothing is clipped, so the rectangle
// must lie inside the bitmap.
void fillRect(Bitmap& b, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t c) {
    for (std::int32_t y = y0; y < y1; ++y) {
        for (std::int32_t x = x0; x < x1; ++x) b.row(y)[x] = c;
    }
}

// The standard fixes the sequence of mt19937, so a seed gives the same pixels on every platform.
// Pixels are drawn row by row, one number each, and another seed changes nearly the whole patch.
void fillNoise(Bitmap& b, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, unsigned seed) {
    std::mt19937 rng(seed);
    for (std::int32_t y = y0; y < y1; ++y) {
        for (std::int32_t x = x0; x < x1; ++x) b.row(y)[x] = grey(static_cast<int>(rng() & 0xFF));
    }
}

// Grey pictures (so that JPEG's colour subsampling loses nothing) with a 128 x 96 patch of noise,
// large enough that the blocks carrying it exceed 10240 bytes in every codec and get scrambled.
constexpr std::int32_t kW = 150;
// Neither 150 nor 110 is a multiple of 16, so a rectangle rounded outwards to a grid of 16 can end
// at 160 or 112, past the frame's edge. The aligned variants depend on this.
constexpr std::int32_t kH = 110;

// The three lists run in parallel with one entry per frame, so they must grow together.
struct Scene {
    std::vector<Bitmap> pictures;
    std::vector<std::pair<std::int32_t, std::int32_t>> cursor;
    std::vector<Bytes> icons;  // empty: the shape stays
    // With 4 the frames 4 and 8 become key frames, which the scene's frame numbers count on.
    std::int32_t keyFrameInterval = 4;
};

// All pictures come from the one bitmap p, which is painted further between pushes, so each frame
// holds the changes of those before it. The tests address frames by number (3 is empty, 5 is the
// large block, 6 touches the corner), so a push added or removed in the middle shifts what they
// check.
Scene testScene() {
    Scene s;
    Bitmap p(kW, kH, grey(0x60));
    fillNoise(p, 10, 8, 138, 104, 1);
    auto push = [&](Bytes icon = {}) {
        const auto n = static_cast<std::int32_t>(s.pictures.size());
        s.pictures.push_back(p);
        // n is the frame's own number, taken before the push. Frame 0 gets (5, 9) and frame 2 (19,
        // 15); frame 3 gets (-20, -30), to cover negative positions.
        s.cursor.emplace_back(n == 3 ? -20 : 5 + n * 7, n == 3 ? -30 : 9 + n * 3);
        s.icons.push_back(std::move(icon));
    };
    // Frame 0 must bring an icon: shapes() takes the shape of a frame without one from the frame
    // before.
    push(authoring::arrowCursorIcon());                         // 0
    fillRect(p, 4, 4, 10, 8, grey(0xC0));                       // 1: a small change
    push();
    fillRect(p, 2, 100, 12, 108, grey(0x20));                   // 2: two changes far apart, a new shape
    fillRect(p, 140, 2, 148, 10, grey(0xF0));
    push(authoring::textCursorIcon());
    push();                                                     // 3: nothing changes
    fillRect(p, 60, 40, 70, 50, grey(0x90));                    // 4: key frame
    push();
    // The new seed redraws the whole 128 x 96 patch, so the change is one box at least 128 wide
    // outside a key frame; EveryVariant checks for exactly that.
    fillNoise(p, 10, 8, 138, 104, 2);                           // 5: a large block
    push();
    fillRect(p, 141, 101, 150, 110, grey(0xE0));                // 6: at the bottom-right corner
    push();
    push(authoring::arrowCursorIcon());                         // 7: the shape alone
    push();                                                     // 8: key frame without change
    fillRect(p, 0, 0, 100, 4, grey(0x10));                      // 9: an L and a dot inside its box
    fillRect(p, 0, 0, 4, 100, grey(0x10));
    fillRect(p, 60, 60, 62, 62, grey(0xFF));
    push();
    push();                                                     // 10: the last frame, empty
    return s;
}

// One way of encoding the scene. encodeScene uses everything but the name, which labels failures
// and becomes part of the test's name.
struct Variant {
    const char* name;
    BlockCodec codec;
    AccessMode access;
    bool cursor;
    std::int32_t blockAlign;
};

// Mixes ASCII with Chinese characters, which take two bytes each in GBK and three in UTF-8, so a
// key made without the conversion to GBK would have different bytes.
const std::string kPassword = "pass密码";

// The reading side of encodeScene's keys. The number and the arguments of gbkText must be the same
// in both places, or the protected variants would be read with the wrong key.
BlockAccess readerAccess(AccessMode mode) {
    if (mode == AccessMode::Scrambled) return BlockAccess::scrambled(123456);
    if (mode == AccessMode::Password) return BlockAccess::password(authoring::gbkText(kPassword, 40));
    return BlockAccess::open();
}

authoring::EncodedFrames encodeScene(const Scene& scene, const Variant& v) {
    authoring::FrameEncoderOptions options;
    options.format.width = kW;
    options.format.height = kH;
    options.format.codec = v.codec;
    // The highest quality keeps JPEG within the distance of 4 per channel that expectPicture
    // allows.
    options.format.block.jpegQuality = 100;
    options.format.cursor = v.cursor;
    options.format.access = v.access;
    if (v.access == AccessMode::Scrambled) options.format.keyText = scrambleKeyText(123456);
    if (v.access == AccessMode::Password) {
        const Bytes gbk = authoring::gbkText(kPassword, 40);
        // Copies the GBK bytes one by one; no further conversion may happen on the way, as
        // readerAccess passes the same bytes.
        options.format.keyText.assign(gbk.begin(), gbk.end());
    }
    options.keyFrameInterval = scene.keyFrameInterval;
    options.blockAlign = v.blockAlign;
    // Frames must be added in playing order, since the encoder stores what changed from one
    // picture to the next; finish() then hands over the records with their block lists, offsets
    // and key frames.
    authoring::FrameEncoder encoder(options);
    for (std::size_t n = 0; n < scene.pictures.size(); ++n) {
        encoder.addFrame(scene.pictures[n], scene.cursor[n].first, scene.cursor[n].second, scene.icons[n]);
    }
    return encoder.finish();
}

// Takes the frames by value because fillSection consumes them. A test that still needs the block
// lists, key frames or record offsets has to read or copy them before it moves the frames in here.
authoring::SectionSpec sectionOf(authoring::EncodedFrames frames) {
    authoring::SectionSpec sectionSpec;
    sectionSpec.settings = authoring::defaultSettings();
    authoring::fillSection(sectionSpec, std::move(frames), 100);
    return sectionSpec;
}

// The largest difference in a single colour channel over the whole picture; the shifts 0, 8 and 16
// leave alpha out. Both bitmaps are indexed alike, so their sizes must match.
int worstDistance(const Bitmap& a, const Bitmap& b) {
    int worst = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        for (int shift : {0, 8, 16}) {
            int d = std::abs(static_cast<int>((a.pixels[i] >> shift) & 0xFF) - static_cast<int>((b.pixels[i] >> shift) & 0xFF));
            worst = std::max(worst, d);
        }
    }
    return worst;
}

// The picture a reader must show for `source`: exact for the 16-bit codecs, close for JPEG.
void expectPicture(const Bitmap& got, const Bitmap& source, BlockCodec codec, const std::string& where) {
    // The size checks are ASSERT because worstDistance would otherwise index past the smaller
    // bitmap. A failed ASSERT leaves only this function; the caller's loop goes on.
    ASSERT_EQ(got.width, source.width) << where;
    ASSERT_EQ(got.height, source.height) << where;
    if (codec == BlockCodec::Jpeg) {
        EXPECT_LE(worstDistance(got, source), 4) << where;
    } else {
        // The 16-bit codecs lose only the rounding to 5, 6 and 5 bits, so the source rounded the
        // same way must match in every pixel.
        EXPECT_TRUE(got == authoring::roundTo565(source)) << where;
    }
}

// Gives the image that cursorImage() is compared with, pixel for pixel.
Bitmap iconImage(const Bytes& ico) {
    auto icon = loadIconForDrawing(ico);
    EXPECT_TRUE(icon) << icon.error().message;
    return icon->image;
}

// The shape in force at each frame.
std::vector<Bytes> shapes(const Scene& scene) {
    std::vector<Bytes> out;
    // An empty entry repeats the shape before it. testScene yields the arrow for frames 0 and 1,
    // the text cursor for 2 to 6 and the arrow again from 7. out.back() needs an earlier entry, so
    // the first icon may not be empty.
    for (const Bytes& icon : scene.icons) out.push_back(icon.empty() ? out.back() : icon);
    return out;
}

class EveryVariant : public ::testing::TestWithParam<Variant> {};

// Encodes the scene, first checks that the encoder really produced the cases of interest, then
// plays all frames in order and compares picture, frame number and cursor after each step.
TEST_P(EveryVariant, EveryFrameDecodesToThePictureWritten) {
    const Variant v = GetParam();
    const Scene scene = testScene();
    authoring::EncodedFrames frames = encodeScene(scene, v);
    // The fixture covers what it claims: large (scrambled) blocks outside key frames, several
    // blocks in one frame, empty records, rectangles past the frame's edge.
    bool largeChange = false, pastEdge = false;
    // Counts from frame 1, as the first frame is drawn whole and says nothing about how changes
    // are split. Frame 2, with its two distant changes, is there to give at least two blocks.
    std::size_t most = 0;
    for (std::size_t n = 1; n < frames.blocks.size(); ++n) {
        most = std::max(most, frames.blocks[n].size());
        for (const BlockRect& r : frames.blocks[n]) pastEdge |= r.right > kW || r.bottom > kH;
    }
    // The size is tested first, so blocks[5][0] is read only when it exists.
    largeChange = frames.blocks[5].size() == 1 && frames.blocks[5][0].width() >= 128;
    EXPECT_TRUE(largeChange);
    EXPECT_GE(most, 2u);
    EXPECT_TRUE(frames.blocks[3].empty());
    // An equality, so it also requires that the unaligned variants never reach past the edge.
    EXPECT_EQ(pastEdge, v.blockAlign > 1);

    // The frames are moved away here, so the checks on frames.blocks have to come before this
    // line.
    Opened file = openSingle(sectionOf(std::move(frames)), v.access == AccessMode::Scrambled ? 123456 : 0);
    Reports reports;
    FrameReader reader(*file.source, file.section, readerAccess(v.access), reports.hooks());
    const std::vector<Bytes> shape = shapes(scene);
    const auto count = static_cast<std::int32_t>(scene.pictures.size());
    for (std::int32_t n = 0; n < count; ++n) {
        const std::string where = std::string(v.name) + ", frame " + std::to_string(n);
        // Frame 0 has its own entry point; after it readframe takes the frames strictly in order,
        // each drawn over the picture the last one left.
        auto ok = n == 0 ? reader.startAtFrame0() : reader.readframe(n);
        ASSERT_TRUE(ok) << where << ": " << ok.error().message;
        expectPicture(reader.frameBitmap(), scene.pictures[n], v.codec, where);
        EXPECT_EQ(reader.nextFrame(), n + 1);
        if (!v.cursor) continue;
        EXPECT_EQ(reader.cursorPos(), (PointF{float(scene.cursor[n].first), float(scene.cursor[n].second)})) << where;
        // The reader knows the next frame's position ahead of time. The last frame has none after
        // it, so it expects its own: for n = 10 of 11 frames, min(11, 10) gives 10.
        const auto next = scene.cursor[std::min(n + 1, count - 1)];
        EXPECT_EQ(reader.nextCursorPos(), (PointF{float(next.first), float(next.second)})) << where;
        ASSERT_TRUE(reader.cursorImage().has_value());
        EXPECT_TRUE(reader.cursorImage()->image == iconImage(shape[n])) << where;
    }
    // The text after << is evaluated only when the check fails, so front() is called only when
    // there is a block to show.
    EXPECT_TRUE(reports.blocks.empty()) << reports.blocks.front().message;
    EXPECT_TRUE(reports.cursors.empty());
}

// The last argument turns each variant's name into part of the test name, so the names must be
// unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    FrameReader, EveryVariant,
    ::testing::Values(Variant{"jpeg", BlockCodec::Jpeg, AccessMode::Open, true, 1},
                      Variant{"rle", BlockCodec::WordRle, AccessMode::Open, true, 1},
                      Variant{"zlib", BlockCodec::Zlib, AccessMode::Open, true, 1},
                      Variant{"zlibAlt", BlockCodec::ZlibAlt, AccessMode::Open, true, 1},
                      Variant{"jpegScrambled", BlockCodec::Jpeg, AccessMode::Scrambled, true, 1},
                      Variant{"rleScrambled", BlockCodec::WordRle, AccessMode::Scrambled, false, 1},
                      Variant{"zlibScrambled", BlockCodec::Zlib, AccessMode::Scrambled, true, 16},
                      Variant{"jpegPassword", BlockCodec::Jpeg, AccessMode::Password, false, 16},
                      Variant{"rlePassword", BlockCodec::WordRle, AccessMode::Password, true, 16},
                      Variant{"zlibAltPassword", BlockCodec::ZlibAlt, AccessMode::Password, true, 1},
                      Variant{"rleNoCursorAligned", BlockCodec::WordRle, AccessMode::Open, false, 16},
                      Variant{"jpegAligned", BlockCodec::Jpeg, AccessMode::Open, true, 16}),
    [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

TEST(FrameReader, ProtectedBlocksNeedTheirKey) {
    // Read with the wrong key, the large blocks come out broken: the encoder did scramble them.
    const Scene scene = testScene();
    for (BlockCodec codec : {BlockCodec::WordRle, BlockCodec::Zlib}) {
        // The file is written with one number and read below with another. Only block data is
        // affected by that: the record structure still has to read without error, which the
        // ASSERTs on readframe check.
        Opened file = openSingle(sectionOf(encodeScene(scene, {"", codec, AccessMode::Scrambled, true, 1})), 123456);
        Reports reports;
        FrameReader reader(*file.source, file.section, BlockAccess::scrambled(654321), reports.hooks());
        ASSERT_TRUE(reader.startAtFrame0());
        bool differs = !(reader.frameBitmap() == authoring::roundTo565(scene.pictures[0]));
        // Stops after frame 5, the large block outside a key frame; frame 0 already carries the
        // first patch of noise.
        for (std::int32_t n = 1; n < 6; ++n) {
            ASSERT_TRUE(reader.readframe(n));
            differs |= !(reader.frameBitmap() == authoring::roundTo565(scene.pictures[n]));
        }
        // A wrong key can show in two ways, as a block that decodes to wrong pixels or as one that
        // fails and is reported. Either is enough.
        EXPECT_TRUE(differs || !reports.blocks.empty()) << static_cast<int>(codec);
    }
}

// Runs two ScreenRecordings from the same parameters, one to feed the encoder and one as the
// reference while reading, so the recording must depend on nothing but its parameters. 48 frames
// with an interval of 20 include key frames and long runs between them.
TEST(FrameReader, ScreenRecordingsDecodeFrameByFrame) {
    for (BlockCodec codec : {BlockCodec::Jpeg, BlockCodec::WordRle, BlockCodec::Zlib}) {
        authoring::ScreenRecordingParams params;
        params.width = 240;
        params.height = 180;
        params.frameCount = 48;
        params.keyFrameInterval = 20;
        params.codec = codec;
        authoring::FrameEncoderOptions options = authoring::screenEncoderOptions(params);
        options.format.block.jpegQuality = 100;
        authoring::FrameEncoder encoder(options);
        for (authoring::ScreenRecording recording(params); !recording.done();) {
            const authoring::ScreenFrame& f = recording.next();
            encoder.addFrame(f.picture, f.cursorX, f.cursorY, f.cursorIcon);
        }
        Opened file = openSingle(sectionOf(encoder.finish()));
        Reports reports;
        FrameReader reader(*file.source, file.section, BlockAccess::open(), reports.hooks());
        authoring::ScreenRecording again(params);
        for (std::int32_t n = 0; n < params.frameCount; ++n) {
            const authoring::ScreenFrame& f = again.next();
            ASSERT_TRUE(n == 0 ? reader.startAtFrame0() : reader.readframe(n));
            const std::string where = "codec " + std::to_string(static_cast<int>(codec)) + ", frame " + std::to_string(n);
            if (codec == BlockCodec::Jpeg) {
                // Coloured glyphs lose some of their colour to JPEG's subsampling even at quality
                // 100; a block drawn in the wrong place or left out would be far off.
                double sum = 0;
                // Counts channel values more than 64 off. A misplaced block would give many of
                // these even where it is too small to move the mean.
                std::size_t far = 0;
                for (std::size_t i = 0; i < f.picture.pixels.size(); ++i) {
                    for (int shift : {0, 8, 16}) {
                        const int d = std::abs(static_cast<int>((f.picture.pixels[i] >> shift) & 0xFF) -
                                               static_cast<int>((reader.frameBitmap().pixels[i] >> shift) & 0xFF));
                        sum += d;
                        far += d > 64;
                    }
                }
                // The mean is taken over all channel values, 240 x 180 x 3 = 129600 of them.
                EXPECT_LT(sum / (3.0 * f.picture.pixels.size()), 2.5) << where;
                // The limit is 43200 * 3 / 1000 = 129 in whole numbers, so at most 128 of the
                // 129600 channel values may be far off.
                EXPECT_LT(far, f.picture.pixels.size() * 3 / 1000) << where;
            } else {
                expectPicture(reader.frameBitmap(), f.picture, codec, where);
            }
            EXPECT_EQ(reader.cursorPos(), (PointF{float(f.cursorX), float(f.cursorY)})) << where;
        }
        EXPECT_TRUE(reports.blocks.empty());
    }
}

// Sequential decoding of the scene, frame by frame, as the reference for the seeks.
struct Sequential {
    // One entry per frame in each list, so that a seek to frame n compares with index n.
    std::vector<Bitmap> pictures;
    std::vector<PointF> cursor;
    std::vector<Bitmap> shape;
};

Sequential decodeAll(const Opened& file, bool cursor) {
    Sequential s;
    FrameReader reader(*file.source, file.section, BlockAccess::open());
    for (std::int32_t n = 0; n < file.section.header.frameCount; ++n) {
        auto ok = n == 0 ? reader.startAtFrame0() : reader.readframe(n);
        EXPECT_TRUE(ok) << ok.error().message;
        s.pictures.push_back(reader.frameBitmap());
        s.cursor.push_back(reader.cursorPos());
        // Without a cursor there is no image to dereference; an empty bitmap keeps the lists the
        // same length.
        s.shape.push_back(cursor ? reader.cursorImage()->image : Bitmap());
    }
    return s;
}

// For each target a new reader starts at the nearest key frame at or before it, decodes to the
// target in one run and must end with the picture, cursor and stream position of sequential
// playback. It then plays one more frame, to show that playback can take over from a seek.
TEST(FrameReader, DecodeRunFromAKeyFrameEqualsSequentialDecoding) {
    const Scene scene = testScene();
    for (bool cursor : {true, false}) {
        authoring::EncodedFrames frames = encodeScene(scene, {"", BlockCodec::Zlib, AccessMode::Open, cursor, 1});
        // Copies, because the frames are moved into the section two lines on.
        const std::vector<KeyFrame> keys = frames.keyFrames;
        const std::vector<std::int64_t> offsets = frames.recordOffsets;
        Opened file = openSingle(sectionOf(std::move(frames)));
        const Sequential expected = decodeAll(file, cursor);
        // Key-frame and record offsets count from the section header, while positionAtRecord and
        // streamPosition use positions in the file, so headerPos is added to each.
        const std::int64_t header = file.section.headerPos;
        const auto count = static_cast<std::int32_t>(scene.pictures.size());

        for (std::int32_t n = 0; n < count; ++n) {
            const std::string where = std::string(cursor ? "cursor" : "no cursor") + ", target " + std::to_string(n);
            // Ends at the last key frame not after n: with key frames 0, 4 and 8, target 6 gives k
            // = 1, frame 4. It relies on the list being in ascending order and beginning with
            // frame 0.
            std::size_t k = 0;
            while (k + 1 < keys.size() && keys[k + 1].frame <= n) ++k;
            FrameReader reader(*file.source, file.section, BlockAccess::open());
            ASSERT_TRUE(reader.positionAtRecord(header + keys[k].offset, keys[k].frame)) << where;
            Bitmap working;
            std::vector<std::int32_t> progress;
            // The run draws into `working` and not into the reader's own picture.
            auto ok = reader.decodeRun(keys[k].frame, n, working, [&](std::int32_t f) { progress.push_back(f); });
            ASSERT_TRUE(ok) << where << ": " << ok.error().message;
            EXPECT_TRUE(working == expected.pictures[n]) << where;
            std::vector<std::int32_t> behindKey;
            // Progress is reported for the frames after the key frame, not for the key frame
            // itself: from 4 to 6 it is 5, 6, and for target 4 nothing.
            for (std::int32_t f = keys[k].frame + 1; f <= n; ++f) behindKey.push_back(f);
            EXPECT_EQ(progress, behindKey) << where;
            if (cursor) {
                EXPECT_EQ(reader.cursorPos(), expected.cursor[n]) << where;
                EXPECT_TRUE(reader.cursorImage()->image == expected.shape[n]) << where;
            }
            if (n + 1 == count) continue;
            // The first byte of the next record; from there a step goes on as in playback.
            EXPECT_EQ(reader.streamPosition(), header + offsets[n + 1]) << where;
            // The next record holds only changes, so the picture from the run must be in place
            // before readframe draws on it. positionAtRecord is still needed, though the stream is
            // already there: with a cursor it reads the next position ahead, as playback expects.
            reader.frameBitmap() = working;
            ASSERT_TRUE(reader.positionAtRecord(reader.streamPosition(), n + 1)) << where;
            ASSERT_TRUE(reader.readframe(n + 1)) << where;
            EXPECT_TRUE(reader.frameBitmap() == expected.pictures[n + 1]) << where;
        }
    }
}

TEST(FrameReader, RestartAtFrameZeroRedrawsTheWholePicture) {
    const Scene scene = testScene();
    Opened file = openSingle(sectionOf(encodeScene(scene, {"", BlockCodec::WordRle, AccessMode::Open, true, 1})));
    FrameReader reader(*file.source, file.section, BlockAccess::open());
    ASSERT_TRUE(reader.startAtFrame0());
    // Goes on to frame 6 so that picture and shape both differ from frame 0: the shape in force is
    // then the text cursor, and the restart must bring back the arrow.
    for (std::int32_t n = 1; n <= 6; ++n) ASSERT_TRUE(reader.readframe(n));
    ASSERT_TRUE(reader.positionAtRecord(file.section.framesPos(), 0));
    // positionAtRecord has already read frame 0's position, before the frame itself is drawn.
    EXPECT_EQ(reader.nextCursorPos(), (PointF{5, 9}));
    ASSERT_TRUE(reader.readframe(0));
    EXPECT_TRUE(reader.frameBitmap() == authoring::roundTo565(scene.pictures[0]));
    EXPECT_TRUE(reader.cursorImage()->image == iconImage(scene.icons[0]));
    ASSERT_TRUE(reader.readframe(1));
    EXPECT_TRUE(reader.frameBitmap() == authoring::roundTo565(scene.pictures[1]));
}

// ---------------------------------------------------------------------------------------------
// Hand-made records.

constexpr std::int32_t kSmallW = 8;
// Both sides are small enough to write out expected pixels by hand, and 8 is the right edge the
// overhanging block below crosses.
constexpr std::int32_t kSmallH = 6;

Bitmap flat(std::int32_t w, std::int32_t h, std::uint32_t c) { return Bitmap(w, h, c); }

// The default codec is one of the exact ones, so hand-made pictures can be compared without
// tolerance.
FrameFormat smallFormat(bool cursor, BlockCodec codec = BlockCodec::WordRle) {
    FrameFormat f;
    f.width = kSmallW;
    f.height = kSmallH;
    f.codec = codec;
    f.cursor = cursor;
    return f;
}

// Wraps record bytes exactly as given, so a test can put in records the encoder would never write.
// Nothing here compares frameCount with the records; the caller has to pass the number it wrote.
authoring::SectionSpec handMade(const FrameFormat& format, Bytes records, std::int32_t frameCount) {
    authoring::SectionSpec sectionSpec;
    sectionSpec.settings = authoring::defaultSettings();
    // The reader takes the codec from the settings, not from the records, so it must match the
    // format the blocks were encoded with.
    sectionSpec.settings.blockCodec = static_cast<std::int32_t>(format.codec);
    sectionSpec.frameWidth = format.width;
    sectionSpec.frameHeight = format.height;
    sectionSpec.frameCount = frameCount;
    sectionSpec.cursorFlag = format.cursor ? 1 : 0;
    sectionSpec.frameRecords = std::move(records);
    return sectionSpec;
}

// Frame 0 of a small recording: all grey, with the arrow when there is a cursor.
void writeFrame0(FrameRecordWriter& w) {
    w.beginRecord(0, 1, 2, authoring::arrowCursorIcon());
    // The block covers the whole frame, so this record can serve as the start of a seek.
    w.addBlock({0, 0, kSmallW, kSmallH}, flat(kSmallW, kSmallH, grey(0x80)));
    w.endRecord();
}

// Four bytes per value, so the fields of a record can be listed in order: le32({3, 4}) is the 8
// bytes of a cursor position.
Bytes le32(std::initializer_list<std::int32_t> values) {
    Bytes out;
    authoring::ByteWriter w(out);
    for (std::int32_t v : values) w.i32(v);
    return out;
}

TEST(FrameReader, RecordBytesAsStored) {
    // Frame 1: marker 7 (only its sign counts), two overlapping blocks, the second reaching one
    // pixel past the right edge, terminator -1000 (read, not checked, in playback).
    FrameRecordWriter w(smallFormat(false));
    writeFrame0(w);
    Bytes records = w.takeRecords();
    // 0xF8 has the five bits that RGB 565 keeps all set (0xF8 >> 3 = 31), and 31 widens to 0xFF on
    // decoding; hence the 0xFF in the expected picture.
    const Bytes red = authoring::encodeBlock(BlockCodec::WordRle, flat(6, 4, argb(0xF8, 0, 0)));
    const Bytes blue = authoring::encodeBlock(BlockCodec::WordRle, flat(4, 3, argb(0, 0, 0xF8)));
    // A block is a marker, left, top, right, bottom and data size, then the data. Right and bottom
    // are exclusive, so 5 to 9 is four pixels wide in a frame of 8.
    for (const Bytes& part : {le32({7, 0, 0, 6, 4, static_cast<std::int32_t>(red.size())}), red,
                              le32({7, 5, 2, 9, 5, static_cast<std::int32_t>(blue.size())}), blue, le32({-1000})}) {
        records.insert(records.end(), part.begin(), part.end());
    }
    Opened file = openSingle(handMade(smallFormat(false), records, 2));
    FrameReader reader(*file.source, file.section, BlockAccess::open());
    ASSERT_TRUE(reader.startAtFrame0());
    ASSERT_TRUE(reader.readframe(1));
    Bitmap expected = authoring::roundTo565(flat(kSmallW, kSmallH, grey(0x80)));
    fillRect(expected, 0, 0, 6, 4, argb(0xFF, 0, 0));
    // Stops at 8 where the stored rectangle says 9, since the column outside is dropped. The two
    // pixels shared with red, x = 5 at y = 2 and 3, must be blue because blocks are drawn in
    // stored order.
    fillRect(expected, 5, 2, 8, 5, argb(0, 0, 0xFF));
    EXPECT_TRUE(reader.frameBitmap() == expected);
    // The lists begin right after the last record, so this shows that the terminator was consumed
    // too.
    EXPECT_EQ(reader.streamPosition(), file.section.listsStart);

    // The seek does rely on the terminator: -1000 is not frame 1's.
    FrameReader seeker(*file.source, file.section, BlockAccess::open());
    ASSERT_TRUE(seeker.positionAtRecord(file.section.framesPos(), 0));
    Bitmap working;
    auto run = seeker.decodeRun(0, 1, working);
    ASSERT_FALSE(run);
    EXPECT_NE(run.error().message.find("terminator -1000"), std::string::npos) << run.error().message;
    EXPECT_NE(run.error().message.find("frame 2"), std::string::npos) << run.error().message;  // index 1, from 1
}

TEST(FrameReader, CursorPartAsStored) {
    // x, y, icon length 0 (the shape stays), terminator; the last frame reads nothing ahead.
    FrameRecordWriter w(smallFormat(true));
    writeFrame0(w);
    Bytes records = w.takeRecords();
    // 16 bytes: two for the position fields of 4 bytes each would be read ahead with frame 0, and
    // the other 8 belong to the frame's own step.
    const Bytes frame1 = le32({-7, 300, 0, -1});
    records.insert(records.end(), frame1.begin(), frame1.end());
    Opened file = openSingle(handMade(smallFormat(true), records, 2));
    FrameReader reader(*file.source, file.section, BlockAccess::open());
    ASSERT_TRUE(reader.startAtFrame0());
    EXPECT_EQ(reader.cursorPos(), (PointF{1, 2}));
    EXPECT_EQ(reader.nextCursorPos(), (PointF{-7, 300}));
    // Starting at frame 0 also reads the x and y of frame 1, 8 of its 16 bytes, which leaves 8
    // before the lists.
    EXPECT_EQ(reader.streamPosition(), file.section.listsStart - 8);
    ASSERT_TRUE(reader.readframe(1));
    EXPECT_EQ(reader.cursorPos(), (PointF{-7, 300}));
    EXPECT_EQ(reader.nextCursorPos(), reader.cursorPos());
    EXPECT_EQ(reader.streamPosition(), file.section.listsStart);
    EXPECT_TRUE(reader.cursorImage()->image == iconImage(authoring::arrowCursorIcon()));
    EXPECT_FALSE(reader.readframe(2));
}

// Five records lie in a row: a full frame, an empty one, an icon alone, a block and an empty last
// one. A step that returns false must leave the reader exactly as it was, so that readframe can
// take the same record afterwards.
TEST(FrameReader, SkipEmptyFramePassesOverEmptyRecordsOnly) {
    for (bool cursor : {true, false}) {
        SCOPED_TRACE(cursor ? "cursor" : "no cursor");
        FrameRecordWriter w(smallFormat(cursor));
        writeFrame0(w);
        w.beginRecord(1, 10, 11);  // empty
        w.endRecord();
        w.beginRecord(2, 20, 21, authoring::textCursorIcon());  // the shape alone (no cursor: empty)
        w.endRecord();
        w.beginRecord(3, 30, 31);  // a block
        w.addBlock({0, 0, 2, 2}, flat(2, 2, grey(0xFF)));
        w.endRecord();
        w.beginRecord(4, 40, 41);  // empty, the last
        w.endRecord();
        Opened file = openSingle(handMade(smallFormat(cursor), w.takeRecords(), 5));
        FrameReader reader(*file.source, file.section, BlockAccess::open());
        ASSERT_TRUE(reader.startAtFrame0());
        const Bitmap frame0 = reader.frameBitmap();

        auto skip = reader.skipemptyframe();
        ASSERT_TRUE(skip);
        EXPECT_TRUE(*skip);
        EXPECT_EQ(reader.nextFrame(), 2);
        // Passing over frame 1 does not move the current position: it stays at frame 0's (1, 2)
        // rather than frame 1's (10, 11), while the position read ahead moves on to frame 2's.
        // Without a cursor it remains (0, 0).
        EXPECT_EQ(reader.cursorPos(), (PointF{cursor ? 1.f : 0.f, cursor ? 2.f : 0.f}));
        if (cursor) {
            EXPECT_EQ(reader.nextCursorPos(), (PointF{20, 21}));
            // The icon-only record stays, and so does everything else.
            const std::int64_t at = reader.streamPosition();
            skip = reader.skipemptyframe();
            ASSERT_TRUE(skip);
            EXPECT_FALSE(*skip);
            EXPECT_EQ(reader.streamPosition(), at);
            EXPECT_EQ(reader.nextFrame(), 2);
            EXPECT_EQ(reader.nextCursorPos(), (PointF{20, 21}));
            // The record that could not be passed over is read normally, and only then does the
            // new shape take effect.
            ASSERT_TRUE(reader.readframe(2));
            EXPECT_TRUE(reader.cursorImage()->image == iconImage(authoring::textCursorIcon()));
        } else {
            // In a recording without a cursor the icon is not stored, so the same frame 2 is empty
            // and is passed over; both branches meet at frame 3.
            skip = reader.skipemptyframe();
            ASSERT_TRUE(skip && *skip);
        }
        EXPECT_EQ(reader.nextFrame(), 3);
        const std::int64_t at = reader.streamPosition();
        skip = reader.skipemptyframe();
        ASSERT_TRUE(skip);
        EXPECT_FALSE(*skip);  // a block follows
        EXPECT_EQ(reader.streamPosition(), at);
        EXPECT_TRUE(reader.frameBitmap() == frame0);
        ASSERT_TRUE(reader.readframe(3));
        // White survives the rounding to 565 unchanged, so the exact value can be expected.
        EXPECT_EQ(reader.frameBitmap().at(1, 1), 0xFFFFFFFFu);
        skip = reader.skipemptyframe();
        ASSERT_TRUE(skip && *skip);  // the last record, nothing to read ahead
        EXPECT_EQ(reader.nextFrame(), 5);
        EXPECT_EQ(reader.streamPosition(), file.section.listsStart);
        // Past the last frame the call succeeds and answers false, whereas readframe reports an
        // error there.
        skip = reader.skipemptyframe();
        ASSERT_TRUE(skip);
        EXPECT_FALSE(*skip);
    }
}

struct BrokenRecord {
    const char* name;
    bool cursor;
    Bytes frame1;  // frame 1's record bytes after its cursor x and y (when there is a cursor)
    // A part of the message, not all of it; the frame and the offset are checked separately.
    const char* expected;
};

TEST(FrameReader, StructuralErrorsNameTheFrameAndTheOffset) {
    const Bytes block = authoring::encodeBlock(BlockCodec::WordRle, flat(2, 2, grey(0xFF)));
    // The true size of the block, so that in the cases using it only the rectangle or the missing
    // terminator is at fault.
    const auto S = static_cast<std::int32_t>(block.size());
    // Puts the valid block between a head and a tail; the default tail ends the record, and an
    // empty one leaves it without a terminator.
    auto withBlock = [&](Bytes head, Bytes tail = le32({-1})) {
        head.insert(head.end(), block.begin(), block.end());
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // The sizes test the arithmetic as well: 100000 x 100000 is 10^10 pixels, more than 32 bits
    // hold, and the width from -2147483648 to 2147483647 is 4294967295, which overflows a signed
    // 32-bit subtraction. The smallest value is written as -2147483647 - 1 because 2147483648 does
    // not fit an int.
    const BrokenRecord cases[] = {
        {"cut in the rectangle", false, le32({1, 0, 0}), "record cut short: block rectangle"},
        {"no terminator", false, withBlock(le32({1, 0, 0, 2, 2, S}), {}), "record cut short: block marker"},
        {"negative size", false, le32({1, 0, 0, 2, 2, -5, -1}), "block size -5"},
        {"size past the data", false, le32({1, 0, 0, 2, 2, 100000, -1}), "block of 100000 bytes"},
        {"right < left", false, withBlock(le32({1, 3, 0, 2, 2, S})), "has right < left"},
        {"bottom < top", false, withBlock(le32({1, 0, 3, 2, 2, S})), "has bottom < top"},
        {"huge rectangle", false, withBlock(le32({1, 0, 0, 100000, 100000, S})), "100000 x 100000 pixels"},
        {"overflowing rectangle", false, withBlock(le32({1, -2147483647 - 1, 0, 2147483647, 2, S})), "pixels, more than"},
        {"negative icon length", true, le32({-1, -1}), "icon length -1"},
        {"icon past the data", true, le32({5000, -1}), "icon of 5000 bytes"},
        {"cut in the cursor part", true, Bytes{1, 0}, "record cut short: icon length"},
    };
    for (const BrokenRecord& c : cases) {
        SCOPED_TRACE(c.name);
        FrameRecordWriter w(smallFormat(c.cursor));
        writeFrame0(w);
        Bytes records = w.takeRecords();
        // Taken before frame 1 is appended, so it is the offset of the record's first byte, cursor
        // position included; the error must name this and not the place where reading stopped.
        const std::int64_t frame1 = authoring::kFirstRecordOffset + static_cast<std::int64_t>(records.size());
        // The position has to be intact because startAtFrame0 reads it ahead. The damage begins
        // behind it, so the start succeeds and readframe(1) is the call that fails.
        if (c.cursor) {
            const Bytes xy = le32({3, 4});
            records.insert(records.end(), xy.begin(), xy.end());
        }
        records.insert(records.end(), c.frame1.begin(), c.frame1.end());
        Opened file = openSingle(handMade(smallFormat(c.cursor), records, 2));
        FrameReader reader(*file.source, file.section, BlockAccess::open());
        ASSERT_TRUE(reader.startAtFrame0());
        auto read = reader.readframe(1);
        ASSERT_FALSE(read);
        const std::string& m = read.error().message;
        EXPECT_NE(m.find(c.expected), std::string::npos) << m;
        // Frame index 1, shown counted from 1.
        EXPECT_NE(m.find("frame 2 (record at offset " + std::to_string(file.section.headerPos + frame1) + ")"),
                  std::string::npos)
            << m;
        // Even a stated size of 100000 must not take the stream beyond the frame records.
        EXPECT_LE(reader.streamPosition(), file.section.listsStart);
    }
}

TEST(FrameReader, BlockFailuresAreReportedOnceAndReadingGoesOn) {
    // Five frames of codec 2: frame 0 grey; frames 1 to 4 each paint one 2 x 2 square white. Frame
    // 2's block is broken in a different way per case; frames 3 and 4 still arrive.
    struct Case {
        const char* name;
        // A function, so each broken block is built only when its case runs.
        std::function<Bytes()> brokenBlock;
        ErrorKind kind;
    };
    const Bitmap white = flat(2, 2, 0xFFFFFFFFu);
    // The three fail at different stages: a damaged stream does not inflate, a 64 x 64 picture is
    // too much data for a 2 x 2 rectangle, and 80 equal bytes inflate properly but are no BMP.
    const Case cases[] = {
        {"corrupt zlib stream",
         [&] {
             Bytes b = authoring::encodeBlock(BlockCodec::Zlib, white);
             // XOR with a value other than zero changes each byte from index 6 on; the first six
             // stay as they were.
             for (std::size_t i = 6; i < b.size(); ++i) b[i] ^= 0x5A;
             return b;
         },
         ErrorKind::Inflate},
        {"over capacity",
         [&] { return authoring::encodeBlock(BlockCodec::Zlib, flat(64, 64, 0xFFFFFFFFu)); }, ErrorKind::Capacity},
        {"not a BMP", [&] { return authoring::encodeBmpBlock(BlockCodec::Zlib, Bytes(80, 0x11)); }, ErrorKind::Malformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameFormat format = smallFormat(false, BlockCodec::Zlib);
        FrameRecordWriter w(format);
        writeFrame0(w);
        for (std::int32_t n = 1; n <= 4; ++n) {
            w.beginRecord(n);
            // The squares stand side by side: frame 1 covers x 0 to 2 and frame 4 covers 6 to 8,
            // up to the right edge. Each frame's share of the final picture can thus be told
            // apart.
            const BlockRect r{2 * (n - 1), 1, 2 * (n - 1) + 2, 3};
            if (n == 2) {
                // Stores the bytes as they are, where addBlock would encode a picture.
                w.addStoredBlock(r, c.brokenBlock());
            } else {
                w.addBlock(r, white);
            }
            w.endRecord();
        }
        Opened file = openSingle(handMade(format, w.takeRecords(), 5));
        Reports reports;
        FrameReader reader(*file.source, file.section, BlockAccess::open(), reports.hooks());
        ASSERT_TRUE(reader.startAtFrame0());
        for (std::int32_t n = 1; n <= 4; ++n) {
            auto ok = reader.readframe(n);
            ASSERT_TRUE(ok) << ok.error().message;
        }
        ASSERT_EQ(reports.blocks.size(), 1u);
        EXPECT_EQ(reports.blocks[0].frame, 2);
        EXPECT_EQ(reports.blocks[0].kind, c.kind) << reports.blocks[0].message;
        EXPECT_NE(reports.blocks[0].message.find("frame 3"), std::string::npos);  // index 2, shown from 1
        Bitmap expected = authoring::roundTo565(flat(kSmallW, kSmallH, grey(0x80)));
        fillRect(expected, 0, 1, 2, 3, 0xFFFFFFFFu);
        // The squares of frames 3 and 4 join into x 4 to 8; the gap from 2 to 4 is where frame 2's
        // block failed and the grey must remain.
        fillRect(expected, 4, 1, 8, 3, 0xFFFFFFFFu);
        EXPECT_TRUE(reader.frameBitmap() == expected);
    }
}

TEST(FrameReader, UndecodableFrameZeroAndCursorShapes) {
    // An unsupported codec: every block is reported, frame 0 leaves a black frame-sized picture.
    // A cursor shape the loader refuses is reported once; the shape before it stays.
    FrameFormat format = smallFormat(true);
    FrameRecordWriter w(format);
    writeFrame0(w);
    w.beginRecord(1, 0, 0, Bytes{1, 2, 3, 4});
    w.endRecord();
    w.beginRecord(2, 0, 0);
    w.addBlock({0, 0, 2, 2}, flat(2, 2, 0xFFFFFFFFu));
    w.endRecord();
    authoring::SectionSpec sectionSpec = handMade(format, w.takeRecords(), 3);
    // Set after handMade, which had entered the real codec: the record structure stays valid and
    // only the decoding of blocks fails.
    sectionSpec.settings.blockCodec = 7;
    Opened file = openSingle(sectionSpec);
    Reports reports;
    FrameReader reader(*file.source, file.section, BlockAccess::open(), reports.hooks());
    ASSERT_TRUE(reader.startAtFrame0());
    EXPECT_TRUE(reader.frameBitmap() == Bitmap(kSmallW, kSmallH));
    ASSERT_TRUE(reader.readframe(1));
    ASSERT_TRUE(reader.readframe(2));
    // Frames 0 and 2 have one block each, while frame 1 has only an icon.
    ASSERT_EQ(reports.blocks.size(), 2u);
    EXPECT_EQ(reports.blocks[0].frame, 0);
    EXPECT_EQ(reports.blocks[1].kind, ErrorKind::Unsupported);
    ASSERT_EQ(reports.cursors.size(), 1u);
    EXPECT_EQ(reports.cursors[0].frame, 1);
    EXPECT_TRUE(reader.cursorImage()->image == iconImage(authoring::arrowCursorIcon()));
    EXPECT_TRUE(reader.frameBitmap() == Bitmap(kSmallW, kSmallH));

    // In a seek the failed key frame leaves the working picture empty.
    ASSERT_TRUE(reader.positionAtRecord(file.section.framesPos(), 0));
    // Starts with a colour, so the check below sees that the run itself emptied the picture. The
    // run still succeeds: a block that cannot be decoded is reported, not returned as an error.
    Bitmap working(kSmallW, kSmallH, 0xFF123456u);
    ASSERT_TRUE(reader.decodeRun(0, 2, working));
    EXPECT_TRUE(working.empty());
}

// Each call breaks one precondition and must return an error: a frame out of order, a negative
// frame, a position outside the records, a frame number equal to the frame count, or a run that
// does not fit.
TEST(FrameReader, MisuseIsAnErrorNotACrash) {
    FrameRecordWriter w(smallFormat(true));
    writeFrame0(w);
    w.beginRecord(1, 0, 0);
    w.endRecord();
    Opened file = openSingle(handMade(smallFormat(true), w.takeRecords(), 2));
    FrameReader reader(*file.source, file.section, BlockAccess::open());
    ASSERT_TRUE(reader.startAtFrame0());
    EXPECT_FALSE(reader.readframe(0));   // the stream stands at frame 1
    EXPECT_FALSE(reader.readframe(-1));
    EXPECT_FALSE(reader.positionAtRecord(file.section.listsStart + 4, 1));
    EXPECT_FALSE(reader.positionAtRecord(file.section.framesPos(), 2));
    Bitmap working;
    EXPECT_FALSE(reader.decodeRun(1, 1, working));  // frame 1's record has no block: no key frame
    // Puts the stream back at a real key frame, so that the target 2, past the last frame 1, is
    // the only thing wrong with the next run.
    ASSERT_TRUE(reader.positionAtRecord(file.section.framesPos(), 0));
    EXPECT_FALSE(reader.decodeRun(0, 2, working));
    // The target lies before the start of the run.
    EXPECT_FALSE(reader.decodeRun(1, 0, working));
}

}  // namespace
}  // namespace sr
