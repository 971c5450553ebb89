#pragma once
// What a front end shows of the playback: one plain struct that the playback object keeps and
// publishes (Playback::state(), and a StateObserver told of each change). The page reads it when it
// polls; the Qt windows update their widgets from it when told; the tests read it after each step.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/play_marks.h"

namespace sr::engine {

// Where the playback object is in its life: before the first section is prepared, playing
// (including paused), tearing down, torn down.
enum class PlaybackStage : std::uint8_t { Initialising, Running, Closing, Closed };

// Which part of the state a notification is about; a window updates that part of itself.
enum class StateChange : std::uint8_t {
    Marks,           // a menu item's check mark or enabled state, or a tool button
    MenuAllowed,     // the popup menu (and the control window's "菜单" button) allowed or removed
    Caption,         // the window's caption
    FrameLabel,      // the control window's Label1, repainted at once
    Position,        // the positioning bar's frame number
    KeyFrameBar,     // the key-frame bar's marks and current segment
    SectionsButton,  // the sections counter button ("多节")
    SectionItems,    // the section items were filled in (once, at the first showing)
    CatchUp,         // a seek's catch-up progress, shown at once (the seek has not returned yet)
    Speed,           // the speed (hundredths; 100 as recorded)
    Volume,          // the volume or the mute
};

// The key-frame bar: key frames marked, and the segment of the frame shown.
struct KeyFrameBarState {
    std::int32_t markCount = 1;
    std::int32_t current = 0;
    bool operator==(const KeyFrameBarState&) const = default;
};

// The sections counter button: disabled, with caption "多节", for a single recording.
struct SectionsButtonState {
    bool enabled = true;
    std::string caption;
    bool operator==(const SectionsButtonState&) const = default;
};

struct PlaybackState {
    PlaybackStage stage = PlaybackStage::Initialising;

    // The file and the section that plays.
    std::int32_t section = 0;  // from 0
    std::int32_t sectionCount = 0;
    bool multiSection = false;
    std::int32_t frameCount = 0;
    std::int32_t framePeriod = 0;  // milliseconds; 0 while no section is prepared
    // The frame the next frame step shows (from 0); the frame on the screen is the one before it.
    std::int32_t nextFrame = 0;
    bool soundOpen = false;
    // Hundredths of the recorded speed: 150 plays 1.5 times as fast (play_speed.h).
    std::int32_t speed = 100;
    // Percent of the recorded loudness, and muted: the sound goes on unheard, in step.
    std::int32_t volume = 100;
    bool muted = false;

    // The playback menu's marks, which are the play state (pause, fast, loop, ...), and the
    // control window's pause and fast buttons.
    PlayMarks marks;
    bool menuAllowed = true;

    // What the windows show.
    std::string caption;     // the time text and the title, in every frame step
    std::string frameLabel;  // "帧: n/N 时间: ..."
    std::int32_t position = 0;  // the positioning bar's frame number (from 1)
    KeyFrameBarState keyFrameBar;
    SectionsButtonState sectionsButton;
    // The items of a multi-section file: "1. name", ...; choosing item i plays section i.
    std::vector<std::string> sectionItems;
    // The last catch-up progress drawn: a bar from (2, 18) to (catchUp, 22) on the positioning bar.
    std::int32_t catchUp = 0;

    PlayState playState() const {
        if (marks.checked(MenuItem::N12)) return PlayState::Fast;
        if (marks.checked(MenuItem::N6)) return PlayState::Paused;
        return PlayState::Playing;
    }
    bool initialising() const { return stage == PlaybackStage::Initialising; }
    // The teardown has begun (closing) or is done (closed).
    bool closing() const { return stage == PlaybackStage::Closing || stage == PlaybackStage::Closed; }
    bool closed() const { return stage == PlaybackStage::Closed; }
};

}  // namespace sr::engine
