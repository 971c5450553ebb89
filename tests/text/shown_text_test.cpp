// What is read and when, with a reader that "reads" coloured bars: each colour is a line whose text
// is its name and its width, so a line that grows (typing) reads differently at each length.

#include "text/shown_text.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "text/picture_changes.h"

namespace sr::text {
namespace {

constexpr std::uint32_t kBackground = 0xFFFFFFFFu;

class BarReader : public TextReader {
public:
    std::map<std::uint32_t, std::string> names;
    std::vector<std::pair<Rect, std::int32_t>> readings;  // area, and the reading's number
    Result<std::vector<TextLine>> read(const Bitmap& picture, const Rect& area) override {
        readings.push_back({area, static_cast<std::int32_t>(readings.size())});
        std::map<std::uint32_t, Rect> boxes;
        for (std::int32_t y = area.y; y < area.bottom(); ++y)
            for (std::int32_t x = area.x; x < area.right(); ++x) {
                const std::uint32_t c = picture.at(x, y);
                if (c != kBackground) boxes[c] = united(boxes[c], {x, y, 1, 1});
            }
        std::vector<TextLine> lines;
        for (const auto& [colour, box] : boxes) {
            auto name = names.find(colour);
            if (name == names.end()) continue;
            lines.push_back({name->second + ":" + std::to_string(box.width), box, 90});
        }
        return lines;
    }
};

void fill(Bitmap& b, const Rect& r, std::uint32_t colour) {
    for (std::int32_t y = r.y; y < r.bottom(); ++y)
        for (std::int32_t x = r.x; x < r.right(); ++x) b.row(y)[x] = colour;
}

// Frames of a 200 x 100 picture, each step drawing some bars; the changes found as the command
// finds them (PictureChanges over the drawn areas).
class Recording {
public:
    explicit Recording(ReadingSettings s) : shown(reader, s) {}
    BarReader reader;
    ShownText shown;
    Bitmap picture{200, 100, kBackground};
    PictureChanges changes;
    std::int32_t next = 0;

    void frame(std::vector<std::pair<Rect, std::uint32_t>> draws = {}) {
        for (const auto& [r, c] : draws) {
            fill(picture, r, c);
            changes.blockDrawn(r);
        }
        const auto changed = changes.take(picture);
        ASSERT_TRUE(shown.frame(next++, picture, changed));
    }
    void idle(int frames) {
        for (int i = 0; i < frames; ++i) frame();
    }
    const std::vector<TextEntry>& finish() {
        EXPECT_TRUE(shown.finish(picture));
        return shown.entries();
    }
};

ReadingSettings settings() {
    ReadingSettings s;
    s.settleFrames = 5;
    s.longestWaitFrames = 100;
    return s;
}

constexpr std::uint32_t kTitle = 0xFF000080u, kBody = 0xFF008000u, kCaret = 0xFF800000u;

TEST(ShownText, AWindowThatAppearsIsReadOnceWhenItHasSettled) {
    Recording run(settings());
    run.reader.names = {{kTitle, "title"}, {kBody, "body"}};
    run.frame();  // frame 0: the empty screen, nothing to read in it
    run.idle(9);
    run.frame({{{20, 10, 60, 12}, kTitle}, {{20, 40, 120, 12}, kBody}});  // frame 10
    run.idle(29);
    const auto& entries = run.finish();
    // Frame 0's white screen, then the window (its title and body close together), once.
    ASSERT_EQ(run.reader.readings.size(), 2u);
    EXPECT_EQ(run.reader.readings[1].first, (Rect{16, 0, 128, 64}));  // the tiles it changed
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].text, "title:60");
    EXPECT_EQ(entries[1].text, "body:120");
    for (const auto& e : entries) {
        EXPECT_EQ(e.firstFrame, 10);
        EXPECT_EQ(e.lastFrame, 39);
    }
    EXPECT_EQ(entries[0].rect, (Rect{20, 10, 60, 12}));
}

