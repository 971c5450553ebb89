// Multi-section files: the section items and counter, the sections played in turn with loop and
// without, switching to any section (its own sound, from its frame 0, nothing kept from the section
// left), sound files used again, check marks kept, a switch asked for inside a step.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "authoring/screen_recording.h"
#include "container/frame_reader.h"
#include "engine_fixture.h"

namespace sr::engine::test {
namespace {

using platform::WaveAudioCommand;

const std::vector<std::string> kNames = {"Intro", "第二节", "End"};

// Three sections of the same size and key frames but different pictures, each with sound.
authoring::SectionSpec screenSection(std::uint32_t seed, std::int32_t frames) {
    authoring::ScreenRecordingParams params;
    params.width = 160;
    params.height = 120;
    params.frameCount = frames;
    params.keyFrameInterval = 8;
    params.seed = seed;
    authoring::SectionSpec section = authoring::screenRecordingSection(params);
    section.settings = authoring::defaultSettings("Section " + std::to_string(seed));
    section.settings.blockCodec = static_cast<std::int32_t>(params.codec);
    section.sound = authoring::SoundSpec{makeWav(frames * 100), 1};
    return section;
}

Bytes threeSections(std::uint32_t loop, std::int32_t frames = 5) {
    std::vector<authoring::NamedSection> sections;
    for (std::size_t i = 0; i < 3; ++i) {
        authoring::SectionSpec section = screenSection(static_cast<std::uint32_t>(i + 1), frames);
        section.settings.loop = loop;
        sections.push_back({kNames[i], section, std::nullopt});
    }
    return authoring::writeMulti(authoring::fakeProgramImage(), sections);
}

// Frame n of section `section` as playing it from its frame 0 composes it.
Bitmap sectionPicture(const std::string& path, std::size_t section, std::int32_t n) {
    auto file = openPlayerFile(path);
    auto payload = readSection(*file->source, file->container.sections.at(section).range);
    FrameReader reader(*file->source, *payload, BlockAccess::open());
    EXPECT_TRUE(reader.startAtFrame0());
    for (std::int32_t f = 1; f <= n; ++f) EXPECT_TRUE(reader.readframe(f));
    return reader.frameBitmap();
}

std::string soundFile(Harness& h, int section) { return h.tempFiles.soundFilePath(section); }

std::vector<WaveAudioCommand> switchedTo(Harness& h, int section) {
    return {WaveAudioCommand::close(), WaveAudioCommand::open(soundFile(h, section)), WaveAudioCommand::playFrom(0)};
}

TEST(SectionsTest, ItemsAndCounterOfAMultiSectionFile) {
    Harness h;
    h.start(h.writeFile(threeSections(0)));
    EXPECT_EQ(h.view.sectionItems, (std::vector<std::string>{"1. Intro", "2. 第二节", "3. End"}));
    EXPECT_TRUE(h.view.sectionsButtonEnabled);
    EXPECT_EQ(h.view.sectionsButtonCaption, "1/3节");
    EXPECT_EQ(h.pb().state().section, 0);
    // The items are added once, not again at a switch.
    h.pb().run(PlaybackCommand::Section, 2);
    EXPECT_EQ(h.view.sectionItems.size(), 3u);
}

TEST(SectionsTest, OneSectionInTheDirectoryAndASingleRecording) {
    Harness multi;
    const std::vector<authoring::NamedSection> one{{"Solo", screenSection(1, 4), std::nullopt}};
    multi.start(multi.writeFile(authoring::writeMulti(authoring::fakeProgramImage(), one)));
    EXPECT_EQ(multi.view.sectionItems, (std::vector<std::string>{"1. Solo"}));
    EXPECT_TRUE(multi.view.sectionsButtonEnabled);
    EXPECT_EQ(multi.view.sectionsButtonCaption, "1/1节");

    Harness single;
    single.start(RecordingSpec{});
    EXPECT_TRUE(single.view.sectionItems.empty());
    EXPECT_FALSE(single.view.sectionsButtonEnabled);
}

TEST(SectionsTest, SectionsPlayInTurnThenLoopOrClose) {
    for (std::uint32_t loop : {0u, 1u}) {
        SCOPED_TRACE(loop ? "looping" : "not looping");
        Harness h;
        const std::string path = h.writeFile(threeSections(loop));
        h.start(path);
        std::vector<std::string> counters{h.view.sectionsButtonCaption};
        std::vector<std::int32_t> firstFrames;  // nextFrame right after each switch
        for (int ms = 0; ms < 2000 && h.view.exits == 0 && counters.size() < 4; ++ms) {
            h.run(1);
            if (h.view.sectionsButtonCaption != counters.back() || h.startEvent.signalled.size() > counters.size()) {
                counters.push_back(h.view.sectionsButtonCaption);
                firstFrames.push_back(h.pb().state().nextFrame);
                const auto section = static_cast<std::size_t>(h.pb().state().section);
                EXPECT_TRUE(h.pb().reader()->frameBitmap() == sectionPicture(path, section, 0)) << "section " << section;
                EXPECT_EQ(h.timers.runningCount(), 2u);
                EXPECT_EQ(h.timers.periodsBegun(1), 1);
            }
        }
        std::vector<std::string> expected{"1/3节", "2/3节", "3/3节"};
        std::vector<WaveAudioCommand> sound{WaveAudioCommand::open(soundFile(h, 0)), WaveAudioCommand::playFrom(0)};
        for (int i : {1, 2}) {
            const auto more = switchedTo(h, i);
            sound.insert(sound.end(), more.begin(), more.end());
        }
        if (loop) {
            expected.push_back("1/3节");
            const auto more = switchedTo(h, 0);
            sound.insert(sound.end(), more.begin(), more.end());
            EXPECT_EQ(h.view.exits, 0);
            EXPECT_EQ(h.pb().state().section, 0);
        } else {
            EXPECT_EQ(h.view.exits, 1);
            sound.push_back(WaveAudioCommand::close());  // the teardown's
        }
        EXPECT_EQ(counters, expected);
        for (std::int32_t f : firstFrames) EXPECT_EQ(f, 1);
        EXPECT_EQ(h.sound.commands, sound);
        // Each section's sound was written once; section 1 played again used its file.
        EXPECT_EQ(h.view.progress.size(), 3u);
    }
}

TEST(SectionsTest, ChoosingASectionStartsItFromFrameZeroWithItsOwnSound) {
    for (std::int32_t target : {1, 2, 0}) {
        SCOPED_TRACE(target);
        Harness h;
        const std::string path = h.writeFile(threeSections(0, 30));
        h.start(path);
        // Section 0 played through to frame 20, its pictures kept for seeks.
        h.runFrames(20);
        ASSERT_EQ(h.pb().state().nextFrame, 21);
        h.sound.commands.clear();
        const std::size_t extracted = h.view.progress.size();

        h.pb().run(PlaybackCommand::Section, target);
        EXPECT_EQ(h.pb().state().section, target);
        EXPECT_EQ(h.view.sectionsButtonCaption, std::to_string(target + 1) + "/3节");
        EXPECT_EQ(h.sound.commands, switchedTo(h, target));
        EXPECT_EQ(h.pb().state().nextFrame, 1);
        EXPECT_TRUE((h.pb().clock().playing.load() != 0));
        EXPECT_TRUE(h.pb().reader()->frameBitmap() == sectionPicture(path, static_cast<std::size_t>(target), 0));
        // A section chosen again (the one playing) uses its sound file; a new one writes its own.
        EXPECT_EQ(h.view.progress.size(), extracted + (target == 0 ? 0u : 1u));

        h.runFrames(2);
        EXPECT_TRUE(h.pb().reader()->frameBitmap() == sectionPicture(path, static_cast<std::size_t>(target), 2));
        // Seeks in the new section rebuild its own pictures, not those kept from the one left.
        h.pb().run(PlaybackCommand::Pause);
        for (std::int32_t t : {19, 13, 26}) {
            h.pb().run(PlaybackCommand::ShowFrame, t);
            EXPECT_TRUE(h.pb().reader()->frameBitmap() == sectionPicture(path, static_cast<std::size_t>(target), t)) << t;
        }
    }
}

TEST(SectionsTest, CheckMarksAndWindowStayAfterASwitch) {
    std::vector<authoring::NamedSection> sections;
    for (std::uint32_t i = 0; i < 2; ++i) {
        authoring::SectionSpec section = screenSection(i + 1, 5);
        // The second section's stored modes are all the other way round.
        section.settings.fullScreen = i;
        section.settings.showTime = i;
        section.settings.autoScale = i;
        section.settings.loop = i;
        section.settings.exitAtEnd = 1 - i;
        section.settings.maximized = 0;
        sections.push_back({kNames[i], section, std::nullopt});
    }
    Harness h;
    h.start(h.writeFile(authoring::writeMulti(authoring::fakeProgramImage(), sections)));
    h.pb().run(PlaybackCommand::AutoScale);  // auto scale on by the user
    const auto marks = h.view.menuChecked;
    const int windowSettings = h.view.windowSettingsApplied;
    const Size client = h.view.client;

    h.pb().run(PlaybackCommand::Section, 1);
    EXPECT_EQ(h.view.menuChecked, marks);
    for (MenuItem item : {MenuItem::N1, MenuItem::N10, MenuItem::N2, MenuItem::N3, MenuItem::N7})
        EXPECT_EQ(h.pb().state().marks.checked(item), marks.at(item));
    EXPECT_EQ(h.view.windowSettingsApplied, windowSettings);
    // What the marks show is what the section plays with.
    EXPECT_EQ(h.pb().settings().fullScreen, 0);
    EXPECT_EQ(h.pb().settings().showTime, 0);
    EXPECT_EQ(h.pb().settings().autoScale, 1);
    EXPECT_EQ(h.view.client, client);
}

TEST(SectionsTest, ASwitchChosenDuringAStepsMessageWaitsForTheStep) {
    RecordingSpec recording;
    recording.frameCount = 8;
    recording.codec = BlockCodec::Zlib;
    Bytes broken;
    for (int i = 0; i < 12; ++i) broken.push_back(static_cast<std::uint8_t>(i));  // no zlib stream
    recording.storedBlocks = {{2, broken}};
    std::vector<authoring::NamedSection> sections{{"a", makeSection(recording), std::nullopt},
                                                  {"b", makeSection(RecordingSpec{}), std::nullopt}};
    Harness h;
    h.start(h.writeFile(authoring::writeMulti(authoring::fakeProgramImage(), sections)));
    bool chosen = false;
    std::int32_t sectionDuringStep = -1;
    h.view.onMessage = [&](const std::string&) {
        if (chosen) return;
        chosen = true;
        h.pb().run(PlaybackCommand::Section, 1);
        sectionDuringStep = h.pb().state().section;
    };
    h.runFrames(2);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(sectionDuringStep, 0);
    EXPECT_EQ(h.pb().state().section, 1);
    EXPECT_EQ(h.pb().state().nextFrame, 1);
    EXPECT_EQ(h.pb().clock().stepLock.load(), 0);
}

TEST(SectionsTest, AStepArrivingWhileTheNextSectionIsPreparedDoesNothing) {
    // The first section has five key frames, the second only frame 0; a frame step posted before
    // the switch stopped the clocks arrives while the second section's preparation shows a message.
    RecordingSpec first;
    first.frameCount = 30;
    first.keyFrames = {5, 10, 15, 20};
    RecordingSpec second;
    second.soundMs = 1000;
    std::vector<authoring::NamedSection> sections{{"a", makeSection(first), std::nullopt},
                                                  {"b", makeSection(second), std::nullopt}};
    Harness h;
    h.start(h.writeFile(authoring::writeMulti(authoring::fakeProgramImage(), sections)));
    h.runFrames(17);
    ASSERT_EQ(h.pb().state().keyFrameBar.current, 3);
    h.sound.failOpen = true;
    std::size_t labels = 0;
    h.view.onMessage = [&](const std::string&) {
        labels = h.view.frameLabels.size();
        h.pb().FrameStep();
    };
    h.pb().run(PlaybackCommand::Section, 1);
    ASSERT_EQ(h.view.messages, (std::vector<std::string>{"打开声音设备失败"}));
    EXPECT_EQ(h.view.frameLabels.size(), labels);
    EXPECT_EQ(h.pb().state().nextFrame, 1);
    EXPECT_EQ(h.pb().state().keyFrameBar.current, 0);
    h.runFrames(3);
    EXPECT_EQ(h.view.frameLabel, "帧: 4/20 时间: 0:0/0:2");
}

TEST(SectionsTest, AFrameStepDuringTheMessageOfTheNextSectionsFirstPictureWaitsForThePreparation) {
    // The second section's frame 0 holds a block that cannot be inflated: its preparation shows a
    // message while the frame stream stands at that frame. A frame step that the message box
    // delivers (one posted before the clocks stopped) must neither take the first section's end
    // again (which closed the player and dropped the reader the preparation still reads with) nor
    // read on from the first section's frame number.
    Bytes broken;
    for (int i = 0; i < 12; ++i) broken.push_back(static_cast<std::uint8_t>(i));  // no zlib stream
    RecordingSpec first;
    first.frameCount = 6;
    RecordingSpec second;
    second.frameCount = 3;
    second.codec = BlockCodec::Zlib;
    second.storedBlocks = {{0, broken}};
    std::vector<authoring::NamedSection> sections{{"a", makeSection(first), std::nullopt},
                                                  {"b", makeSection(second), std::nullopt}};
    Harness h;
    h.start(h.writeFile(authoring::writeMulti(authoring::fakeProgramImage(), sections)));
    std::int32_t delivered = 0;
    h.view.onMessage = [&](const std::string&) {
        ++delivered;
        h.pb().FrameStep();
    };
    for (int i = 0; i < 2000 && h.pb().state().section == 0; ++i) h.run(1);
    ASSERT_EQ(h.pb().state().section, 1);
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(h.view.messages, (std::vector<std::string>{"高度无损解压缩出错"}));
    EXPECT_FALSE(h.pb().state().closing());
    // The held step was posted again when the preparation was done, and showed frame 1.
    EXPECT_EQ(h.pb().state().nextFrame, 2);
    EXPECT_EQ(h.view.frameLabel, "帧: 2/3 时间: 0:0/0:0");
    EXPECT_EQ(h.pb().clock().stepLock.load(), 0);
    h.runFrames(1);
    EXPECT_EQ(h.view.frameLabel, "帧: 3/3 时间: 0:0/0:0");
    EXPECT_EQ(h.view.messages.size(), 1u);
}

TEST(SectionsTest, AnUnusableKeyFrameIndexIsReportedOncePerSection) {
    std::vector<authoring::NamedSection> sections;
    for (std::uint32_t i = 0; i < 2; ++i) {
        authoring::SectionSpec section = screenSection(i + 1, 4);
        section.keyFrameIndexText = "0\r\n160\r\nx\r\n200\r\n";
        sections.push_back({kNames[i], section, std::nullopt});
    }
    Harness h;
    h.start(h.writeFile(authoring::writeMulti(authoring::fakeProgramImage(), sections)));
    h.pb().run(PlaybackCommand::Section, 1);
    h.pb().run(PlaybackCommand::Section, 0);
    h.pb().run(PlaybackCommand::Section, 1);
    EXPECT_EQ(h.view.messages.size(), 2u);
}

}  // namespace
}  // namespace sr::engine::test
