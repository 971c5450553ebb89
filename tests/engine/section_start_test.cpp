// Section start: the first section's window settings, the display layout, the sound file and its
// progress window, the failures and their messages, the start signal, the timers and the control
// window's place.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine_fixture.h"
#include "qt/font_mapping.h"

namespace sr::engine {
namespace {

using platform::WaveAudioCommand;
using test::Harness;
using test::RecordingSpec;

// Returns the whole file byte for byte. Nothing checks that the file opened, so a missing file
// reads as an empty string and shows up as a failed comparison in the caller.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives each setting a value that can be told apart in the result, then checks both receivers of
// the settings: the view's window and the menu marks held in the playback state.
TEST(WindowSettingsTest, FirstSectionSetsTheWindowAndTheMarks) {
    Harness h;
    RecordingSpec recording;
    recording.settings = authoring::defaultSettings("窗口标题");
    recording.settings.windowColour = 0x00336699;
    recording.settings.bordered = 1;
    recording.settings.maximized = 0;
    recording.settings.positionGiven = 1;
    recording.settings.left = 12;
    recording.settings.top = 34;
    recording.settings.showTime = 1;
    recording.settings.autoScale = 0;
    recording.settings.loop = 5;  // any value but 0 checks
    recording.settings.exitAtEnd = 0;
    recording.settings.fullScreen = 0;
    h.start(recording);
    // The brace order is colour, title, bordered, maximised, position given, left, top, so the
    // stored 1, 0, 1 must arrive as true, false, true.
    EXPECT_EQ(h.view.window, (WindowSettings{0x00336699, "窗口标题", true, false, true, 12, 34}));
    EXPECT_EQ(h.view.windowSettingsApplied, 1);
    const PlayMarks& m = h.pb().state().marks;
    // Five mode settings were stored and two of them, showTime and loop, are not 0, so two of
    // these five marks are expected to be checked.
    EXPECT_FALSE(m.checked(MenuItem::N1));
    EXPECT_TRUE(m.checked(MenuItem::N10));
    EXPECT_FALSE(m.checked(MenuItem::N2));
    EXPECT_TRUE(m.checked(MenuItem::N3));
    EXPECT_FALSE(m.checked(MenuItem::N7));  // checked as designed, cleared by the setting
    // The view keeps its own copy of the mark, which has to follow the one in the state.
    EXPECT_FALSE(h.view.menuChecked[MenuItem::N7]);
}

TEST(WindowSettingsTest, ABorderlessMaximisedWindowIsAFullScreen) {
    struct Case {
        std::uint32_t fullScreen, bordered, maximized;
        bool n1;
    };
    // Values are fullScreen, bordered, maximized. 0,0,1 turns full screen on; a border (0,1,1)
    // prevents it, and so does a maximized value of 2, because only exactly 1 counts. The last
    // case has fullScreen itself set, where the border does not matter.
    for (const Case& c : {Case{0, 0, 1, true}, Case{0, 1, 1, false}, Case{0, 0, 2, false}, Case{0, 0, 0, false},
                          Case{1, 1, 0, true}}) {
        SCOPED_TRACE(testing::Message() << c.fullScreen << c.bordered << c.maximized);
        Harness h;
        RecordingSpec recording;
        recording.settings.fullScreen = c.fullScreen;
        recording.settings.bordered = c.bordered;
        recording.settings.maximized = c.maximized;
        h.start(recording);
        EXPECT_EQ(h.pb().state().marks.checked(MenuItem::N1), c.n1);
        // The setting is rewritten along with the mark: in the first case the file stores
        // fullScreen 0, yet the playback must hold 1 afterwards.
        EXPECT_EQ(h.pb().settings().fullScreen, c.n1 ? 1u : 0u);
    }
}

TEST(LayoutTest, ReferenceSizeIsTheScreenTheClientAreaOrTheWindowedSize) {
    struct Case {
        const char* name;
        std::uint32_t fullScreen, maximized;
        std::int32_t frameWidth, frameHeight;
        bool windowedSizeSet;
        DisplayArea area;
        bool stretch;
    };
    // Screen 1920 x 1080, client area 1024 x 768 unless set to 600 x 400.
    for (const Case& c : {
             // A frame that fits is centred in the reference area. Full screen: (1920 - 800) / 2 =
             // 560 and (1080 - 500) / 2 = 290. Maximised: (1024 - 800) / 2 = 112 and (768 - 500) /
             // 2 = 134. In a 600 x 400 window the 800 x 500 frame does not fit and is stretched to
             // the full area, while the 64 x 48 one is centred at 268, 176.
             Case{"full screen", 1, 0, 800, 500, false, {560, 290, 800, 500}, false},
             Case{"maximised", 0, 1, 800, 500, false, {112, 134, 800, 500}, false},
             Case{"window", 0, 0, 800, 500, true, {0, 0, 600, 400}, true},
             Case{"window, small frame", 0, 0, 64, 48, true, {268, 176, 64, 48}, false},
         }) {
        SCOPED_TRACE(c.name);
        Harness h;
        RecordingSpec recording;
        recording.width = c.frameWidth;
        recording.height = c.frameHeight;
        recording.frameCount = 2;
        recording.settings.fullScreen = c.fullScreen;
        recording.settings.maximized = c.maximized;
        // Scaling is on in all four cases, so the three without a stretch show that a frame that
        // fits is not enlarged.
        recording.settings.autoScale = 1;
        h.start(recording);
        // The client size may be set in the plain window cases only; a full-screen or maximised
        // window must keep the size it has.
        const bool set = std::find(h.view.windowCalls.begin(), h.view.windowCalls.end(), "client(600x400)") !=
                         h.view.windowCalls.end();
        EXPECT_EQ(set, c.windowedSizeSet);
        EXPECT_EQ(h.view.displayArea, c.area);
        EXPECT_EQ(h.pb().presentation().stretchActive(), c.stretch);
        // The image handed to the display has the area's width, not the frame's: 600 for the
        // 800-wide frame in the window.
        EXPECT_EQ(h.pb().presentation().displayImage().width, c.area.width);
    }
}

TEST(SectionStartTest, FirstPictureCountersAndClocks) {
    Harness h;
    RecordingSpec recording;
    recording.keyFrames = {6, 12};
    const std::string path = h.writeFile(test::makeSingle(recording));
    h.start(path);
    EXPECT_FALSE(h.pb().state().initialising());
    EXPECT_EQ(h.pb().reader()->frameBitmap(), test::referencePicture(path, 0));
    // Frame 0 is already on show when the start returns, so the next one to read is 1.
    EXPECT_EQ(h.pb().state().nextFrame, 1);
    EXPECT_EQ(h.pb().state().frameCount, 20);
    EXPECT_EQ(h.pb().clock().subTick.load(), 0);
    EXPECT_TRUE((h.pb().clock().playing.load() != 0));
    EXPECT_EQ(h.pb().clock().stepLock.load(), 0);
    // Two key frames were given but three marks are expected, since frame 0 counts as a key frame
    // too.
    EXPECT_EQ(h.pb().state().keyFrameBar.markCount, 3);
    EXPECT_EQ(h.view.barMarks, 3);
    EXPECT_EQ(h.view.barCurrent, 0);
    // The sections button is for multi-section files; this is a single recording.
    EXPECT_FALSE(h.view.sectionsButtonEnabled);
    EXPECT_GE(h.view.repaints, 1);
    EXPECT_EQ(h.startEvent.signalled, std::vector<std::string>{"KVPLAYFF"});
    EXPECT_EQ(h.timers.runningCount(), 2u);
    // The key-frame bar moves on when a key frame is reached.
    h.runFrames(5);
    EXPECT_EQ(h.pb().state().keyFrameBar.current, 0);
    h.runFrames(1);  // the step that shows frame 6
    EXPECT_EQ(h.pb().state().keyFrameBar.current, 1);
    EXPECT_EQ(h.view.barCurrent, 1);
}

TEST(SectionStartTest, TheCaptionIsWrittenIntoTheFirstPicture) {
    // Qt needs a GUI application object before it can draw text. Without one the test stops here.
    ASSERT_TRUE(qt::ensureGuiApplication());
    Harness h;
    RecordingSpec recording;
    recording.width = 200;
    recording.height = 80;
    recording.frameCount = 3;
    recording.caption.text = "Caption";
    recording.caption.x = 4;
    recording.caption.y = 4;
    recording.caption.fontSize = 14;
    recording.caption.colour = 0x000000FF;
    const std::string path = h.writeFile(test::makeSingle(recording));
    h.start(path);
    // The reference picture is the same frame without the caption, so each differing pixel was
    // drawn by the caption.
    const Bitmap plain = test::referencePicture(path, 0);
    const Bitmap& shown = h.pb().reader()->frameBitmap();
    ASSERT_EQ(shown.width, plain.width);
    std::int64_t changed = 0, changedOutside = 0;
    for (std::int32_t y = 0; y < plain.height; ++y)
        for (std::int32_t x = 0; x < plain.width; ++x)
            if (shown.at(x, y) != plain.at(x, y)) {
                ++changed;
                // The caption starts at 4, 4, so a change left of or above that point is
                // misplaced. The right and lower sides are not bounded, as the text's extent
                // depends on the font.
                if (x < 4 || y < 4) ++changedOutside;
            }
    // A lower limit and not an exact count, because the number of pixels drawn varies with the
    // font.
    EXPECT_GT(changed, 20);
    EXPECT_EQ(changedOutside, 0);
}

TEST(SectionStartTest, StartEventThatNobodyMadeIsNotReported) {
    Harness h;
    // The signal is still attempted once, but its failure must stay silent: a player started on
    // its own has nobody waiting for the event.
    h.startEvent.exists = false;
    h.start(RecordingSpec{});
    EXPECT_EQ(h.startEvent.signalled.size(), 1u);
    EXPECT_TRUE(h.view.messages.empty());
}

TEST(SectionStartTest, ControlWindowPlaceAndPermissions) {
    struct Case {
        std::uint32_t menuAllowed, controlAllowed, atStart;
        bool visibleBefore;
        bool menu, n11Enabled, n11Checked, visible;
    };
    // The second case shows that permission alone does not open the control window. In the third,
    // the window is already visible and asked for at the start, but not allowed: it must be hidden
    // and its menu item disabled and unchecked.
    for (const Case& c : {Case{1, 1, 1, false, true, true, true, true}, Case{0, 1, 0, false, false, true, false, false},
                          Case{1, 0, 1, true, true, false, false, false}}) {
        SCOPED_TRACE(testing::Message() << c.menuAllowed << c.controlAllowed << c.atStart);
        Harness h;
        h.view.controlVisible = c.visibleBefore;
        RecordingSpec recording;
        recording.settings.menuAllowed = c.menuAllowed;
        recording.settings.controlWindowAllowed = c.controlAllowed;
        recording.settings.controlWindowAtStart = c.atStart;
        h.start(recording);
        // The place is derived from the 1920 x 1080 screen, giving 1580, 870. It is set in every
        // case, even where the window stays hidden.
        EXPECT_EQ(h.view.controlLeft, 1920 - 290 - 50);
        EXPECT_EQ(h.view.controlTop, 1080 - 110 - 100);
        EXPECT_EQ(h.view.menuAllowed, c.menu);
        EXPECT_EQ(h.pb().state().marks.enabled(MenuItem::N11), c.n11Enabled);
        EXPECT_EQ(h.pb().state().marks.checked(MenuItem::N11), c.n11Checked);
        EXPECT_EQ(h.view.controlVisible, c.visible);
    }
}

// --- sound ---

TEST(SoundFileTest, ExtractedIntoTheSectionsFileWithProgress) {
    Harness h;
    RecordingSpec recording;
    recording.soundMs = 5000;  // 80044 bytes: 8 portions of 10000
    h.start(recording);
    const std::string wav = h.tempFiles.soundFilePath(0);
    EXPECT_EQ(std::filesystem::path(wav).filename(), "dmsq0.wav");
    EXPECT_EQ(h.tempFiles.files(), std::vector<std::string>{wav});
    const Bytes expected = test::makeWav(5000);
    EXPECT_EQ(readAll(wav), std::string(expected.begin(), expected.end()));
    EXPECT_TRUE(h.pb().state().soundOpen);
    ASSERT_EQ(h.view.progress.size(), 1u);
    // 80044 / 10000 gives 8 whole portions with 44 bytes over. The maximum is one more than the
    // whole portions, so the last position, 8, stays below it.
    EXPECT_EQ(h.view.progress[0].maximum, 9);
    EXPECT_EQ(h.view.progress[0].label, "正在打开");
    EXPECT_EQ(h.view.progress[0].positions, (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_TRUE(h.view.progress[0].ended);
}

TEST(SoundFileTest, NoProgressWindowUnlessTheSettingIsOne) {
    Harness h;
    RecordingSpec recording;
    recording.soundMs = 2000;
    // Not 0, yet not 1 either: the setting is compared with 1, not taken as a truth value. The
    // sound itself must still be extracted and opened.
    recording.settings.progressWindow = 2;
    h.start(recording);
    EXPECT_TRUE(h.pb().state().soundOpen);
    EXPECT_TRUE(h.view.progress.empty());
}

TEST(SoundFileTest, MultiSectionProgressNamesTheSection) {
    Harness h;
    RecordingSpec recording;
    recording.soundMs = 2000;
    std::vector<authoring::NamedSection> sections{{"a", test::makeSection(recording), std::nullopt},
                                                  {"b", test::makeSection(recording), std::nullopt}};
    h.start(h.writeFile(authoring::writeMulti(authoring::fakeProgramImage(), sections)));
    // Both sections have sound, but only the first is extracted at the start, hence one progress
    // window. Labels count sections from 1.
    ASSERT_EQ(h.view.progress.size(), 1u);
    EXPECT_EQ(h.view.progress[0].label, "正在打开第1节");
    EXPECT_TRUE(h.view.sectionsButtonEnabled);
    EXPECT_EQ(h.view.sectionsButtonCaption, "1/2节");
}

TEST(SoundFileTest, AListedFileIsUsedAgainAndAMissingOneWrittenAnew) {
    Harness h;
    RecordingSpec recording;
    recording.soundMs = 2000;
    h.start(recording);
    const std::string wav = h.tempFiles.soundFilePath(0);
    // Overwrites the extracted sound with a marker that a second extraction would replace. The
    // temporary stream closes at the end of the statement, so the marker is on disk before the
    // section is prepared again.
    std::ofstream(wav, std::ios::binary | std::ios::trunc) << "kept";
    const SectionRange range = h.pb().playerFile().container.sections.front().range;
    // Prepared again (as a section switch does, which would kill the timers first).
    ASSERT_TRUE(h.pb().repareplay2(range));
    EXPECT_EQ(readAll(wav), "kept");
    EXPECT_EQ(h.view.progress.size(), 1u);

    // The store still lists the file, but it is gone from the disk, so being listed must not be
    // enough to skip the extraction.
    std::filesystem::remove(wav);
    ASSERT_TRUE(h.pb().repareplay2(range));
    EXPECT_EQ(readAll(wav).size(), test::makeWav(2000).size());
    EXPECT_EQ(h.view.progress.size(), 2u);
    // Writing the file anew must not list it a second time.
    EXPECT_EQ(h.tempFiles.files().size(), 1u);
}

TEST(SoundFileTest, FailuresLeaveTheSectionSilent) {
    struct Case {
        const char* name;
        std::function<void(Harness&, Bytes&)> arrange;
        std::vector<std::string> messages;
        bool fileLeft;
    };
    // The device failures come after the extraction, so the sound file stays behind. The other two
    // fail during extraction, leave no file and give two messages: the particular cause, then the
    // general reading failure.
    const std::vector<Case> cases = {
        {"device cannot open", [](Harness& h, Bytes&) { h.sound.failOpen = true; }, {"打开声音设备失败"}, true},
        {"play fails", [](Harness& h, Bytes&) { h.sound.failPlay = true; }, {"播放声音失败"}, true},
        {"sound file cannot be made",
         [](Harness& h, Bytes&) {
             // Static, because the harness keeps only a pointer to the store after this function
             // has returned.
             static platform::FakeTempFileStore unwritable("/nonexistent-screenreel-dir");
             h.store = &unwritable;
         },
         {"failed2", "读取声音失败"},
         false},
        {"zlib chunk damaged",
         [](Harness&, Bytes& file) {
             // Section start 4096; chunk count, first chunk's length, then its zlib stream.
             for (std::size_t i = 4096 + 4 + 8 + 2; i < 4096 + 4 + 8 + 40; ++i) file[i] ^= 0xA5;
         },
         {"解压缩2失败", "读取声音失败"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        RecordingSpec recording;
        recording.soundMs = 3000;
        recording.soundCodec = 2;
        Bytes file = test::makeSingle(recording);
        // Has to run before the file is written and the player started, since a case may alter the
        // bytes, the sound device or the store.
        c.arrange(h, file);
        h.start(h.writeFile(file));
        EXPECT_EQ(h.view.messages, c.messages);
        EXPECT_FALSE(h.pb().state().soundOpen);
        // Asks the store in use, which one case has replaced, and not the harness's default one.
        EXPECT_EQ(std::filesystem::exists(h.store->soundFilePath(0)), c.fileLeft);
        for (const auto& p : h.view.progress) EXPECT_TRUE(p.ended);
        // Playback goes on without sound.
        h.sound.commands.clear();
        h.run(200);
        // 200 ms bring two steps, taking the next frame from 1 to 3 just as with sound.
        EXPECT_EQ(h.pb().state().nextFrame, 3);
        // Pausing and resuming would normally command the sound device; with no sound open,
        // neither may send anything.
        h.pb().run(PlaybackCommand::Pause);
        h.pb().run(PlaybackCommand::Pause);
        EXPECT_TRUE(h.sound.commands.empty());
    }
}

TEST(SoundFileTest, ASoundWithoutRoomInTheTemporaryDirectoryIsNotUnpacked) {
    Harness h;
    // Leaves 1000 usable bytes above the reserve. At 16 bytes per millisecond plus a 44-byte
    // header, the 3 s sound needs 48044.
    h.tempFiles.freeBytes = platform::kSpareBytes + 1000;  // a 3 s sound needs more than 1000 bytes
    RecordingSpec recording;
    recording.soundMs = 3000;
    recording.soundCodec = 2;
    h.start(recording);
    ASSERT_EQ(h.view.messages.size(), 1u);
    // Checks only how the message begins, because the sizes that follow depend on the case. The
    // third operand prints the whole text on failure.
    EXPECT_EQ(h.view.messages[0].rfind("声音无法解压: a sound of ", 0), 0u) << h.view.messages[0];
    EXPECT_FALSE(h.pb().state().soundOpen);
    EXPECT_FALSE(std::filesystem::exists(h.store->soundFilePath(0)));
    // The room is checked before any work starts: no progress window, no file and no command to
    // the device.
    EXPECT_TRUE(h.view.progress.empty());
    EXPECT_TRUE(h.sound.commands.empty());
    h.run(200);
    EXPECT_EQ(h.pb().state().nextFrame, 3);
}

TEST(SoundFileTest, PlayFailureClosesTheDevice) {
    Harness h;
    h.sound.failPlay = true;
    RecordingSpec recording;
    recording.soundMs = 1000;
    h.start(recording);
    // Here the device did open before playing failed, so it has to be closed again and not left
    // held.
    EXPECT_EQ(h.sound.commands.back(), WaveAudioCommand::close());
    EXPECT_FALSE(h.sound.isOpen());
}

// --- timers ---

TEST(TimerSetupTest, FailuresAreReportedAndNoClockRuns) {
    struct Case {
        const char* name;
        std::function<void(platform::FakeTimerService&)> fail;
        std::size_t messages;
    };
    // Two timers are normally started and each failure to start one is reported, hence two
    // messages in the last case. The first two fail in a step the timers share and report once.
    for (const Case& c : {Case{"capabilities", [](auto& t) { t.failDevCaps = true; }, 1},
                          Case{"resolution", [](auto& t) { t.failBeginPeriod = true; }, 1},
                          Case{"timers", [](auto& t) { t.failSetEvent = true; }, 2}}) {
        SCOPED_TRACE(c.name);
        Harness h;
        c.fail(h.timers);
        h.start(RecordingSpec{});
        EXPECT_EQ(h.view.messages, std::vector<std::string>(c.messages, "设置定时器失败"));
        EXPECT_EQ(h.timers.runningCount(), 0u);
        // The playing flag is set all the same, but with no timer to deliver steps a whole second
        // leaves the player at frame 0.
        EXPECT_TRUE((h.pb().clock().playing.load() != 0));
        h.run(1000);
        EXPECT_EQ(h.pb().state().nextFrame, 1);
    }
}

TEST(TimerSetupTest, PlayerFileGoneBeforeTheFirstShowing) {
    Harness h;
    const std::string path = h.writeFile(test::makeSingle(RecordingSpec{}));
    auto file = openPlayerFile(path);
    ASSERT_TRUE(file);
    // Created by hand so that the file can be removed between FormCreate, which still reads it,
    // and FormShow, which prepares the section.
    h.playback = std::make_unique<Playback>(
        PlaybackServices{h.timers, h.sound, h.startEvent, h.tempFiles, h.messages, *h.painter, h.view.ports()});
    h.pb().FormCreate(std::move(*file), BlockAccess::open(), "");
    std::filesystem::remove(path);
    h.pb().FormShow();
    EXPECT_EQ(h.view.messages, std::vector<std::string>{"failed1"});
    EXPECT_EQ(h.timers.runningCount(), 0u);
    // The initialising state must end even when the preparation fails.
    EXPECT_FALSE(h.pb().state().initialising());
    h.pb().FrameStep();  // nothing prepared: nothing to show
    h.pb().run(PlaybackCommand::Restart);
    h.pb().run(PlaybackCommand::Fast);
    EXPECT_TRUE(h.view.frameLabels.empty());
    // Closing must still work with no section prepared.
    h.pb().run(PlaybackCommand::Close);
    EXPECT_EQ(h.view.exits, 1);
}

// Bytes with no file behind them (the browser's): the settings and lists are read through the
// file's opener, every section preparation opening them anew, and an opener that fails is a file
// that cannot be opened.
TEST(TimerSetupTest, BytesWithoutAFileAreReopenedThroughTheirOpener) {
    const Bytes bytes = test::makeSingle(RecordingSpec{});
    for (const bool opens : {true, false}) {
        SCOPED_TRACE(opens ? "opens" : "fails");
        Harness h;
        PlayerFile file;
        // The path leads nowhere, so a successful start proves that the bytes came through the
        // opener.
        file.path = "no such file";
        file.source = std::make_unique<MemorySource>(bytes);
        auto container = readContainer(*file.source);
        ASSERT_TRUE(container);
        file.container = *container;
        int opened = 0;
        file.reopen = [&]() -> Result<std::unique_ptr<ByteSource>> {
            ++opened;
            if (!opens) return makeError("gone", ErrorKind::Io);
            return std::unique_ptr<ByteSource>(std::make_unique<MemorySource>(bytes));
        };
        h.playback = std::make_unique<Playback>(
            PlaybackServices{h.timers, h.sound, h.startEvent, h.tempFiles, h.messages, *h.painter, h.view.ports()});
        h.pb().FormCreate(std::move(file), BlockAccess::open(), "");
        h.pb().FormShow();
        if (!opens) {
            // Each of the two openings fails and is reported by itself: the first for the window
            // settings, the second for the section.
            EXPECT_EQ(h.view.messages, (std::vector<std::string>{"failed1", "failed1"}));
            EXPECT_TRUE(h.view.frameLabels.empty());
            continue;
        }
        EXPECT_EQ(opened, 2);  // the window settings, then the section
        EXPECT_TRUE(h.view.messages.empty());
        h.runFrames(3);
        EXPECT_EQ(h.pb().state().nextFrame, 4);
        h.pb().run(PlaybackCommand::Restart);
        // Restart goes back within the section already prepared and must not open the bytes again.
        EXPECT_EQ(opened, 2);
    }
}

}  // namespace
}  // namespace sr::engine
