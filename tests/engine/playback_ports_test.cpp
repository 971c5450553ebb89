// A front end that gives the playback object only a drawing surface and message boxes (as the page
// does): the engine's stand-ins take the place of the windows, the control window, the progress
// window and the observer, and what the windows would show stays readable in the state.

#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace sr::engine {
namespace {

using test::Harness;
using test::RecordingSpec;

// The display area a full-screen recording gets on a screen of `room` with every port given.
DisplayArea fullScreenArea(Size room) {
    Harness h;
    h.view.client = room;
    h.view.screen = room;
    RecordingSpec recording;
    recording.settings.fullScreen = 1;
    h.start(recording);
    return h.pb().presentation().displayArea();
}

TEST(WindowlessTest, ThePictureIsLaidOutInTheSurfacesRoomAndNoWindowIsTouched) {
    struct Case {
        const char* what;
        std::uint32_t fullScreen, maximized, bordered;
    };
    const Size room{300, 200};
    const DisplayArea expected = fullScreenArea(room);
    for (const Case& c : {Case{"full screen", 1, 0, 0}, Case{"a window", 0, 0, 1}, Case{"maximised", 0, 1, 1}}) {
        SCOPED_TRACE(c.what);
        Harness h;
        h.windowless = true;
        h.view.client = room;
        RecordingSpec recording;
        recording.settings.fullScreen = c.fullScreen;
        recording.settings.maximized = c.maximized;
        recording.settings.bordered = c.bordered;
        recording.settings.controlWindowAllowed = 1;
        recording.settings.controlWindowAtStart = 1;
        h.start(recording);
        EXPECT_EQ(h.pb().presentation().displayArea(), expected);
        EXPECT_EQ(h.view.displayArea, expected);
        // A resize lays the picture out in the new room.
        h.view.client = Size{400, 300};
        h.pb().run(PlaybackCommand::Resize);
        EXPECT_EQ(h.pb().presentation().displayArea(), fullScreenArea(Size{400, 300}));
        h.pb().run(PlaybackCommand::FullScreen);

        EXPECT_EQ(h.view.windowSettingsApplied, 0);
        EXPECT_TRUE(h.view.windowCalls.empty());
        EXPECT_EQ(h.view.centred, 0);
        EXPECT_FALSE(h.view.controlVisible);
        EXPECT_EQ(h.view.controlLeft, 0);
        EXPECT_EQ(h.view.controlTop, 0);
    }
}

TEST(WindowlessTest, WhatTheWindowsWouldShowIsInTheState) {
    Harness h;
    h.windowless = true;
    RecordingSpec recording;
    recording.keyFrames = {6, 11};
    h.start(recording);
    h.run(750);
    const PlaybackState& state = h.pb().state();
    EXPECT_GT(state.nextFrame, 5);
    EXPECT_EQ(state.frameLabel.rfind("帧: " + std::to_string(state.nextFrame) + "/20 ", 0), 0u) << state.frameLabel;
    EXPECT_EQ(state.position, state.nextFrame);
    EXPECT_NE(state.caption.find("Test"), std::string::npos) << state.caption;
    EXPECT_EQ(state.keyFrameBar.markCount, 3);
    EXPECT_EQ(state.keyFrameBar.current, 1);
    // Nobody was told: the view has no observer port here.
    EXPECT_TRUE(h.view.frameLabels.empty());
    EXPECT_EQ(h.view.barDraws, 0);
    EXPECT_TRUE(h.view.menuChecked.empty());
}

TEST(WindowlessTest, TheSoundIsUnpackedWithoutAProgressWindowAndTheTeardownEndsNoProgram) {
    Harness h;
    h.windowless = true;
    RecordingSpec recording;
    recording.soundMs = 2000;
    recording.settings.progressWindow = 1;
    h.start(recording);
    EXPECT_TRUE(h.pb().state().soundOpen);
    EXPECT_TRUE(h.view.progress.empty());
    EXPECT_TRUE(h.view.messages.empty());
    h.pb().run(PlaybackCommand::Exit);
    EXPECT_TRUE(h.pb().state().closed());
    EXPECT_EQ(h.view.exits, 0);
}

}  // namespace
}  // namespace sr::engine