TEST(ShownText, TypedTextIsReadWhenTheTypingStopsNotLetterByLetter) {
    Recording run(settings());
    run.reader.names = {{kBody, "typed"}};
    run.frame();
    for (int letter = 0; letter < 12; ++letter) {  // a letter (8 px) every second frame
        run.frame({{{10 + letter * 8, 50, 8, 12}, kBody}});
        run.idle(1);
    }
    run.idle(20);
    const auto& entries = run.finish();
    // Typing longer than the patience: its start is read once meanwhile (it was shown so), then
    // the whole line once the typing stopped.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].text, "typed:70");  // as far as the tiles read then reach
    EXPECT_LT(entries[0].lastFrame, 23);
    EXPECT_EQ(entries[1].text, "typed:96");
    EXPECT_EQ(entries[1].firstFrame, 23);  // the last letter's frame
    EXPECT_EQ(run.reader.readings.size(), 3u);  // with frame 0's screen
}

TEST(ShownText, ScrollingTextIsReadOnlyAfterItStops) {
    Recording run(settings());
    run.reader.names = {{kBody, "page"}, {kTitle, "heading"}};
    run.frame();
    run.idle(9);
    // A text area of 100 rows scrolled by 2 px a frame for 40 frames: each frame repaints it.
    for (int step = 0; step < 40; ++step) {
        Bitmap area(180, 80, kBackground);
        fill(area, {0, 60 - step, 150, 10}, kBody);
        run.picture.draw(area, 10, 10);
        run.changes.blockDrawn({10, 10, 180, 80});
        run.frame();
    }
    run.idle(10);
    const auto& entries = run.finish();
    // Frame 0's screen, the rows the text left behind it (nothing to read there) once they had
    // waited beside the moving text long enough, and the page after it stopped.
    EXPECT_LE(run.reader.readings.size(), 4u);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, "page:150");
    EXPECT_EQ(entries[0].firstFrame, 49);
}

TEST(ShownText, AnAreaThatNeverSettlesIsReadAtTheLongestWaitAndHoldsNothingBack) {
    ReadingSettings s = settings();
    s.patienceFrames = 15;
    s.longestWaitFrames = 50;
    Recording run(s);
    run.reader.names = {{kTitle, "title"}, {kBody, "a"}, {kCaret, "b"}};
    const std::uint32_t colours[] = {kBody, kCaret};
    // A title, and far from it an area that changes every frame (a video).
    std::vector<std::size_t> readingsAfter;  // after each frame
    for (int n = 0; n < 130; ++n) {
        std::vector<std::pair<Rect, std::uint32_t>> draws{{{120, 60, 60, 20}, colours[n % 2]}};
        if (n == 0) draws.push_back({{10, 10, 60, 12}, kTitle});
        run.frame(draws);
        readingsAfter.push_back(run.reader.readings.size());
    }
    // The rest of the screen is read once it has waited its patience beside the video; the video
    // at the longest wait, at frames 50 and 100.
    EXPECT_EQ(readingsAfter[14], 0u);
    EXPECT_EQ(readingsAfter[15], 1u);
    EXPECT_EQ(readingsAfter[49], 1u);
    EXPECT_EQ(readingsAfter[50], 2u);
    EXPECT_EQ(readingsAfter[100], 3u);
    EXPECT_EQ(readingsAfter[129], 3u);
    const auto& entries = run.finish();
    // What was read in the video changed at once: it was never shown as read. The title was.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].text, "title:60");
    EXPECT_EQ(entries[0].firstFrame, 0);
    EXPECT_EQ(entries[0].lastFrame, 129);
    EXPECT_EQ(entries[1].firstFrame, 129);  // the video's last picture, read at the end
}

TEST(ShownText, AWindowBesideATypedLineIsNotHeldBackByTheTyping) {
    Recording run(settings());
    run.reader.names = {{kTitle, "window"}, {kBody, "typed"}};
    // The first picture shows a window; a line below it is typed a letter every second frame.
    run.frame({{{10, 30, 120, 12}, kTitle}});
    for (int letter = 0; letter < 15; ++letter) {
        run.frame({{{10 + letter * 8, 60, 8, 12}, kBody}});
        run.idle(1);
    }
    EXPECT_GE(run.reader.readings.size(), 1u);  // the window, while the typing went on
    run.idle(10);
    const auto& entries = run.finish();
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries.front().text, "window:120");
    EXPECT_EQ(entries.front().firstFrame, 0);
    EXPECT_EQ(entries.front().lastFrame, run.next - 1);
    EXPECT_EQ(entries.back().text, "typed:120");
    EXPECT_EQ(entries.back().firstFrame, 29);
}

