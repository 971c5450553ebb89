/*
 * Turns a key name into playback commands in two steps: keyCommand() finds the action and amount
 * for the name, and runPlayerKey() weighs them against the playback's state and hands the
 * resulting commands to a callback. The frame arithmetic sits in pure functions that clamp their
 * result to the section. No playback state is kept here, so a key's meaning depends on its name
 * alone and its effect on the state passed in.
 */
#include "engine/player_keys.h"

#include <algorithm>
#include <array>
#include <vector>

namespace sr::engine {

namespace {

struct KeyEntry {
    std::string_view key;
    KeyCommand command;
};

constexpr std::int32_t kShortSeekMs = 5'000;
constexpr std::int32_t kLongSeekMs = 10'000;
constexpr std::int32_t kVolumeStep = 10;

// keyCommand() compares names exactly, after lowering a single capital, so a letter must stand
// here in lower case; its capital for playerKeyNames() is listed separately there.
constexpr std::array kKeys{
    KeyEntry{" ", {KeyAction::PlayPause}},
    KeyEntry{"k", {KeyAction::PlayPause}},
    KeyEntry{"ArrowLeft", {KeyAction::Seek, -kShortSeekMs}},
    KeyEntry{"ArrowRight", {KeyAction::Seek, kShortSeekMs}},
    KeyEntry{"j", {KeyAction::Seek, -kLongSeekMs}},
    KeyEntry{"l", {KeyAction::Seek, kLongSeekMs}},
    KeyEntry{",", {KeyAction::StepFrame, -1}},
    KeyEntry{".", {KeyAction::StepFrame, 1}},
    KeyEntry{"<", {KeyAction::Speed, -1}},
    KeyEntry{">", {KeyAction::Speed, 1}},
    KeyEntry{"m", {KeyAction::Mute}},
    KeyEntry{"ArrowUp", {KeyAction::Volume, kVolumeStep}},
    KeyEntry{"ArrowDown", {KeyAction::Volume, -kVolumeStep}},
    KeyEntry{"f", {KeyAction::FullScreen}},
    KeyEntry{"Home", {KeyAction::Start}},
    KeyEntry{"End", {KeyAction::End}},
    KeyEntry{"PageUp", {KeyAction::Section, -1}},
    KeyEntry{"PageDown", {KeyAction::Section, 1}},
    KeyEntry{"?", {KeyAction::ShowKeys}},
};

// Display text only, not derived from kKeys: a key or seek length changed there needs its row
// changed here by hand.
constexpr std::array kHelp{
    KeyHelpRow{"Space, K", "播放 / 暂停"},
    KeyHelpRow{"← / →", "后退 / 前进 5 秒"},
    KeyHelpRow{"J / L", "后退 / 前进 10 秒"},
    KeyHelpRow{", / .", "上一帧 / 下一帧 (暂停)"},
    KeyHelpRow{"< / >", "减速 / 加速"},
    KeyHelpRow{"M", "静音"},
    KeyHelpRow{"↑ / ↓", "音量"},
    KeyHelpRow{"F", "全屏幕"},
    KeyHelpRow{"0 - 9", "跳到 0% - 90%"},
    KeyHelpRow{"Home / End", "第一帧 / 最后一帧"},
    KeyHelpRow{"Page Up / Page Down", "上一节 / 下一节"},
    KeyHelpRow{"?", "按键一览"},
};

}  // namespace

std::string_view keyActionName(KeyAction action) {
    switch (action) {
        case KeyAction::PlayPause: return "playPause";
        case KeyAction::Seek: return "seek";
        case KeyAction::StepFrame: return "stepFrame";
        case KeyAction::Speed: return "speed";
        case KeyAction::Mute: return "mute";
        case KeyAction::Volume: return "volume";
        case KeyAction::FullScreen: return "fullScreen";
        case KeyAction::JumpToPercent: return "jumpToPercent";
        case KeyAction::Start: return "start";
        case KeyAction::End: return "end";
        case KeyAction::Section: return "section";
        case KeyAction::ShowKeys: return "showKeys";
    }
    return "";
}

std::optional<KeyCommand> keyCommand(std::string_view key) {
    if (key.size() == 1 && key[0] >= '0' && key[0] <= '9')
        return KeyCommand{KeyAction::JumpToPercent, (key[0] - '0') * 10};
    // Declared outside the if because key may view it and is still read by the loop below.
    char lower[2] = {};
    // Only one-character names are lowered: "K" finds "k", while "ArrowLeft" keeps its capitals
    // and must match as written.
    if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z') {
        lower[0] = static_cast<char>(key[0] - 'A' + 'a');
        key = std::string_view(lower, 1);
    }
    for (const KeyEntry& e : kKeys)
        if (e.key == key) return e.command;
    return std::nullopt;
}

