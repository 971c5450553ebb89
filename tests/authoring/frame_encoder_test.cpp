// The frame encoder's output byte for byte, its change detection, scrambling and argument checks,
// and the screen-like recording generator.

#include "authoring/frame_encoder.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <stdexcept>

#include "authoring/byte_writer.h"
#include "authoring/screen_recording.h"
#include "container/ico_loader.h"

namespace sr::authoring {
namespace {

// Checks the encoder against bytes built by hand, at two levels: FrameEncoder, which finds
// changes, places key frames and repeats cursor shapes, and FrameRecordWriter, which lays out
// single records. Frames go in one by one through addFrame, and finish returns the records with
// their offsets, rectangles and key frames, which the tests then compare. changedRects and
// cropPicture are also tried on their own. The last two tests cover the generated screen recording
// and feed its frames through the same encoder, so that each kind of change turns up in real
// records.
Bytes someIcon() { return arrowCursorIcon(); }

TEST(FrameEncoder, RecordsAsWritten) {
    // 4 x 2 frames: 0 whole; 1 unchanged (empty); 2 one changed pixel; 3 a key frame without
    // change, which repeats the shape given on frame 0.
    Bitmap p0(4, 2, argb(0x10, 0x20, 0x30));
    // p2 differs from p0 in the single pixel x 2, y 1, so the rectangle expected for frame 2 is 2,
    // 1, 3, 2, with right and bottom exclusive.
    Bitmap p2 = p0;
    p2.row(1)[2] = argb(0xFF, 0xFF, 0xFF);
    const Bytes icon = someIcon();
    for (bool cursor : {true, false}) {
        SCOPED_TRACE(cursor ? "cursor" : "no cursor");
        FrameEncoderOptions options;
        options.format = FrameFormat{4, 2, BlockCodec::WordRle, {}, cursor, AccessMode::Open, ""};
        // With an interval of 3, frames 0 and 3 are key frames. Frame 3 is stored whole although
        // its picture equals frame 2.
        options.keyFrameInterval = 3;
        FrameEncoder encoder(options);
        encoder.addFrame(p0, 1, 2, icon);
        encoder.addFrame(p0, 3, 4);
        encoder.addFrame(p2, 5, 6);
        encoder.addFrame(p2, -7, 8);
        const EncodedFrames frames = encoder.finish();

        Bytes expected;
        ByteWriter w(expected);
        std::vector<std::int64_t> offsets;
        // Must be called first for every record, also without a cursor, because it notes where the
        // record starts before anything is written. The length of the shape is written even when
        // the shape is empty, so a cursor part takes at least 12 bytes.
        auto cursorPart = [&](std::int32_t x, std::int32_t y, const Bytes& shape) {
            offsets.push_back(kFirstRecordOffset + static_cast<std::int64_t>(expected.size()));
            if (!cursor) return;
            w.i32(x);
            w.i32(y);
            w.i32(static_cast<std::int32_t>(shape.size()));
            w.bytes(shape);
        };
        const Bytes whole0 = encodeBlock(BlockCodec::WordRle, p0);
        // Only the changed pixel is encoded, as a 1 x 1 picture of its own.
        const Bytes pixel = encodeBlock(BlockCodec::WordRle, Bitmap(1, 1, argb(0xFF, 0xFF, 0xFF)));
        const Bytes whole2 = encodeBlock(BlockCodec::WordRle, p2);
        cursorPart(1, 2, icon);  // frame 0: size, block, terminator 0
        w.i32(static_cast<std::int32_t>(whole0.size()));
        w.bytes(whole0);
        w.i32(0);
        cursorPart(3, 4, {});  // frame 1: 16 bytes with a cursor, 4 without
        w.i32(-1);
        cursorPart(5, 6, {});  // frame 2: marker, rectangle, size, block, terminator
        // A block after frame 0 is preceded by its frame number as marker and by its rectangle.
        // The terminator is the negated frame number, here -2, so a reader can tell another block
        // from the end of the record.
        for (std::int32_t v : {2, 2, 1, 3, 2, static_cast<std::int32_t>(pixel.size())}) w.i32(v);
        w.bytes(pixel);
        w.i32(-2);
        cursorPart(-7, 8, icon);  // frame 3: the key frame
        for (std::int32_t v : {3, 0, 0, 4, 2, static_cast<std::int32_t>(whole2.size())}) w.i32(v);
        w.bytes(whole2);
        w.i32(-3);

        EXPECT_EQ(frames.records, expected);
        EXPECT_EQ(frames.recordOffsets, offsets);
        // Each key frame takes two lines, frame number and record offset. Frame 0 is at 160, the
        // offset of the first record. That of frame 3 depends on the cursor parts and block sizes
        // before it, so it is taken from the offsets noted above.
        EXPECT_EQ(frames.keyFrameIndexText(), "0\r\n160\r\n3\r\n" + std::to_string(offsets[3]) + "\r\n");
        // The shape is stored on frame 0 and again on key frame 3, which was added without one.
        // Without a cursor no frame stores it.
        EXPECT_EQ(frames.iconStored, (std::vector<bool>{cursor, false, false, cursor}));

        SectionSpec sectionSpec;
        fillSection(sectionSpec, frames, 250);
        EXPECT_EQ(sectionSpec.frameWidth, 4);
        EXPECT_EQ(sectionSpec.frameHeight, 2);
        EXPECT_EQ(sectionSpec.frameCount, 4);
        EXPECT_EQ(sectionSpec.framePeriod, 250);
        EXPECT_EQ(sectionSpec.cursorFlag, cursor ? 1u : 0u);
        EXPECT_EQ(sectionSpec.settings.blockCodec, 1);
        EXPECT_EQ(sectionSpec.frameRecords, expected);
        EXPECT_EQ(sectionSpec.keyFrameIndexText, frames.keyFrameIndexText());
    }
}

TEST(FrameEncoder, ChangedRectangles) {
    struct Change {
        // x1 and y1 are exclusive, so {37, 5, 38, 6} is the one pixel at 37, 5.
        std::int32_t x0, y0, x1, y1;
    };
    struct Case {
        const char* name;
        std::vector<Change> changes;
        std::int32_t tile;
        std::vector<BlockRect> expected;
    };
    // Changes are grouped by tile, but the rectangles fit the changed pixels. With tile 16, pixels
    // at 2 and 20 lie in diagonally touching tiles and become one rectangle. With tile 8, pixels
    // at 0 and 17 lie in tiles 0 and 2, and the unchanged tile 1 keeps them apart. In the last
    // case the dot lies inside the box of the L but touches none of its tiles, so the two
    // rectangles overlap and stay separate.
    const Case cases[] = {
        {"nothing", {}, 16, {}},
        {"one pixel", {{37, 5, 38, 6}}, 16, {{37, 5, 38, 6}}},
        {"bottom-right corner", {{99, 59, 100, 60}}, 16, {{99, 59, 100, 60}}},
        {"across tiles", {{10, 10, 40, 20}}, 16, {{10, 10, 40, 20}}},
        {"neighbouring tiles merge", {{2, 2, 4, 4}, {20, 20, 22, 22}}, 16, {{2, 2, 22, 22}}},
        {"far apart", {{2, 2, 4, 4}, {70, 40, 75, 45}}, 16, {{2, 2, 4, 4}, {70, 40, 75, 45}}},
        {"one tile gap with small tiles", {{0, 0, 2, 2}, {17, 0, 19, 2}}, 8, {{0, 0, 2, 2}, {17, 0, 19, 2}}},
        {"L with a dot in its box", {{0, 0, 80, 2}, {0, 0, 2, 50}, {60, 40, 61, 41}}, 8,
         {{0, 0, 80, 50}, {60, 40, 61, 41}}},
    };
    // Neither 100 nor 60 is a multiple of 16, so the corner case falls into a tile cut off on both
    // sides.
    const Bitmap before(100, 60, argb(1, 2, 3));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap after = before;
        for (const Change& ch : c.changes) {
            for (std::int32_t y = ch.y0; y < ch.y1; ++y) {
                for (std::int32_t x = ch.x0; x < ch.x1; ++x) after.row(y)[x] = argb(9, 9, 9);
            }
        }
        EXPECT_EQ(changedRects(before, after, c.tile, 1), c.expected);
    }
}

TEST(FrameEncoder, AlignedRectanglesReachPastTheEdge) {
    Bitmap p0(50, 30, argb(0x40, 0x40, 0x40));
    Bitmap p1 = p0;
    // The change sits in the last row and column. Rounded out to multiples of 16, x 49 gives 48 to
    // 64 and y 29 gives 16 to 32, both past the 50 x 30 frame.
    p1.row(29)[49] = argb(0xFF, 0, 0);
    FrameEncoderOptions options;
    options.format = FrameFormat{50, 30, BlockCodec::Zlib, {}, false, AccessMode::Open, ""};
    options.blockAlign = 16;
    FrameEncoder encoder(options);
    encoder.addFrame(p0);
    encoder.addFrame(p1);
    const EncodedFrames frames = encoder.finish();
    ASSERT_EQ(frames.blocks[1].size(), 1u);
    EXPECT_EQ(frames.blocks[1][0], (BlockRect{48, 16, 64, 32}));
    // The block's picture: the frame's pixels where it has them, black beyond.
    const Bitmap crop = cropPicture(p1, frames.blocks[1][0]);
    // Crop coordinates count from 48, 16, so 1, 13 is the red frame pixel 49, 29. 2, 13 would be
    // frame column 50 and 0, 14 frame row 30, both just outside.
    EXPECT_EQ(crop.at(1, 13), argb(0xFF, 0, 0));
    EXPECT_EQ(crop.at(0, 0), argb(0x40, 0x40, 0x40));
    EXPECT_EQ(crop.at(2, 13), argb(0, 0, 0));
    EXPECT_EQ(crop.at(0, 14), argb(0, 0, 0));
}

TEST(FrameEncoder, ChangesBelowSixteenBitsAreNoChanges) {
    Bitmap p0(8, 8, argb(0x40, 0x40, 0x40));
    Bitmap p1 = p0;
    // Red 0x40 and 0x43 both give 8 after dropping three bits, green 0x40 and 0x41 both give 16
    // after dropping two, and blue 0x42 gives 8 like 0x40.
    p1.row(3)[3] = argb(0x43, 0x41, 0x42);  // the same 565 colour
    for (BlockCodec codec : {BlockCodec::WordRle, BlockCodec::Jpeg}) {
        FrameEncoderOptions options;
        options.format = FrameFormat{8, 8, codec, {}, false, AccessMode::Open, ""};
        FrameEncoder encoder(options);
        encoder.addFrame(p0);
        encoder.addFrame(p1);
        // WordRle stores 16-bit colours, so the difference would be lost and no block is expected.
        // Jpeg is compared at full depth and gets one.
        EXPECT_EQ(encoder.finish().blocks[1].size(), codec == BlockCodec::Jpeg ? 1u : 0u);
    }
}

TEST(FrameEncoder, ScramblesLargeBlocksOfProtectedRecordings) {
    std::mt19937 rng(5);
    Bitmap noise(90, 70);
    // Random pixels leave run-length coding nothing to shorten: 90 x 70 pixels at two bytes each
    // are 12600 bytes, above the 10240 limit. The fixed seed keeps the picture the same on each
    // run.
    for (std::uint32_t& p : noise.pixels) p = 0xFF000000u | (rng() & 0xFFFFFF);
    Bitmap small(8, 8, argb(1, 2, 3));
    const std::string key = scrambleKeyText(987654);
    for (const Bitmap* picture : {&noise, &small}) {
        FrameRecordWriter plain(FrameFormat{90, 70, BlockCodec::WordRle, {}, false, AccessMode::Open, ""});
        FrameRecordWriter scrambled(FrameFormat{90, 70, BlockCodec::WordRle, {}, false, AccessMode::Scrambled, key});
        for (FrameRecordWriter* w : {&plain, &scrambled}) {
            w->beginRecord(0);
            w->addBlock({0, 0, picture->width, picture->height}, *picture);
            w->endRecord();
        }
        // The record of frame 0 without a cursor is size, block, terminator, so cutting four bytes
        // at each end leaves the block alone.
        Bytes block(scrambled.records().begin() + 4, scrambled.records().end() - 4);
        // descrambleblock works in place, so the stored bytes are copied first to see whether it
        // changed anything.
        const Bytes stored = block;
        descrambleblock(block, AccessMode::Scrambled, ScrambleKey::fromText(key));
        EXPECT_EQ(block, Bytes(plain.records().begin() + 4, plain.records().end() - 4));
        EXPECT_EQ(stored != block, picture == &noise) << "blocks over 10240 bytes, and only those, are scrambled";
    }
}

TEST(FrameEncoder, RefusesWhatCannotBeWritten) {
    FrameEncoderOptions options;
    options.format = FrameFormat{8, 8, BlockCodec::Zlib, {}, true, AccessMode::Open, ""};
    FrameEncoder noShape(options);
    // The format has a cursor, so the first frame must bring a shape.
    EXPECT_THROW(noShape.addFrame(Bitmap(8, 8)), std::invalid_argument);
    FrameEncoder wrongSize(options);
    // Here the shape is given, which leaves the height of 9 instead of 8 as the only reason to
    // refuse.
    EXPECT_THROW(wrongSize.addFrame(Bitmap(8, 9), 0, 0, someIcon()), std::invalid_argument);

    FrameRecordWriter w(options.format);
    w.beginRecord(0);
    w.addBlock({0, 0, 8, 8}, Bitmap(8, 8));
    // The record of frame 0 has no marker or rectangle in front of its block, and a second block
    // must be refused. The record can still be ended afterwards.
    EXPECT_THROW(w.addBlock({0, 0, 8, 8}, Bitmap(8, 8)), std::invalid_argument);
    w.endRecord();
    w.beginRecord(1);
    // Record 1 is still open, and a new one may begin only after endRecord.
    EXPECT_THROW(w.beginRecord(2), std::invalid_argument);
}

// ---------------------------------------------------------------------------------------------

TEST(ScreenRecording, CursorShapesAre32x32WithAlphaAndMask) {
    for (const Bytes& file : {arrowCursorIcon(), textCursorIcon()}) {
        auto dir = readIconDirectory(file);
        ASSERT_TRUE(dir);
        ASSERT_EQ(dir->entries.size(), 1u);
        EXPECT_EQ(dir->entries[0].width, 32);
        EXPECT_EQ(dir->entries[0].height, 32);
        EXPECT_EQ(iconEntryDepth(file, dir->entries[0]).value(), 32);
        auto icon = loadIconForDrawing(file);
        ASSERT_TRUE(icon);
        EXPECT_TRUE(icon->alphaBlended);
        EXPECT_EQ(icon->image.at(31, 31) >> 24, 0u);  // transparent corner
        EXPECT_EQ(icon->image.at(0, 0) >> 24, 0xFFu); // opaque tip / serif
    }
    EXPECT_NE(arrowCursorIcon(), textCursorIcon());
}

TEST(ScreenRecording, ShowsEveryActivityAndIsDeterministic) {
    ScreenRecordingParams params;
    params.width = 320;
    params.height = 240;
    params.frameCount = 130;
    params.keyFrameInterval = 60;
    ScreenRecording a(params), b(params);
    ScreenRecordingParams other = params;
    other.seed = 2;
    ScreenRecording c(other);
    FrameEncoder encoder(screenEncoderOptions(params));
    std::int32_t iconChanges = 0, differentFromSeed2 = 0;
    std::set<std::pair<std::int32_t, std::int32_t>> positions;
    // The three recordings advance in step and have equal frame counts, so testing a alone ends
    // the loop for all of them.
    while (!a.done()) {
        const ScreenFrame& fa = a.next();
        const ScreenFrame& fb = b.next();
        const ScreenFrame& fc = c.next();
        ASSERT_TRUE(fa.picture == fb.picture);
        ASSERT_EQ(fa.cursorX, fb.cursorX);
        ASSERT_EQ(fa.cursorIcon, fb.cursorIcon);
        differentFromSeed2 += !(fa.picture == fc.picture);
        // After frame 0 a non-empty icon means that the shape changed. Frame 0 is left out because
        // it has to bring the first shape.
        iconChanges += fa.index > 0 && !fa.cursorIcon.empty();
        positions.emplace(fa.cursorX, fa.cursorY);
        encoder.addFrame(fa.picture, fa.cursorX, fa.cursorY, fa.cursorIcon);
    }
    EXPECT_THROW(a.next(), std::out_of_range);
    EXPECT_EQ(differentFromSeed2, params.frameCount);
    EXPECT_GE(iconChanges, 2);  // into the editor's text and out again
    EXPECT_GT(positions.size(), 60u);

    const EncodedFrames frames = encoder.finish();
    std::int32_t empty = 0, several = 0, large = 0, small = 0;
    for (std::int32_t n = 1; n < frames.frameCount(); ++n) {
        const auto& blocks = frames.blocks[n];
        empty += blocks.empty();
        several += blocks.size() >= 2;
        for (const BlockRect& r : blocks) {
            const std::int64_t area = std::int64_t{r.width()} * r.height();
            // An eighth of the screen is 9600 pixels. Full-frame rectangles are not counted, since
            // key frames store the whole picture whatever changed.
            large += area >= 320 * 240 / 8 && !(r == BlockRect{0, 0, 320, 240});  // scrolling, dragging
            small += area <= 16 * 16;                                                // typing
        }
    }
    EXPECT_GE(empty, 5);
    EXPECT_GE(several, 3);
    EXPECT_GE(large, 10);
    EXPECT_GE(small, 10);
    // 130 frames at an interval of 60 give key frames 0, 60 and 120.
    EXPECT_EQ(frames.keyFrames.size(), 3u);

    std::set<std::int32_t> kinds;
    // The clicks are read after the last frame has been produced, and all three kinds must have
    // occurred.
    for (const ClickSpec& click : a.clicks()) {
        kinds.insert(click.kind);
        EXPECT_LT(click.frame, params.frameCount);
    }
    EXPECT_EQ(kinds, (std::set<std::int32_t>{1, 2, 3}));
}

}  // namespace
}  // namespace sr::authoring
