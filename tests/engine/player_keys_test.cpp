// The keys both players answer and where their seeks land.

#include "engine/player_keys.h"

#include <gtest/gtest.h>

#include <string>

namespace sr::engine {
namespace {

TEST(PlayerKeysTest, EachKeyHasItsCommand) {
    struct Case {
        std::string_view key;
        std::optional<KeyCommand> command;
    };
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

TEST(PlayerKeysTest, TheListOfKeysNamesEveryKeyOnce) {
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

}  // namespace
}  // namespace sr::engine