std::span<const KeyHelpRow> keyHelp() { return kHelp; }

std::span<const std::string_view> playerKeyNames() {
    // Built once, at the first call. The views point at literals and static arrays, so they stay
    // valid as long as the vector.
    static const std::vector<std::string_view> names = [] {
        static const char kDigits[] = "0123456789";
        // The capitals of the letters in kKeys; a letter added there belongs here too, with the
        // loop's count of 5 raised.
        static const char kUpper[] = "KJLMF";
        std::vector<std::string_view> all;
        for (const KeyEntry& e : kKeys) all.push_back(e.key);
        for (std::size_t i = 0; i < 10; ++i) all.emplace_back(kDigits + i, 1);
        for (std::size_t i = 0; i < 5; ++i) all.emplace_back(kUpper + i, 1);
        return all;
    }();
    return names;
}

std::int32_t frameAfterSeek(std::int32_t current, std::int32_t frameCount, std::int32_t periodMs,
                            std::int64_t deltaMs) {
    if (frameCount <= 0) return 0;
    // The state's period is 0 while no section is prepared; counting it as 1 avoids a division by
    // zero.
    const std::int64_t period = std::max<std::int32_t>(periodMs, 1);
    // Rounded toward zero: a seek never goes further than it says.
    const std::int64_t target = std::int64_t{current} + deltaMs / period;
    // With 300 ms frames, 5000 ms is 16 frames: from frame 10 that lands on 26 forward, and on -6
    // back, clamped to 0.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(target, 0, frameCount - 1));
}

std::int32_t frameAtPercent(std::int32_t frameCount, std::int32_t percent) {
    if (frameCount <= 0) return 0;
    // Multiplied in 64 bits before dividing: 90 percent of 250 frames is frame 225. 100 percent
    // gives 250, one past the end, which the next line lowers to 249.
    const std::int64_t frame = std::int64_t{frameCount} * std::clamp(percent, 0, 100) / 100;
    return static_cast<std::int32_t>(std::min<std::int64_t>(frame, frameCount - 1));
}

bool runPlayerKey(const KeyCommand& key, const PlaybackState& state,
                  const std::function<void(PlaybackCommand, std::int32_t)>& run) {
    // Sorted out before the stage check, so the caller gets false for these at every stage; the
    // other actions return true even when nothing is run.
    switch (key.action) {
        case KeyAction::Speed:
        case KeyAction::Mute:
        case KeyAction::Volume:
        case KeyAction::FullScreen:
        case KeyAction::ShowKeys: return false;
        default: break;
    }
    // Before the first section is prepared and after the teardown there is nothing to move.
    if (state.stage != PlaybackStage::Running || state.frameCount <= 0) return true;
    // The frame on the screen is the one before the next frame step's.
    const std::int32_t shown = std::max(state.nextFrame - 1, 0);
    const std::int32_t last = state.frameCount - 1;
    switch (key.action) {
        case KeyAction::PlayPause: run(PlaybackCommand::Pause, 0); return true;
        case KeyAction::Seek:
            run(PlaybackCommand::ShowFrame, frameAfterSeek(shown, state.frameCount, state.framePeriod, key.amount));
            return true;
        case KeyAction::StepFrame:
            // Pause is a toggle: sent while already paused, it would resume play.
            if (!state.marks.checked(MenuItem::N6)) run(PlaybackCommand::Pause, 0);
            if (key.amount > 0 && state.nextFrame <= last) run(PlaybackCommand::NextFrame, 0);
            // With nextFrame 5, frame 4 is shown and a step back asks for 3; at frame 0 the key
            // only pauses.
            if (key.amount < 0 && shown > 0) run(PlaybackCommand::ShowFrame, shown - 1);
            return true;
        case KeyAction::JumpToPercent:
            run(PlaybackCommand::ShowFrame, frameAtPercent(state.frameCount, key.amount));
            return true;
        case KeyAction::Start: run(PlaybackCommand::ShowFrame, 0); return true;
        case KeyAction::End: run(PlaybackCommand::ShowFrame, last); return true;
        case KeyAction::Section: {
            const std::int32_t section = state.section + key.amount;
            // No wrapping: past the first or last section the key does nothing.
            if (state.multiSection && section >= 0 && section < state.sectionCount)
                run(PlaybackCommand::Section, section);
            return true;
        }
        default: return false;
    }
}

}  // namespace sr::engine
