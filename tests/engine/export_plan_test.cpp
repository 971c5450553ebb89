// The export's plan and its pictures, apart from any encoder: which frames at which times, the
// canvas and the centring on it, the chapters, the sound's timeline, the choice of sections and
// frames, and the pictures the composer yields (the rows it reports changed included).

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "container/container.h"
#include "engine/export_plan.h"
#include "engine/frame_composer.h"
#include "engine_fixture.h"
#include "export_support.h"

namespace sr::engine {
namespace {

using sr::testing::PictureSection;

// The container info describes the bytes in the source, and plans and composers read from that
// source, so both are kept together. The pointer keeps the source at one address when the struct
// is moved.
struct Opened {
    std::unique_ptr<MemorySource> source;
    ContainerInfo container;
};

Opened open(const Bytes& file) {
    Opened o;
    o.source = std::make_unique<MemorySource>(Bytes(file));
    auto container = readContainer(*o.source);
    // EXPECT is used because ASSERT cannot return from a function with a value. On failure the
    // container stays default-constructed and the test goes on to fail at its own checks.
    EXPECT_TRUE(container) << container.error().message;
    if (container) o.container = *container;
    return o;
}

// Frames are counted from 1 here, and a to of 0 stands for the last frame, so the defaults choose
// whole sections.
ExportChoice choose(std::vector<std::int32_t> sections, std::int64_t from = 1, std::int64_t to = 0) {
    ExportChoice choice;
    choice.sections = std::move(sections);
    choice.from = from;
    choice.to = to;
    return choice;
}

Result<ExportPlan> plan(const Opened& o, const ExportChoice& choice) {
    return planExport(*o.source, o.container, BlockAccess::open(), choice);
}

PictureSection section(std::int32_t width, std::int32_t height, std::int32_t frames, std::int32_t period,
                       std::uint32_t seed = 1) {
    PictureSection s;
    s.width = width;
    s.height = height;
    s.frames = frames;
    s.period = period;
    s.seed = seed;
    return s;
}

// Every frame the composer yields, with a copy of the canvas.
struct Yielded {
    ComposedFrame frame;
    Bitmap canvas;
    std::vector<std::uint8_t> changedRows;
};

// Runs the composer to its end. The two optional outputs receive the error that stopped it and the
// problems it reported on the way; without them a failure shows only as fewer pictures than
// expected.
std::vector<Yielded> composeAll(const Opened& o, const ExportPlan& p, Result<void>* end = nullptr,
                                std::vector<std::string>* problems = nullptr) {
    FrameComposer composer(*o.source, p, BlockAccess::open(), test::playerPainter(), [&](const std::string& m) {
        if (problems) problems->push_back(m);
    });
    std::vector<Yielded> out;
    for (;;) {
        // There are three outcomes: an error, false when the frames have run out, and true when a
        // new frame is ready. The error must be tested first, since a failed result has no value
        // to read.
        auto more = composer.next();
        if (!more) {
            if (end) *end = more.error();
            break;
        }
        if (!*more) break;
        // The canvas and its changed rows describe the current frame only, so both are copied
        // before the next call moves on.
        out.push_back({composer.frame(), composer.canvas().pixels(), composer.canvas().changedRows()});
    }
    return out;
}

TEST(ExportCanvas, SizeHoldsEveryPictureRoundedUpToEven) {
    EXPECT_EQ(canvasFor({{161, 121}}).width, 162);
    EXPECT_EQ(canvasFor({{161, 121}}).height, 122);
    // Width and height are taken from different pictures: 100 from the first and 80 from the
    // second. Both are even already, so the odd 31 and 99 leave no trace in the result.
    const CanvasSize mixed = canvasFor({{100, 31}, {64, 80}, {99, 10}});
    EXPECT_EQ(mixed.width, 100);
    EXPECT_EQ(mixed.height, 80);
}

// Frame n of a section is shown at exactly n periods after the section's start, and each section
// starts where the one before ends; the composer yields the same times.
TEST(ExportPlan, FrameTimesAreWholePeriodsAfterTheirSectionsStart) {
    // The periods differ and 333 is no round number, so a time rounded or carried over wrongly
    // would show. The sections start at 0, 7 x 333 = 2331 and 2331 + 5 x 40 = 2531, and the whole
    // lasts 5531 ms.
    const std::vector<std::pair<std::string, PictureSection>> sections = {
        {"a", section(40, 30, 7, 333, 1)}, {"b", section(40, 30, 5, 40, 2)}, {"c", section(40, 30, 3, 1000, 3)}};
    const Opened o = open(sr::testing::multiFile(sections));
    auto p = plan(o, choose({0, 1, 2}));
    ASSERT_TRUE(p) << p.error().message;
    const auto yielded = composeAll(o, *p);

    // Counts frames across all sections, because the composer yields them as one run while the
    // plan numbers them afresh in each section.
    std::size_t k = 0;
    std::int64_t sectionStart = 0;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const PictureSection& s = sections[i].second;
        const ExportSection& planned = p->sections[i];
        EXPECT_EQ(planned.startMs, sectionStart) << i;
        for (std::int32_t n = 0; n < s.frames; ++n, ++k) {
            SCOPED_TRACE(::testing::Message() << "section " << i << " frame " << n);
            const std::int64_t expected = sectionStart + std::int64_t{n} * s.period;
            EXPECT_EQ(planned.frameTimeMs(n), expected);
            // Stops the test before the index below could run past the end if too few pictures
            // came.
            ASSERT_LT(k, yielded.size());
            EXPECT_EQ(yielded[k].frame.atMs, expected);
            EXPECT_EQ(yielded[k].frame.durationMs, s.period);
            EXPECT_EQ(yielded[k].frame.section, i);
            EXPECT_EQ(yielded[k].frame.frame, n);
        }
        sectionStart += std::int64_t{s.frames} * s.period;
    }
    EXPECT_EQ(yielded.size(), k);
    EXPECT_EQ(p->frames(), static_cast<std::int64_t>(k));
    EXPECT_EQ(p->durationMs(), sectionStart);
    // With mixed periods the plan reports 333, which here is the first section's, neither the
    // shortest nor the longest.
    EXPECT_EQ(p->framePeriodMs(), 333);
}

// The canvas is the largest section's size made even; each picture sits centred on it (an odd
// picture one pixel smaller than the canvas keeps its first column and row), black around it.
TEST(ExportPlan, CanvasIsTheLargestSizePaddedToEvenWithEachPictureCentred) {
    // The sides are the expected canvas. Where they come from different sections, each is the
    // largest on its own and is then made even: 41 and 33 give 42 x 34.
    struct Case {
        const char* name;
        std::vector<std::pair<std::int32_t, std::int32_t>> sizes;
        std::int32_t width, height;
    };
    const Case cases[] = {
        {"odd single", {{61, 45}}, 62, 46},
        {"even single", {{64, 48}}, 64, 48},
        {"larger first", {{80, 60}, {41, 31}}, 80, 60},
        {"sides from different sections", {{39, 50}, {40, 21}}, 40, 50},
        {"odd sides from different sections", {{41, 10}, {20, 33}}, 42, 34},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::string, PictureSection>> sections;
        std::vector<std::int32_t> all;
        for (const auto& [w, h] : c.sizes) {
            // The index is taken before the section is added, so it counts from 0, while the name
            // and the seed, taken after, count from 1.
            all.push_back(static_cast<std::int32_t>(sections.size()));
            sections.push_back({"s" + std::to_string(all.size()), section(w, h, 2, 100, static_cast<std::uint32_t>(all.size()))});
        }
        const Opened o = open(sections.size() == 1 ? sr::testing::singleFile(sections[0].second)
                                                   : sr::testing::multiFile(sections));
        auto p = plan(o, choose(all));
        ASSERT_TRUE(p) << p.error().message;
        EXPECT_EQ(p->canvas.width, c.width);
        EXPECT_EQ(p->canvas.height, c.height);

        const auto yielded = composeAll(o, *p);
        // Two frames per section, so section i has the pictures 2i and 2i + 1. The second one is
        // compared below, which also covers drawing a change at the centred place.
        ASSERT_EQ(yielded.size(), 2 * sections.size());
        for (std::size_t i = 0; i < sections.size(); ++i) {
            const PictureSection& s = sections[i].second;
            EXPECT_EQ(p->sections[i].width, s.width);
            EXPECT_EQ(p->sections[i].height, s.height);
            const Bitmap& canvas = yielded[2 * i + 1].canvas;
            ASSERT_EQ(canvas.width, c.width);
            ASSERT_EQ(canvas.height, c.height);
            // Whole-number division puts the odd pixel at the right and bottom: 61 columns on a
            // canvas of 62 start at 0 and leave the last one black. In the last case the 20 x 33
            // picture starts at column 11, row 0.
            const std::int32_t left = (c.width - s.width) / 2, top = (c.height - s.height) / 2;
            const Bitmap expected = sr::testing::sectionPictures(s)[1];
            for (std::int32_t y = 0; y < c.height; ++y) {
                for (std::int32_t x = 0; x < c.width; ++x) {
                    // Every pixel is checked, not only the picture's own, so remains of a larger
                    // section shown before would be found in the border.
                    const bool inside = x >= left && x < left + s.width && y >= top && y < top + s.height;
                    ASSERT_EQ(canvas.at(x, y), inside ? expected.at(x - left, y - top) : argb(0, 0, 0))
                        << "section " << i << " at " << x << "," << y;
                }
            }
        }
    }
}

// Several sections are chapters, one each, in the chosen order, named as the section table names
// them ("Section N" where it names none); a single section has none.
TEST(ExportPlan, ChaptersFollowTheChosenSections) {
    const Opened o = open(sr::testing::multiFile(
        {{"Intro", section(40, 30, 4, 100, 1)}, {"", section(40, 30, 6, 50, 2)}, {"第三节", section(40, 30, 2, 250, 3)}}));
    struct Case {
        std::vector<std::int32_t> sections;
        std::vector<ExportChapter> chapters;
    };
    // The sections last 4 x 100 = 400, 6 x 50 = 300 and 2 x 250 = 500 ms. In the second case the
    // order is reversed and one section left out, so times follow the choice and not the file. The
    // unnamed section is called by its place in the file, counted from 1.
    const Case cases[] = {
        {{0, 1, 2}, {{0, 400, "Intro"}, {400, 700, "Section 2"}, {700, 1200, "第三节"}}},
        {{2, 0}, {{0, 500, "第三节"}, {500, 900, "Intro"}}},
        {{1}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.sections.size() << " sections from " << c.sections.front());
        auto p = plan(o, choose(c.sections));
        ASSERT_TRUE(p) << p.error().message;
        ASSERT_EQ(p->chapters.size(), c.chapters.size());
        for (std::size_t i = 0; i < c.chapters.size(); ++i) {
            EXPECT_EQ(p->chapters[i].startMs, c.chapters[i].startMs) << i;
            EXPECT_EQ(p->chapters[i].endMs, c.chapters[i].endMs) << i;
            EXPECT_EQ(p->chapters[i].title, c.chapters[i].title) << i;
            // Chapters must share their limits with the planned sections, or a jump to a chapter
            // would miss the section's first frame.
            EXPECT_EQ(p->chapters[i].startMs, p->sections[i].startMs) << i;
            EXPECT_EQ(p->chapters[i].endMs, p->sections[i].endMs()) << i;
        }
    }
}

// From/to pick frames of a single section: the first picked frame is shown at 0, its sound starts
// at that frame's place in the section's sound, and the pictures are the frames picked (read on
// from frame 0, so each is as the player shows it).
TEST(ExportPlan, FromAndToPickFramesOfOneSection) {
    PictureSection s = section(48, 36, 12, 100);
    // 1200 ms of sound match the 12 frames of 100 ms, so every choice of frames has sound beneath
    // it.
    s.wav = sr::testing::burstWav(1200, 300, 16000);
    const Opened o = open(sr::testing::singleFile(s));
    const auto pictures = sr::testing::sectionPictures(s);
    struct Case {
        std::int64_t from, to;
        std::int32_t first, last;
    };
    // From and to count from 1 and include both ends, while first and last count from 0. So 3 to 7
    // becomes 2 to 6: five frames, 500 ms, with the sound taken from 200 ms. A to of 0 runs to the
    // last frame, index 11.
    const Case cases[] = {{1, 0, 0, 11}, {3, 7, 2, 6}, {5, 0, 4, 11}, {12, 12, 11, 11}, {1, 1, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "from " << c.from << " to " << c.to);
        auto p = plan(o, choose({0}, c.from, c.to));
        ASSERT_TRUE(p) << p.error().message;
        ASSERT_EQ(p->sections.size(), 1u);
        EXPECT_EQ(p->sections[0].first, c.first);
        EXPECT_EQ(p->sections[0].last, c.last);
        EXPECT_EQ(p->durationMs(), (c.last - c.first + 1) * 100);
        ASSERT_EQ(p->sound.size(), 1u);
        EXPECT_TRUE(p->sound[0].hasSound);
        // The offset goes into the section's sound, while the segment itself starts at 0 on the
        // export's timeline.
        EXPECT_EQ(p->sound[0].soundFromMs, c.first * 100);
        EXPECT_EQ(p->sound[0].startMs, 0);
        EXPECT_EQ(p->sound[0].endMs, p->durationMs());

        const auto yielded = composeAll(o, *p);
        ASSERT_EQ(yielded.size(), static_cast<std::size_t>(c.last - c.first + 1));
        for (std::size_t k = 0; k < yielded.size(); ++k) {
            EXPECT_EQ(yielded[k].frame.frame, c.first + static_cast<std::int32_t>(k));
            EXPECT_EQ(yielded[k].frame.atMs, static_cast<std::int64_t>(k) * 100);
            // The expected picture is taken at its index in the whole section, so a composer that
            // started drawing at the first picked frame, without the changes before it, would fail
            // here.
            EXPECT_EQ(yielded[k].canvas, pictures[static_cast<std::size_t>(c.first) + k]) << k;
        }
    }
}

// Several sections: from and to do not apply, each section whole; the sound's segments line up
// with the sections and say which have a sound.
TEST(ExportPlan, SeveralSectionsAreWholeWithASoundSegmentEach) {
    PictureSection withSound = section(40, 30, 5, 100, 1);
    withSound.wav = sr::testing::burstWav(500, 100, 16000);
    const Opened o = open(sr::testing::multiFile({{"a", withSound}, {"b", section(40, 30, 4, 60, 2)}}));
    // The 2 and 3 would cut a single section down to two frames; with two sections chosen they
    // must have no effect. The order is reversed to tell a place in the plan from a place in the
    // file.
    auto p = plan(o, choose({1, 0}, 2, 3));
    ASSERT_TRUE(p) << p.error().message;
    ASSERT_EQ(p->sections.size(), 2u);
    // This index is the section's place in the file, whereas the section number of a sound segment
    // below is its place in the plan. That is why the first segment has section 0 and yet belongs
    // to file section 1.
    EXPECT_EQ(p->sections[0].index, 1);
    EXPECT_EQ(p->sections[0].first, 0);
    EXPECT_EQ(p->sections[0].last, 3);
    EXPECT_EQ(p->sections[1].last, 4);
    ASSERT_EQ(p->sound.size(), 2u);
    EXPECT_EQ(p->sound[0].section, 0u);
    EXPECT_FALSE(p->sound[0].hasSound);
    // The silent section lasts 4 x 60 = 240 ms and still has a segment of its own, which holds
    // back the next sound until 240. That one ends at 240 + 5 x 100 = 740.
    EXPECT_EQ(p->sound[0].endMs, 240);
    EXPECT_EQ(p->sound[1].section, 1u);
    EXPECT_TRUE(p->sound[1].hasSound);
    EXPECT_EQ(p->sound[1].startMs, 240);
    EXPECT_EQ(p->sound[1].endMs, 740);
    EXPECT_EQ(p->sound[1].soundFromMs, 0);
}

TEST(ExportPlan, ChoicesOutsideTheRecordingAreErrors) {
    const Opened o = open(sr::testing::singleFile(section(40, 30, 5, 100)));
    struct Case {
        std::vector<std::int32_t> sections;
        std::int64_t from, to;
        std::string message;
    };
    // The choice counts sections from 0 but the messages count from 1, so index 1 is named
    // "section 2" and -1 "section 0". A to of 0 is replaced by the last frame before the check,
    // hence "6 to 5" in the row that asks for 6 to 0.
    const Case cases[] = {
        {{}, 1, 0, "no section to export"},
        {{1}, 1, 0, "there is no section 2"},
        {{-1}, 1, 0, "there is no section 0"},
        {{0}, 3, 9, "section 1 has 5 frames; asked for 3 to 9"},
        {{0}, 0, 2, "section 1 has 5 frames; asked for 0 to 2"},
        {{0}, 6, 0, "section 1 has 5 frames; asked for 6 to 5"},
        {{0}, 4, 2, "section 1 has 5 frames; asked for 4 to 2"},
    };
    for (const Case& c : cases) {
        auto p = plan(o, choose(c.sections, c.from, c.to));
        ASSERT_FALSE(p) << c.message;
        EXPECT_EQ(p.error().message, c.message);
    }
}

TEST(ExportPlan, AFramePeriodLongerThanAnHourIsRefused) {
    // One millisecond over the limit is refused, and the last line shows that the limit itself is
    // still accepted.
    const Opened o = open(sr::testing::singleFile(section(40, 30, 2, kMaxFramePeriodMs + 1)));
    auto p = plan(o, choose({0}));
    ASSERT_FALSE(p);
    // A search backwards from position 0 can match only at the start, so this compares the
    // beginning of the message and leaves its ending free.
    EXPECT_EQ(p.error().message.rfind("section 1: a frame period of 3600001 ms", 0), 0u) << p.error().message;
    EXPECT_TRUE(plan(open(sr::testing::singleFile(section(40, 30, 2, kMaxFramePeriodMs))), choose({0})));
}

// The one check every front end makes of what was asked, in the words of the front end that asked.
TEST(ExportChoiceFor, TakesSectionsAndRangesAsTheCommandLineDoes) {
    // The option names go into the refusal text, so the same mistake reads "--from and --to need
    // --section N" for one front end and "from and to need a section" for another.
    const ExportOptionWords pageWords{"a section", "from", "to"};
    const std::string needsSection = "--from and --to need --section N in a file of several sections";
    struct Case {
        std::int32_t sectionCount;
        ExportAsk ask;
        const ExportOptionWords* words;
        std::vector<std::int32_t> sections;  // when chosen
        std::int64_t from, to;
        std::string message;  // when refused
    };
    // An ask lists section, from and to, with 0 for whatever was not asked. Sections are asked
    // from 1 and chosen from 0, so asking for 2 gives index 1, and no section gives all of them.
    // An unasked from becomes 1, while an unasked to stays 0. A range without a section is refused
    // as soon as the file has several.
    const Case cases[] = {
        {3, {0, 0, 0, {}}, &kCommandLineWords, {0, 1, 2}, 1, 0, ""},
        {3, {2, 0, 0, {}}, &kCommandLineWords, {1}, 1, 0, ""},
        {3, {3, 4, 9, {}}, &kCommandLineWords, {2}, 4, 9, ""},
        {1, {0, 5, 0, {}}, &kCommandLineWords, {0}, 5, 0, ""},
        {1, {0, 0, 7, {}}, &pageWords, {0}, 1, 7, ""},
        {3, {4, 0, 0, {}}, &kCommandLineWords, {}, 0, 0, "there is no section 4: the file has 3 sections"},
        {1, {2, 0, 0, {}}, &pageWords, {}, 0, 0, "there is no section 2: the file has 1 section"},
        {2, {0, 1, 0, {}}, &kCommandLineWords, {}, 0, 0, needsSection},
        {2, {0, 0, 3, {}}, &kCommandLineWords, {}, 0, 0, needsSection},
        {2, {0, 2, 0, {}}, &pageWords, {}, 0, 0, "from and to need a section in a file of several sections"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.sectionCount << " sections, asked " << c.ask.section << " " << c.ask.from << " " << c.ask.to);
        // Only the number of sections is filled in, so this check cannot know how many frames
        // there are. Frames 4 to 9 pass here, and it is planExport that holds a range against the
        // section's length.
        ContainerInfo container;
        container.sectionCount = c.sectionCount;
        auto choice = exportChoiceFor(container, c.ask, *c.words);
        if (!c.message.empty()) {
            ASSERT_FALSE(choice);
            EXPECT_EQ(choice.error().message, c.message);
            // A refused ask has no choice to compare, so the row ends here.
            continue;
        }
        ASSERT_TRUE(choice) << choice.error().message;
        EXPECT_EQ(choice->sections, c.sections);
        EXPECT_EQ(choice->from, c.from);
        EXPECT_EQ(choice->to, c.to);
    }
}

TEST(ExportChoiceFor, KeepsTheOverlaysAsked) {
    ContainerInfo container;
    container.sectionCount = 1;
    ExportAsk ask;
    ask.overlays.clicks = true;
    auto choice = exportChoiceFor(container, ask, kCommandLineWords);
    ASSERT_TRUE(choice);
    EXPECT_TRUE(choice->overlays.clicks);
    EXPECT_FALSE(choice->overlays.time);
    // Resetting both before setting the other shows that each overlay is carried over by itself
    // and that neither switches the other on.
    ask.overlays = {};
    ask.overlays.time = true;
    choice = exportChoiceFor(container, ask, kCommandLineWords);
    ASSERT_TRUE(choice);
    EXPECT_FALSE(choice->overlays.clicks);
    EXPECT_TRUE(choice->overlays.time);
}

// The spacing is in time: a longer frame period gives fewer frames between key frames, never none.
TEST(ExportKeyFrames, IntervalInFramesKeepsTenSecondsApart) {
    // The interval is 10,000 ms divided by the period and rounded down: 40 gives 250 and 3 gives
    // 3333. A period of 60,000 would give 0 and is raised to 1, and a period of 0 counts as 1 ms,
    // which avoids dividing by zero.
    const std::pair<std::int32_t, std::int32_t> cases[] = {{100, 100}, {40, 250},  {3, 3333},
                                                           {10000, 1}, {60000, 1}, {0, 10000}};
    for (const auto& [period, frames] : cases) EXPECT_EQ(videoKeyFrameInterval(period), frames) << period << " ms";
}

TEST(FramePictureName, NamesSectionAndFrameWithFourDigitsAtLeast) {
    // A section of 0 leaves the section out of the name. The frame number is padded to four digits
    // and never cut, so 12345 keeps all five.
    const std::tuple<std::int64_t, std::int64_t, std::string> cases[] = {
        {2, 7, "section-2-frame-0007.png"},
        {12, 12345, "section-12-frame-12345.png"},
        {0, 7, "frame-0007.png"},
        {0, 10000, "frame-10000.png"},
    };
    for (const auto& [section, frame, name] : cases) EXPECT_EQ(framePictureName(section, frame), name);
}

// The rows the composer reports changed are exactly those that differ from the picture before;
// after a section change, every row.
TEST(FrameComposer, ChangedRowsAreThoseThatDifferFromThePictureBefore) {
    // Both sections are 30 rows high but differ in width, so the canvas is 40 x 30 and the second
    // picture, 36 wide, is centred on it.
    const Opened o = open(sr::testing::multiFile({{"a", section(40, 30, 6, 100, 1)}, {"b", section(36, 30, 3, 100, 2)}}));
    auto p = plan(o, choose({0, 1}));
    ASSERT_TRUE(p);
    const auto yielded = composeAll(o, *p);
    ASSERT_EQ(yielded.size(), 9u);
    std::size_t partial = 0;
    for (std::size_t k = 0; k < yielded.size(); ++k) {
        SCOPED_TRACE(k);
        // The first frame has none before it, and testing k == 0 first keeps k - 1 from being read
        // there.
        const bool sectionStart = k == 0 || yielded[k].frame.section != yielded[k - 1].frame.section;
        std::size_t changed = 0;
        for (std::int32_t y = 0; y < yielded[k].canvas.height; ++y) {
            // A row counts as changed if any of its 40 pixels, the full canvas width, differs. At
            // a section's start every row must be reported, even one that happens to look the
            // same.
            const bool differs = sectionStart || !std::equal(yielded[k].canvas.row(y), yielded[k].canvas.row(y) + 40,
                                                             yielded[k - 1].canvas.row(y));
            EXPECT_EQ(yielded[k].changedRows[static_cast<std::size_t>(y)], differs ? 1 : 0) << "row " << y;
            changed += yielded[k].changedRows[static_cast<std::size_t>(y)];
        }
        // Counts the frames that changed only part of the 30 rows. Without at least one, a
        // composer that reported every row each time might pass unnoticed.
        if (!sectionStart && changed < 30) ++partial;
    }
    EXPECT_GT(partial, 0u);  // the fixture moves a square: some rows stay as they were
}

// A frame that cannot be read ends the pictures with an error naming it, and it stays the answer.
TEST(FrameComposer, AFrameStreamBrokenHalfwayIsAnErrorThatStays) {
    PictureSection s = section(40, 30, 20, 100);
    authoring::SectionSpec recording = sr::testing::sectionSpec(s);
    // Only the bytes of the records are cut; the section still states 20 frames. Planning
    // therefore succeeds, and the fault comes to light when the composer reaches the missing data.
    recording.frameRecords.resize(recording.frameRecords.size() * 2 / 3);
    const Opened o = open(authoring::writeSingle(authoring::fakeProgramImage(), recording));
    auto p = plan(o, choose({0}, 3, 0));
    ASSERT_TRUE(p) << p.error().message;
    FrameComposer composer(*o.source, *p, BlockAccess::open(), test::playerPainter());
    std::int32_t shown = 0;
    // The loop ends on an error as well as on the end of the frames, so the result is kept outside
    // it to tell the two apart afterwards.
    Result<bool> more = true;
    while ((more = composer.next()) && *more) ++shown;
    ASSERT_FALSE(more);
    EXPECT_EQ(shown, 11);  // frames 3 to 13 (from 1)
    EXPECT_EQ(more.error().message.rfind("section 1: frame 14 ", 0), 0u) << more.error().message;
    // Asking again must give the same error, so that a caller that goes on calling cannot take the
    // broken stream for a finished one.
    auto again = composer.next();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, more.error().message);
}

}  // namespace
}  // namespace sr::engine