TEST(ShownText, TheSameTextReadAgainInItsPlaceIsOneEntry) {
    Recording run(settings());
    run.reader.names = {{kBody, "line"}};
    run.frame();
    run.frame({{{10, 40, 100, 12}, kBody}});
    run.idle(8);
    // A text cursor just behind the line blinks every ten frames: each blink has the line read again.
    for (int blink = 0; blink < 6; ++blink) {
        run.frame({{{112, 40, 2, 12}, blink % 2 ? kBackground : kCaret}});
        run.idle(9);
    }
    const auto& entries = run.finish();
    EXPECT_GE(run.reader.readings.size(), 6u);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, "line:100");
    EXPECT_EQ(entries[0].firstFrame, 1);
    EXPECT_EQ(entries[0].lastFrame, 69);
}

TEST(ShownText, TextThatGoesAndComesBackIsShownTwice) {
    Recording run(settings());
    run.reader.names = {{kBody, "note"}};
    run.frame();
    run.frame({{{10, 40, 100, 12}, kBody}});  // 1
    run.idle(19);
    run.frame({{{10, 40, 100, 12}, kBackground}});  // 21: gone
    run.idle(19);
    run.frame({{{10, 40, 100, 12}, kBody}});  // 41: back
    run.idle(9);
    const auto& entries = run.finish();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].firstFrame, 1);
    EXPECT_EQ(entries[0].lastFrame, 20);
    EXPECT_EQ(entries[1].firstFrame, 41);
    EXPECT_EQ(entries[1].lastFrame, 50);
}

TEST(ShownText, AChangeBesideALineEndsItWhenTheLineReadsDifferently) {
    Recording run(settings());
    run.reader.names = {{kBody, "cmd"}};
    run.frame({{{10, 40, 40, 12}, kBody}});
    run.idle(9);
    run.frame({{{50, 40, 16, 12}, kBody}});  // 10: two more letters typed behind it
    run.idle(9);
    const auto& entries = run.finish();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].text, "cmd:40");
    EXPECT_EQ(entries[0].lastFrame, 9);
    EXPECT_EQ(entries[1].text, "cmd:56");
    EXPECT_EQ(entries[1].firstFrame, 10);
}

TEST(ShownText, AKeyFrameThatRedrawsTheSamePictureReadsNothing) {
    Recording run(settings());
    run.reader.names = {{kBody, "line"}};
    run.frame({{{10, 40, 100, 12}, kBody}});
    run.idle(9);
    const std::size_t before = run.reader.readings.size();
    run.changes.blockDrawn({0, 0, 200, 100});  // the whole picture again, pixel for pixel
    run.frame();
    run.idle(9);
    EXPECT_EQ(run.reader.readings.size(), before);
    EXPECT_EQ(run.finish().size(), 1u);
}

TEST(PictureChanges, FindsTheChangedPixelsInsideTheDrawnAreas) {
    struct Case {
        const char* name;
        std::vector<std::pair<Rect, std::uint32_t>> draws;  // onto a white picture, all marked drawn
        std::vector<Rect> expected;
    };
    const std::vector<Case> cases = {
        {"same pixels", {{{0, 0, 50, 50}, kBackground}}, {}},
        {"one pixel", {{{7, 9, 1, 1}, kBody}}, {{7, 9, 1, 1}}},
        {"part of a block", {{{0, 0, 50, 50}, kBackground}, {{20, 30, 5, 3}, kBody}}, {{20, 30, 5, 3}}},
        {"two blocks", {{{1, 1, 2, 2}, kBody}, {{100, 50, 3, 4}, kTitle}}, {{1, 1, 2, 2}, {100, 50, 3, 4}}},
        {"outside the picture", {{{195, 95, 10, 10}, kBody}}, {{195, 95, 5, 5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PictureChanges changes;
        Bitmap picture(200, 100, kBackground);
        EXPECT_EQ(changes.take(picture), (std::vector<Rect>{{0, 0, 200, 100}}));  // the first picture: all of it
        for (const auto& [r, colour] : c.draws) {
            fill(picture, intersected(r, {0, 0, 200, 100}), colour);
            changes.blockDrawn(r);
        }
        EXPECT_EQ(changes.take(picture), c.expected);
        EXPECT_TRUE(changes.take(picture).empty());  // nothing drawn since
    }
}

}  // namespace
}  // namespace sr::text
