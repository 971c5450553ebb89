// Where recordings were left: what is worth offering, how the store is kept, and how a damaged
// store is read.

#include "engine/resume_positions.h"

#include <gtest/gtest.h>

#include <string>

namespace sr::engine {
namespace {

// An identity is a number, a hyphen and 64 characters. The two constants differ in both parts, so
// entries of one can't be found under the other.
const std::string kLesson = "1048576-" + std::string(64, 'a');
const std::string kOther = "2048-" + std::string(64, 'b');
constexpr std::int64_t kFortyMinutes = 40 * 60 * 1000;

TEST(ResumePositionsTest, OnlyAPositionWellInsideTheRecordingIsWorthContinuing) {
    struct Case {
        std::int64_t at;
        std::int64_t duration;
        bool worth;
    };
    // Both margins are strict: a position must be more than 30 s from the start and more than 30 s
    // from the end. In the minute-long recording, 40'000 leaves only 20'000 ms, and no position
    // can clear both margins. A negative duration is never worth an offer.
    const Case cases[] = {
        {0, kFortyMinutes, false},
        {30'000, kFortyMinutes, false},  // exactly 30 s in: not more than 30 s
        {30'001, kFortyMinutes, true},
        {23 * 60'000 + 10'000, kFortyMinutes, true},
        {kFortyMinutes - 30'001, kFortyMinutes, true},
        {kFortyMinutes - 30'000, kFortyMinutes, false},
        {kFortyMinutes, kFortyMinutes, false},
        {40'000, 60'000, false},  // a minute-long recording has no such position
        {40'000, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.at) + " of " + std::to_string(c.duration));
        EXPECT_EQ(worthResuming(c.at, c.duration), c.worth);
    }
}

TEST(ResumePositionsTest, TheOfferShowsMinutesAndSecondsOrHours) {
    // Milliseconds are cut off, not rounded: 1'390'999 ms is 1390 whole seconds, so 23:10 and not
    // 23:11.
    EXPECT_EQ(clockText(23 * 60'000 + 10'999), "23:10");
    EXPECT_EQ(clockText(59'000), "0:59");
    // 3'723 s is 3600 + 120 + 3. Once hours appear, the minutes are padded to two digits.
    EXPECT_EQ(clockText(3'723'000), "1:02:03");
    // A negative time is shown as zero.
    EXPECT_EQ(clockText(-5), "0:00");
}

TEST(ResumePositionsTest, APositionIsKeptPerRecordingAndSectionAndSurvivesTheText) {
    ResumePositions store;
    // A point holds section, frame and time in milliseconds, in that order. The order of these
    // three calls matters too: section 2 of kLesson is left after section 0, which findLatest
    // relies on below.
    store.remember(kLesson, {0, 13900, 23 * 60'000 + 10'000}, kFortyMinutes);
    store.remember(kLesson, {2, 500, 50'000}, kFortyMinutes);
    store.remember(kOther, {0, 700, 70'000}, kFortyMinutes);

    // All lookups go through the parsed copy, so the text has to carry the order of leaving as
    // well as the points.
    const ResumePositions read = ResumePositions::parse(store.text());
    EXPECT_EQ(read.find(kLesson, 0), (ResumePoint{0, 13900, 23 * 60'000 + 10'000}));
    EXPECT_EQ(read.find(kLesson, 2), (ResumePoint{2, 500, 50'000}));
    EXPECT_EQ(read.find(kLesson, 1), std::nullopt);
    EXPECT_EQ(read.find(kOther, 0), (ResumePoint{0, 700, 70'000}));
    // Three points were stored, but the two sections of kLesson count as one recording.
    EXPECT_EQ(read.recordingCount(), 2u);
    // The section left last is the one to continue in.
    EXPECT_EQ(read.findLatest(kLesson), (ResumePoint{2, 500, 50'000}));
    EXPECT_EQ(read.findLatest("1-" + std::string(64, 'd')), std::nullopt);
}

TEST(ResumePositionsTest, LeavingNearTheStartOrTheEndForgetsThePosition) {
    ResumePositions store;
    store.remember(kLesson, {0, 13900, 600'000}, kFortyMinutes);
    // Only 2 s in, this call stores nothing and also removes the point kept at 600'000 ms. The
    // second half does the same from the other end, 1 s before the finish.
    store.remember(kLesson, {0, 20, 2'000}, kFortyMinutes);
    EXPECT_EQ(store.find(kLesson, 0), std::nullopt);
    store.remember(kLesson, {0, 13900, 600'000}, kFortyMinutes);
    store.remember(kLesson, {0, 23990, kFortyMinutes - 1'000}, kFortyMinutes);
    EXPECT_EQ(store.find(kLesson, 0), std::nullopt);
}

TEST(ResumePositionsTest, TheLeastRecentlyLeftRecordingsGoBeyondFiveHundred) {
    ResumePositions store;
    auto identity = [](int i) { return std::to_string(1000 + i) + "-" + std::string(64, 'c'); };
    // The first recording has two sections: they go together, as one recording.
    store.remember(identity(0), {1, 400, 40'000}, kFortyMinutes);
    // Indices 0 to 500 make 501 recordings, one over the limit. identity(0) is touched first and
    // never again, so it is the one dropped, along with its section 1.
    for (int i = 0; i < 501; ++i) store.remember(identity(i), {0, 400, 40'000}, kFortyMinutes);
    EXPECT_EQ(store.recordingCount(), kRememberedRecordings);
    EXPECT_EQ(store.find(identity(0), 0), std::nullopt);
    EXPECT_EQ(store.find(identity(0), 1), std::nullopt);
    EXPECT_TRUE(store.find(identity(1), 0));
    // Leaving a recording again makes it the most recent.
    store.remember(identity(1), {0, 500, 50'000}, kFortyMinutes);
    // identity(1) has just been renewed, which leaves identity(2) the oldest and the one this new
    // recording pushes out.
    store.remember(identity(600), {0, 400, 40'000}, kFortyMinutes);
    EXPECT_TRUE(store.find(identity(1), 0));
    EXPECT_EQ(store.find(identity(2), 0), std::nullopt);
    EXPECT_EQ(ResumePositions::parse(store.text()).recordingCount(), kRememberedRecordings);
}

TEST(ResumePositionsTest, ADamagedStoreKeepsWhatMakesSenseAndIsWrittenCleanAgain) {
    ResumePositions store;
    store.remember(kLesson, {0, 13900, 600'000}, kFortyMinutes);
    const std::string good = store.text();
    // The entry without its header line, to be placed behind other headers and bad lines.
    const std::string line = good.substr(good.find('\n') + 1);
    struct Case {
        const char* what;
        std::string text;
        bool lessonKept;
    };
    // A wrong header rejects the whole text, while a bad line loses only itself. Fields are
    // identity, section, frame and time, separated by tabs. The shortened time falls below 30 s
    // yet the entry is kept, so reading doesn't apply the margins that remember does.
    const Case cases[] = {
        {"empty", "", false},
        {"not ours", "{\"positions\": []}", false},
        {"a newer version", "screenreel-positions 2\n" + line, false},
        {"cut short in a line", good.substr(0, good.size() - 3), true},  // the time is cut, the line still reads
        {"cut inside the identity", good.substr(0, good.find('\n') + 10), false},
        {"a bad line before a good one", "screenreel-positions 1\nnonsense\t1\n" + line, true},
        {"negative numbers", "screenreel-positions 1\n" + kLesson + "\t0\t-5\t600000", false},
        {"numbers too large", "screenreel-positions 1\n" + kLesson + "\t0\t99999999999\t600000", false},
        {"an identity with a newline's neighbour", "screenreel-positions 1\n" + kLesson + "\r\t0\t1\t600000", false},
        {"bytes of another text", std::string("screenreel-positions 1\n\xff\xfe\t0\t1\t2\n") + line, true},
        {"the same section twice", good + "\n" + kLesson + "\t0\t1\t40000", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ResumePositions read = ResumePositions::parse(c.text);
        EXPECT_EQ(read.find(kLesson, 0).has_value(), c.lessonKept);
        const std::string rewritten = read.text();
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix check. Even an empty or rejected input is written with a header.
        EXPECT_EQ(rewritten.rfind("screenreel-positions 1", 0), 0u);
        // What is written again reads back the same.
        EXPECT_EQ(ResumePositions::parse(rewritten).text(), rewritten);
    }
    // The first of two lines for one section is the most recent.
    EXPECT_EQ(ResumePositions::parse(good + "\n" + kLesson + "\t0\t1\t40000").find(kLesson, 0)->frame, 13900);
}

TEST(ResumePositionsTest, AnIdentityThatCouldBreakTheStoreIsNotKept) {
    ResumePositions store;
    // A tab or newline inside an identity would split its line into wrong fields or lines. The
    // empty and the 200-character ones are refused as well. The point itself is well inside the
    // recording, so only the identity can be the reason.
    for (std::string bad : {std::string(), std::string("a\tb"), std::string("a\nb"), std::string(200, '1')})
        store.remember(bad, {0, 13900, 600'000}, kFortyMinutes);
    EXPECT_EQ(store.recordingCount(), 0u);
}

}  // namespace
}  // namespace sr::engine
