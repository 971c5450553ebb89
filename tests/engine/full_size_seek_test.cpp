// FullSizePictures::seek: whatever order frames are asked in, each picture is the one reading on
// from frame 0 gives (frame, cursor shape and position, click marks), also where key frames do not
// store the cursor shape again, where the key frame index cannot be used, and where a key frame's
// block does not decode.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "authoring/frame_encoder.h"
#include "authoring/screen_recording.h"
#include "authoring/writer.h"
#include "container/container.h"
#include "engine/full_size_view.h"
#include "engine_fixture.h"

namespace sr::engine::test {
namespace {

constexpr std::int32_t kW = 96;
constexpr std::int32_t kH = 64;
constexpr std::int32_t kFrames = 20;

struct Recording {
    std::unique_ptr<MemorySource> source;
    SectionPayload section;
};

struct Variant {
    const char* name;
    bool keyFramesCarryShape;
    bool brokenIndex;  // the KeyFrameIndex names an offset that is not a record
};

// Pictures that change every frame, the cursor moving, its shape changing on frames 2 and 9, key
// frames every 4 frames, click marks on a few frames.
Recording record(const Variant& v) {
    authoring::FrameEncoderOptions options;
    options.format.width = kW;
    options.format.height = kH;
    options.format.codec = BlockCodec::Zlib;
    options.format.cursor = true;
    options.keyFrameInterval = 4;
    options.keyFramesCarryShape = v.keyFramesCarryShape;
    authoring::FrameEncoder encoder(options);
    Bitmap p(kW, kH, argb(0x30, 0x40, 0x50));
    for (std::int32_t n = 0; n < kFrames; ++n) {
        for (std::int32_t y = (n * 3) % kH; y < (n * 3) % kH + 6 && y < kH; ++y)
            for (std::int32_t x = (n * 7) % kW; x < (n * 7) % kW + 9 && x < kW; ++x)
                p.pixels[static_cast<std::size_t>(y) * kW + x] = argb(static_cast<std::uint8_t>(n * 12), 0x80, 0xF0);
        Bytes icon;
        if (n == 0 || n == 9) icon = authoring::arrowCursorIcon();
        if (n == 2) icon = authoring::textCursorIcon();
        encoder.addFrame(p, 5 + n * 3, 4 + n * 2, icon);
    }
    authoring::EncodedFrames frames = encoder.finish();
    if (v.brokenIndex) frames.keyFrames[2].offset += 3;
    authoring::SectionSpec written;
    written.settings = authoring::defaultSettings();
    authoring::fillSection(written, std::move(frames), 100);
    written.settings.clickLookup = 1;
    written.clickListText = authoring::clickText({{3, 20, 20, 1}, {6, 40, 30, 2}, {13, 60, 10, 3}});

    Recording r;
    r.source = std::make_unique<MemorySource>(authoring::writeSingle(authoring::fakeProgramImage(), written));
    auto info = readContainer(*r.source);
    EXPECT_TRUE(info) << info.error().message;
    auto section = readSection(*r.source, info->sections.at(0).range);
    EXPECT_TRUE(section) << section.error().message;
    r.section = std::move(*section);
    return r;
}

FullSizeOverlays withClicks() {
    FullSizeOverlays o;
    o.clicks = true;
    return o;
}

std::vector<Bitmap> readOn(const Recording& r) {
    FullSizePictures pictures(*r.source, r.section, BlockAccess::open(), withClicks(), playerPainter());
    std::vector<Bitmap> out;
    for (std::int32_t n = 0; n < kFrames; ++n) {
        EXPECT_TRUE(pictures.readNext());
        out.push_back(pictures.picture());
    }
    return out;
}

TEST(FullSizeSeek, EveryOrderOfFramesGivesThePicturesOfReadingOn) {
    const std::vector<Variant> variants = {
        {"key frames store the shape", true, false},
        {"shape only where it changes", false, false},
        {"unusable key frame index", false, true},
    };
    const std::vector<std::pair<const char*, std::vector<std::int32_t>>> orders = {
        {"forwards", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
        {"backwards", {19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
        {"jumps", {17, 3, 12, 12, 5, 19, 0, 8, 9, 14, 1, 10, 6}},
        {"far first", {13, 2, 11}},
    };
    for (const Variant& v : variants) {
        const Recording r = record(v);
        const std::vector<Bitmap> expected = readOn(r);
        for (const auto& [orderName, order] : orders) {
            FullSizePictures pictures(*r.source, r.section, BlockAccess::open(), withClicks(), playerPainter());
            for (std::int32_t n : order) {
                const std::string where = std::string(v.name) + ", " + orderName + ", frame " + std::to_string(n);
                auto sought = pictures.seek(n);
                ASSERT_TRUE(sought) << where << ": " << sought.error().message;
                EXPECT_EQ(pictures.frame(), n) << where;
                EXPECT_TRUE(pictures.picture() == expected[static_cast<std::size_t>(n)]) << where;
            }
            // Reading on after a seek goes on from there.
            const std::int32_t last = order.back();
            if (last + 1 < kFrames) {
                ASSERT_TRUE(pictures.readNext());
                EXPECT_TRUE(pictures.picture() == expected[static_cast<std::size_t>(last) + 1])
                    << v.name << ", " << orderName << ": reading on";
            }
        }
    }
}

TEST(FullSizeSeek, AKeyFrameThatDoesNotDecodeIsReachedByReadingOn) {
    Recording r = record({"", true, false});
    // Frame 8 is a key frame: spoil its block's zlib stream (behind cursor part, icon, marker,
    // rectangle and size) so that it fails to decode.
    const auto keys = r.section.keyFrames();
    ASSERT_TRUE(keys);
    ASSERT_EQ((*keys)[2].frame, 8);
    std::vector<BlockFailure> reported;
    FrameReaderHooks hooks;
    hooks.blockFailed = [&](const BlockFailure& f) { reported.push_back(f); };

    // The expected pictures: reading on from frame 0 over the spoiled block.
    Bytes bytes(static_cast<std::size_t>(r.source->size()));
    ASSERT_TRUE(r.source->readAt(0, bytes));
    FrameReader probe(*r.source, r.section, BlockAccess::open());
    ASSERT_TRUE(probe.positionAtRecord(r.section.headerPos + (*keys)[2].offset, 8));
    Bitmap ignored;
    ASSERT_TRUE(probe.decodeKeyRecord(r.section.headerPos + (*keys)[2].offset, 8, ignored));
    // The block's bytes end 4 bytes before the record's end (the terminator); their middle is
    // overwritten.
    const std::int64_t blockEnd = probe.recordStart() - 4;
    for (std::int64_t i = blockEnd - 40; i < blockEnd - 10; ++i) bytes[static_cast<std::size_t>(i)] ^= 0x5A;
    r.source = std::make_unique<MemorySource>(bytes);

    const std::vector<Bitmap> expected = readOn(r);
    FullSizePictures pictures(*r.source, r.section, BlockAccess::open(), withClicks(), playerPainter(), hooks);
    for (std::int32_t n : {10, 9, 8, 11}) {
        ASSERT_TRUE(pictures.seek(n)) << n;
        EXPECT_TRUE(pictures.picture() == expected[static_cast<std::size_t>(n)]) << "frame " << n;
    }
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.front().frame, 8);
}

TEST(FullSizeSeek, FramesOutsideTheSectionAreAnError) {
    const Recording r = record({"", true, false});
    FullSizePictures pictures(*r.source, r.section, BlockAccess::open(), withClicks(), playerPainter());
    EXPECT_FALSE(pictures.seek(-1));
    EXPECT_FALSE(pictures.seek(kFrames));
    ASSERT_TRUE(pictures.seek(kFrames - 1));
    EXPECT_EQ(pictures.frame(), kFrames - 1);
}

}  // namespace
}  // namespace sr::engine::test
