// The frame view every presentation starts from: which cursor, click entry and time text a frame
// shows, decided from the frame reader's state and the overlays asked for.

#include "engine/frame_view.h"

#include <gtest/gtest.h>

#include "container/byte_source.h"
#include "container/container.h"
#include "container/frame_reader.h"
#include "engine_fixture.h"

namespace sr::engine {
namespace {

// Checks what makeFrameView gathers for one frame and how playTimeText words the time. The fixture
// writes a small recording into memory, reads its section back and steps a FrameReader to the
// wanted frame; the view is then compared with the reader's own bitmap, cursor and position. The
// time is count times period in whole seconds, rounded down and not zero padded: 16 frames of 333
// ms make 5328 ms, hence 0:5.
TEST(PlayTimeTextTest, ShownFramesOverTheWholeSection) {
    EXPECT_EQ(playTimeText(1, 631, 333), "0:0/3:30");
    EXPECT_EQ(playTimeText(16, 631, 333), "0:5/3:30");
    EXPECT_EQ(playTimeText(631, 631, 333), "3:30/3:30");
}

// A section of 4 frames of 1.5 s; the cursor at (10 + 5n, 20 + n); clicks on frames 1 and 2 (two
// entries for frame 2: the later one counts).
class MakeFrameViewTest : public ::testing::Test {
protected:
    void open(bool cursor) {
        test::RecordingSpec r;
        r.frameCount = 4;
        r.period = 1500;
        r.cursor = cursor;
        for (std::int32_t n = 0; n < 4; ++n) r.frames.push_back({true, false, 10 + 5 * n, 20 + n});
        r.clicks = {{1, 30, 31, 1}, {2, 40, 41, 1}, {2, 50, 51, 3}};
        source_ = std::make_unique<MemorySource>(test::makeSingle(r));
        auto container = readContainer(*source_);
        ASSERT_TRUE(container) << container.error().message;
        auto section = readSection(*source_, container->sections.front().range);
        ASSERT_TRUE(section) << section.error().message;
        section_ = std::move(*section);
        clicks_ = section_.clickEntries();
        reader_ = std::make_unique<FrameReader>(*source_, section_, BlockAccess::open());
    }
    void readTo(std::int32_t frame) {
        // Each call starts over from frame 0, so the cases do not depend on their order. Frame 0
        // needs no readframe; later frames are read one by one without a gap.
        ASSERT_TRUE(reader_->startAtFrame0());
        for (std::int32_t n = 1; n <= frame; ++n) ASSERT_TRUE(reader_->readframe(n));
    }

    std::unique_ptr<MemorySource> source_;
    SectionPayload section_;
    std::vector<ClickEntry> clicks_;
    // Declared last, so that it is destroyed before the source and the section it was built from.
    std::unique_ptr<FrameReader> reader_;
};

TEST_F(MakeFrameViewTest, CursorClickAndTimeAsAsked) {
    open(true);
    // The table below takes addresses of clicks_ elements, so the size is checked first.
    ASSERT_EQ(clicks_.size(), 3u);
    struct Case {
        const char* name;
        std::int32_t frame;
        FrameOverlays overlays;
        bool hasCursor;
        const ClickEntry* click;
        const char* timeText;
    } const cases[] = {
        {"frame 0, nothing but the cursor", 0, {true, false, false, false}, true, nullptr, ""},
        {"click found", 1, {true, true, false, false}, true, &clicks_[0], ""},
        {"the later of two entries", 2, {true, true, true, true}, true, &clicks_[2], "0:4/0:6"},
        {"no lookup: no entry, even with marks on", 2, {true, false, true, false}, true, nullptr, ""},
        {"no entry for the frame", 3, {false, true, true, true}, false, nullptr, "0:6/0:6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        readTo(c.frame);
        const FrameView v = makeFrameView(*reader_, c.frame, clicks_, c.overlays);
        EXPECT_EQ(v.frame, &reader_->frameBitmap());
        EXPECT_EQ(v.hasCursor, c.hasCursor);
        ASSERT_TRUE(reader_->cursorImage());
        // Image and position are filled in even where hasCursor is false, as in the last case, so
        // whoever draws the view has to look at the flag.
        EXPECT_EQ(v.cursor, &*reader_->cursorImage());
        EXPECT_EQ(v.cursorPos, (PointF{10.0f + 5 * c.frame, 20.0f + c.frame}));
        EXPECT_EQ(v.click, c.click);
        EXPECT_EQ(v.clickMarks, c.overlays.clickMarks);
        EXPECT_EQ(v.showTime, c.overlays.time);
        // The shown frame counts in full: frame 2 gives 3 * 1500 ms = 4.5 s, so 0:4.
        EXPECT_EQ(v.timeText, c.timeText);
    }
}

TEST_F(MakeFrameViewTest, NoCursorWhereTheSectionRecordsNone) {
    open(false);
    readTo(1);
    // Frame 1 has a click entry, yet default overlays give a view without one.
    const FrameView v = makeFrameView(*reader_, 1, clicks_, FrameOverlays{});
    EXPECT_FALSE(v.hasCursor);
    EXPECT_EQ(v.click, nullptr);
}

}  // namespace
}  // namespace sr::engine
