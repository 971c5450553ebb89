// The keys both players answer and where their seeks land.

#include "engine/player_keys.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "authoring/writer.h"
#include "engine_fixture.h"

namespace sr::engine {
namespace {

// The key is matched as a whole string: "k" and "K" give the same command, while "kk" and the
// empty string give none. "Spacebar" is refused as well, since the space key is known here only as
// " ".
TEST(PlayerKeysTest, EachKeyHasItsCommand) {
    struct Case {
        std::string_view key;
        std::optional<KeyCommand> command;
    };
    // The second member is an amount whose unit depends on the action: milliseconds for Seek,
    // frames for StepFrame, percent for JumpToPercent. A digit is worth ten percent, so "7"
    // carries 70. Left out, it has to compare equal to what keyCommand gives for actions without
    // an amount.
    const Case cases[] = {
        {" ", KeyCommand{KeyAction::PlayPause}},
        {"k", KeyCommand{KeyAction::PlayPause}},
        {"K", KeyCommand{KeyAction::PlayPause}},
        {"ArrowLeft", KeyCommand{KeyAction::Seek, -5000}},
        {"ArrowRight", KeyCommand{KeyAction::Seek, 5000}},
        {"j", KeyCommand{KeyAction::Seek, -10000}},
        {"L", KeyCommand{KeyAction::Seek, 10000}},
        {",", KeyCommand{KeyAction::StepFrame, -1}},
        {".", KeyCommand{KeyAction::StepFrame, 1}},
        {"<", KeyCommand{KeyAction::Speed, -1}},
        {">", KeyCommand{KeyAction::Speed, 1}},
        {"m", KeyCommand{KeyAction::Mute}},
        {"ArrowUp", KeyCommand{KeyAction::Volume, 10}},
        {"ArrowDown", KeyCommand{KeyAction::Volume, -10}},
        {"F", KeyCommand{KeyAction::FullScreen}},
        {"0", KeyCommand{KeyAction::JumpToPercent, 0}},
        {"7", KeyCommand{KeyAction::JumpToPercent, 70}},
        {"9", KeyCommand{KeyAction::JumpToPercent, 90}},
        {"Home", KeyCommand{KeyAction::Start}},
        {"End", KeyCommand{KeyAction::End}},
        {"PageUp", KeyCommand{KeyAction::Section, -1}},
        {"PageDown", KeyCommand{KeyAction::Section, 1}},
        {"?", KeyCommand{KeyAction::ShowKeys}},
        // Not ours: Escape is the format's (it closes the desktop player), the rest nobody's.
        {"Escape", std::nullopt},
        {"Enter", std::nullopt},
        {"x", std::nullopt},
        {"", std::nullopt},
        {"kk", std::nullopt},
        {"Spacebar", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key));
        EXPECT_EQ(keyCommand(c.key), c.command);
    }
}

TEST(PlayerKeysTest, TheNamesAPageHoldsBackAreExactlyTheKeysOfTheTable) {
    // The set drops repeated names, so the size comparison below fails if the list holds a name
    // twice.
    std::set<std::string_view> names(playerKeyNames().begin(), playerKeyNames().end());
    EXPECT_EQ(names.size(), playerKeyNames().size());
    // This direction catches a listed name without a command; the loop after it catches a
    // one-character key that has a command but is not listed.
    for (std::string_view name : names) EXPECT_TRUE(keyCommand(name)) << name;
    // Every one-character key the table takes is among them, in both cases.
    for (int c = 0x21; c < 0x7F; ++c) {
        const std::string key(1, static_cast<char>(c));
        EXPECT_EQ(keyCommand(key).has_value(), names.contains(key)) << key;
    }
    // The loop above starts at 0x21 and builds one-character keys only, so the space and the
    // longer names need a check of their own.
    for (std::string_view key : {" ", "ArrowLeft", "ArrowUp", "PageDown", "Home", "End"})
        EXPECT_TRUE(names.contains(key)) << key;
}

TEST(PlayerKeysTest, TheListOfKeysNamesEveryKeyOnce) {
    // Each row's keys are closed with a bar and searched for together with it, so "F" is found
    // only where a row's keys end in F, not at any F inside a row.
    std::string listed;
    for (const KeyHelpRow& row : keyHelp()) {
        EXPECT_FALSE(row.what.empty());
        listed += std::string(row.keys) + "|";
    }
    for (std::string_view shown : {"Space, K", "J / L", ", / .", "< / >", "M", "F", "0 - 9", "Home / End", "?"})
        EXPECT_NE(listed.find(std::string(shown) + "|"), std::string::npos) << shown;
}

TEST(PlayerKeysTest, ASeekLandsOnTheFrameAtThatTimeInsideTheSection) {
    struct Case {
        std::int32_t current, count, period;
        std::int64_t delta;
        std::int32_t expected;
    };
    // The expected frame is current + delta / period, with the division truncated toward zero and
    // the sum held within 0 and count - 1. With 125 ms frames, -10000 ms is -80 frames, so 100
    // becomes 20. At 3000 ms a frame, -2000 ms is 0 frames and 5 stays 5. An empty section gives
    // 0. The last row needs 64-bit arithmetic: its sum is far beyond 32 bits before it is cut to
    // the last frame.
    const Case cases[] = {
        {100, 1000, 100, 5000, 150},     // 5 s of 100 ms frames
        {100, 1000, 100, -5000, 50},
        {100, 1000, 40, 10000, 350},
        {100, 1000, 125, -10000, 20},
        {30, 1000, 100, -5000, 0},       // not before the first frame
        {990, 1000, 100, 5000, 999},     // nor past the last
        {5, 1000, 3000, 5000, 6},        // frames longer than a second: one frame on
        {5, 1000, 3000, -2000, 5},       // a seek shorter than a frame stays
        {0, 0, 100, 5000, 0},
        {10, 100, 0, 5000, 99},          // a period of 0 is taken as 1 ms
        {2'000'000'000, 2'147'483'647, 1, 1'000'000'000'000, 2'147'483'646},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.current) + " + " + std::to_string(c.delta) + " ms");
        EXPECT_EQ(frameAfterSeek(c.current, c.count, c.period, c.delta), c.expected);
    }
}

TEST(PlayerKeysTest, APercentOfTheSection) {
    EXPECT_EQ(frameAtPercent(1000, 0), 0);
    EXPECT_EQ(frameAtPercent(1000, 50), 500);
    EXPECT_EQ(frameAtPercent(1000, 90), 900);
    EXPECT_EQ(frameAtPercent(7, 90), 6);
    EXPECT_EQ(frameAtPercent(1, 90), 0);
    EXPECT_EQ(frameAtPercent(0, 50), 0);
    EXPECT_EQ(frameAtPercent(2'147'483'647, 100), 2'147'483'646);
}

// Keys pressed on a playing recording: where it lands and whether it plays on.
TEST(PlayerKeysTest, KeysMoveThePlaybackThroughItsOwnCommands) {
    test::Harness h;
    test::RecordingSpec recording;
    recording.frameCount = 400;  // 40 s of 100 ms frames
    h.start(recording);
    h.runFrames(100);
    // The key must be in the table, because the optional is dereferenced unchecked. The result
    // tells whether the key is one for the playback, not whether the picture moved: "." on the
    // last frame still returns true.
    auto press = [&](std::string_view key) {
        return runPlayerKey(*keyCommand(key), h.pb().state(),
                            [&](PlaybackCommand c, std::int32_t a) { h.pb().run(c, a); });
    };
    // nextFrame is one ahead of the picture on show, hence the 1 taken off.
    auto shown = [&] { return h.pb().state().nextFrame - 1; };
    auto paused = [&] { return h.pb().state().marks.checked(MenuItem::N6); };
    ASSERT_FALSE(paused());

    // The later positions are counted from here, so the test does not depend on the exact frame
    // that runFrames(100) stops at.
    const std::int32_t before = shown();
    EXPECT_TRUE(press("ArrowRight"));
    EXPECT_EQ(shown(), before + 50);
    EXPECT_FALSE(paused());  // playing on from there
    h.runFrames(1);
    EXPECT_EQ(shown(), before + 51);
    // Ten seconds are 100 frames of 100 ms, which leads to before - 49; the two single steps below
    // go to before - 48 and back.
    EXPECT_TRUE(press("j"));
    EXPECT_EQ(shown(), before + 51 - 100);

    EXPECT_TRUE(press("."));  // a frame step pauses
    EXPECT_TRUE(paused());
    EXPECT_EQ(shown(), before - 48);
    EXPECT_TRUE(press(","));
    EXPECT_EQ(shown(), before - 49);
    EXPECT_TRUE(press("ArrowLeft"));  // paused it stays
    // Another 50 frames back from before - 49 may fall below 0, where the seek stops.
    EXPECT_EQ(shown(), std::max(before - 99, 0));
    EXPECT_TRUE(paused());
    // Half of 400 frames is frame 200, whatever was shown before.
    EXPECT_TRUE(press("5"));
    EXPECT_EQ(shown(), 200);
    EXPECT_TRUE(press("End"));
    EXPECT_EQ(shown(), 399);
    EXPECT_TRUE(press("."));  // nothing after the last frame
    EXPECT_EQ(shown(), 399);
    EXPECT_TRUE(press("Home"));
    EXPECT_EQ(shown(), 0);
    EXPECT_TRUE(press(","));  // nor before the first
    EXPECT_EQ(shown(), 0);
    EXPECT_TRUE(press(" "));
    EXPECT_FALSE(paused());
    EXPECT_TRUE(press("PageDown"));  // one recording: no section to go to
    EXPECT_EQ(h.pb().state().section, 0);

    // The front end's own keys run nothing.
    const std::int32_t at = shown();
    // No frames are run inside this loop, so a change of position or pause could come only from
    // the key itself.
    for (std::string_view key : {"<", ">", "m", "ArrowUp", "ArrowDown", "f", "?"}) {
        EXPECT_FALSE(press(key)) << key;
        EXPECT_EQ(shown(), at) << key;
        EXPECT_FALSE(paused()) << key;
    }
}

TEST(PlayerKeysTest, PageKeysChangeTheSectionOfAPresentation) {
    test::Harness h;
    std::vector<authoring::NamedSection> sections;
    // The three sections are built from the same default recording and differ in name, so the
    // section index is what tells them apart below.
    for (const char* name : {"One", "Two", "Three"}) {
        test::RecordingSpec recording;
        sections.push_back({name, test::makeSection(recording), std::nullopt});
    }
    h.start(h.writeFile(authoring::writeMulti(authoring::fakeProgramImage(), sections)));
    // The result of runPlayerKey is dropped here; the checks look only at the section reached.
    auto press = [&](std::string_view key) {
        runPlayerKey(*keyCommand(key), h.pb().state(), [&](PlaybackCommand c, std::int32_t a) { h.pb().run(c, a); });
    };
    press("PageUp");
    EXPECT_EQ(h.pb().state().section, 0);
    press("PageDown");
    EXPECT_EQ(h.pb().state().section, 1);
    // From section 1 the first press reaches the last section, 2, and the second has nowhere to
    // go: it stays at 2 and does not wrap round to 0. PageUp in the first section likewise stays
    // at 0.
    press("PageDown");
    press("PageDown");
    EXPECT_EQ(h.pb().state().section, 2);
    press("PageUp");
    EXPECT_EQ(h.pb().state().section, 1);
}

}  // namespace
}  // namespace sr::engine
