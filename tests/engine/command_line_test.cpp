// The command line's one word: "nowav" and the play range "playfromto(A,B)".

#include "engine/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine_fixture.h"
#include "support/fake_wave_audio.h"

namespace sr::engine {
namespace {

using platform::WaveAudioCommand;
using test::Harness;
using test::RecordingSpec;

// The comparison sees the raw line, before any trimming or lower-casing, so one extra blank,
// capital or trailing character leaves the sound on. This is stricter than the play range, which
// is normalised first.
TEST(CommandLineTest, NowavIsComparedExactlyAsStored) {
    EXPECT_TRUE(soundSwitchedOff("nowav"));
    for (const char* other : {" nowav", "nowav ", "NOWAV", "Nowav", "nowav2", ""}) {
        EXPECT_FALSE(soundSwitchedOff(other)) << '"' << other << '"';
    }
}

TEST(CommandLineTest, AnIgnoredLineIsNamedInOneSentence) {
    struct Case {
        const char* line;
        bool multiSection;
        const char* notice;  // empty: the player takes the line
    };
    // The play-range rows use a recording of 20 frames, so the last valid end is 19: "(0,19)" is
    // taken and "(3,20)" is refused. The last two refused rows hold only part of the sentence,
    // since the check below searches for it as a substring.
    const Case cases[] = {
        {"", false, ""},
        {"nowav", true, ""},
        {"playfromto(3,9)", false, ""},
        {"  PLAYFROMTO(0,19)  ", false, ""},
        {"NOWAV", false, "\"NOWAV\" is ignored: the player knows only nowav (exactly so) and playfromto(A,B)"},
        {"--fullscreen", false, "\"--fullscreen\" is ignored: the player knows only nowav"},
        {"playfromto(3,9)", true, "\"playfromto(3,9)\" is ignored: a presentation of several sections plays whole"},
        {"playfromto(3,20)", false, "\"playfromto(3,20)\" is ignored: it takes whole numbers 0 <= A < B < 20"},
        {"playfromto(9,3)", false, "is ignored: it takes whole numbers 0 <= A < B < 20"},
        {"playfromto(a,b)", false, "is ignored: it takes whole numbers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string notice = ignoredCommandLine(c.line, c.multiSection, 20);
        // An expected text that is empty must match exactly, because searching for an empty string
        // succeeds in any notice and would prove nothing.
        if (!*c.notice) EXPECT_EQ(notice, "");
        else EXPECT_NE(notice.find(c.notice), std::string::npos) << notice;
        EXPECT_EQ(notice.find('\n'), std::string::npos);
        // The notice agrees with what the player does with the line.
        const PlayRange range = parsePlayRange(normalisedCommandLine(c.line), 20);
        // Multi-section rows are left out because parsePlayRange is given only the line and the
        // frame count. It would accept "playfromto(3,9)" there, although the notice rightly calls
        // it ignored. Rows such as "nowav" are left out too, since they give no notice and yet no
        // active range.
        if (!c.multiSection && normalisedCommandLine(c.line).rfind("playfromto(", 0) == 0)
            EXPECT_EQ(range.active, notice.empty());
    }
}

// Longer input is cut to 1023 characters, not refused, while a line that fits passes through
// unchanged.
TEST(CommandLineTest, BufferKeepsAtMost1023Characters) {
    EXPECT_EQ(commandLineBuffer(std::string(2000, 'x')).size(), 1023u);
    EXPECT_EQ(commandLineBuffer("playfromto(1,2)"), "playfromto(1,2)");
}

// Blanks and tabs go from both ends only. A line of nothing but blanks becomes empty, which is the
// same as no command line.
TEST(CommandLineTest, NormalisedIsTrimmedAndLowerCase) {
    EXPECT_EQ(normalisedCommandLine("  PlayFromTo(10,20)\t "), "playfromto(10,20)");
    EXPECT_EQ(normalisedCommandLine(""), "");
    EXPECT_EQ(normalisedCommandLine("   "), "");
}

struct RangeCase {
    const char* line;  // as typed; normalised first
    bool active;
    std::int32_t start;
    std::int32_t end;
};

// The parser gets the normalised line, so capitals and outer blanks make no difference here, while
// a blank inside the parentheses still spoils the number.
TEST(CommandLineTest, PlayRangeTable) {
    // With 100 frames the last index is 99, so an end of 99 is accepted and an end of 100 is
    // refused.
    const std::int32_t frameCount = 100;
    const RangeCase cases[] = {
        {"playfromto(10,20)", true, 10, 20},
        {"PLAYFROMTO(10,20)", true, 10, 20},
        {"  playfromto(10,20)  ", true, 10, 20},
        {"playfromto(1,2)", true, 1, 2},          // 15 characters: the shortest accepted
        {"playfromto(1,2", false, 0, 0},          // 14 characters
        {"playfromto(10,20", true, 10, 20},       // no ")": the end text runs to the end
        {"playfromto(10 20)", false, 0, 0},       // no comma
        {"playfromto(20,10)", false, 20, 10},     // start after end
        {"playfromto(10,10)", false, 10, 10},     // start equal to end
        {"playfromto(-1,20)", false, -1, 20},     // negative start
        {"playfromto(a,20)", false, 0, 0},        // not a number
        {"playfromto(10,2x)", false, 10, 0},      // end not a number
        {"playfromto( 10,20)", false, 0, 0},      // a blank inside the number
        {"playfromto(10,99)", true, 10, 99},      // the last frame as end
        {"playfromto(10,100)", false, 10, 100},   // end equal to the frame count
        {"playfromto(0,99)", true, 0, 99},
        {"playfrom(10,20)xx", false, 0, 0},       // another word
        {"nowav", false, 0, 0},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.line);
        const PlayRange r = parsePlayRange(normalisedCommandLine(c.line), frameCount);
        EXPECT_EQ(r.active, c.active);
        // Start and end are compared only for an accepted range.
        if (c.active) {
            EXPECT_EQ(r.start, c.start);
            EXPECT_EQ(r.end, c.end);
        }
    }
}

// --- the command line at section start ---

RecordingSpec withSound() {
    // 30 frames at the default period of 100 ms last 3000 ms, so the sound is exactly as long as
    // the pictures.
    RecordingSpec recording;
    recording.frameCount = 30;
    recording.soundMs = 3000;
    return recording;
}

TEST(CommandLineStartTest, NowavPlaysWithoutSoundAndWritesNoFile) {
    Harness h;
    h.start(withSound(), "nowav");
    EXPECT_FALSE(h.pb().state().soundOpen);
    // No command at all may reach the device, not even an open followed by a close. The sound must
    // not be unpacked to a temporary file either.
    EXPECT_TRUE(h.sound.commands.empty());
    EXPECT_TRUE(h.tempFiles.files().empty());
    EXPECT_FALSE(std::filesystem::exists(h.tempFiles.soundFilePath(0)));
}

// Counterpart at section start of the exact comparison: these near misses must still open the
// device and write the sound file of section 0.
TEST(CommandLineStartTest, NowavWithBlankOrCapitalsKeepsTheSound) {
    for (const char* line : {" nowav", "NOWAV"}) {
        SCOPED_TRACE(line);
        Harness h;
        h.start(withSound(), line);
        EXPECT_TRUE(h.pb().state().soundOpen);
        EXPECT_TRUE(std::filesystem::exists(h.tempFiles.soundFilePath(0)));
    }
}

TEST(CommandLineStartTest, SectionWithoutSoundOpensNoDeviceEvenWithoutNowav) {
    Harness h;
    // A default RecordingSpec has soundMs 0, so the section is stored without a sound. No device
    // and no temporary file are wanted, as with "nowav", but here for want of a sound.
    RecordingSpec recording;
    h.start(recording);
    EXPECT_FALSE(h.pb().state().soundOpen);
    EXPECT_TRUE(h.sound.commands.empty());
    EXPECT_TRUE(h.tempFiles.files().empty());
}

TEST(CommandLineStartTest, PlayRangeStartsAtItsFirstFrameWithItsSound) {
    Harness h;
    RecordingSpec recording;
    recording.frameCount = 100;
    recording.period = 100;
    // The sound runs 2 s past the 10 s of pictures, so the range's start lies well inside it.
    recording.soundMs = 12000;
    recording.keyFrames = {8, 40};
    const std::string path = h.writeFile(test::makeSingle(recording));
    h.start(path, "  PlayFromTo(10,20) ");

    const PlayRange& r = h.pb().playRange();
    EXPECT_TRUE(r.active);
    EXPECT_EQ(r.start, 10);
    EXPECT_EQ(r.end, 20);
    EXPECT_EQ(h.pb().commandLine(), "playfromto(10,20)");
    // Starting already shows frame 10, the first of the range, so the next one to show is 11.
    EXPECT_EQ(h.pb().state().nextFrame, 11);
    EXPECT_EQ(h.pb().reader()->frameBitmap(), test::referencePicture(path, 10));
    // Frame 11's coordinates were read ahead.
    EXPECT_EQ(h.pb().reader()->nextCursorPos(), (PointF{10, 10}));
    // The bar counts segments from 0, and frame 0 is a key frame too: the segments start at 0, 8
    // and 40, which puts frame 11 in segment 1.
    EXPECT_EQ(h.pb().state().keyFrameBar.current, 1);  // frame 11 lies in key frame 8's segment
    ASSERT_FALSE(h.sound.commands.empty());
    // Frame 10 at 100 ms a frame begins at 1000 ms, and the sound must start from there to stay
    // with the picture.
    EXPECT_EQ(h.sound.commands.back(), WaveAudioCommand::playFrom(1000));

    // Frames 10 to 19 are shown, then the program ends one period after the last.
    h.runFrames(9);
    // Nine steps show frames 11 to 19. The range's end, 20, is next but is not shown, and the
    // program is still open until frame 19 has had its full period.
    EXPECT_EQ(h.pb().state().nextFrame, 20);
    EXPECT_EQ(h.view.exits, 0);
    h.run(100);
    EXPECT_EQ(h.view.exits, 1);
    EXPECT_TRUE(h.pb().state().closed());
}

TEST(CommandLineStartTest, PlayRangeSetsTheKeyFrameBarToTheSegmentOfItsNextFrame) {
    Harness h;
    RecordingSpec recording;
    recording.frameCount = 60;
    recording.keyFrames = {8, 40};
    const std::string path = h.writeFile(test::makeSingle(recording));
    h.start(path, "playfromto(45,50)");
    EXPECT_EQ(h.pb().reader()->frameBitmap(), test::referencePicture(path, 45));
    // The next frame is 46, past the key frame at 40, hence the third segment, index 2. The three
    // marks are frames 0, 8 and 40.
    EXPECT_EQ(h.pb().state().keyFrameBar.current, 2);
    EXPECT_EQ(h.view.barCurrent, 2);
    EXPECT_EQ(h.view.barMarks, 3);
}

TEST(CommandLineStartTest, RangeIsIgnoredInAMultiSectionFile) {
    Harness h;
    RecordingSpec recording;
    recording.frameCount = 30;
    std::vector<authoring::NamedSection> sections{{"one", test::makeSection(recording), std::nullopt},
                                                  {"two", test::makeSection(recording), std::nullopt}};
    h.start(h.writeFile(authoring::writeMulti(authoring::fakeProgramImage(), sections)), " playfromto(5,10)");
    EXPECT_FALSE(h.pb().playRange().active);
    // The line is kept as typed, leading blank included, whereas a single-section file keeps the
    // normalised form. Play begins at frame 0 as usual, so frame 1 is next.
    EXPECT_EQ(h.pb().commandLine(), " playfromto(5,10)");
    EXPECT_EQ(h.pb().state().nextFrame, 1);
}

}  // namespace
}  // namespace sr::engine
