// The section payload: sound-end word and P, SectionHeader and caption, the two text
// lists, DisplaySettings.

#include "container/section.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "authoring/writer.h"
#include "container/format_keys.h"
#include "container/layout_fixture.h"
#include "container/text_encoding.h"

namespace sr {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using test::getI32;
using test::putI32;
using test::RawMultiSection;
using test::RawSection;

// Yields the range of the first section, which in a single recording is the whole recording. The
// function returns a value, so the check has to be EXPECT: gtest's ASSERT macros only work in
// functions returning void. After a failure the test goes on with an empty range instead of
// touching the missing info.
SectionRange singleRange(const Bytes& file) {
    auto info = readContainer(MemorySource::borrow(file));
    EXPECT_TRUE(info.ok()) << info.error().message;
    return info.ok() ? info->sections[0].range : SectionRange{};
}

// Reads a section that must be valid. The source only borrows the file bytes, and several tests
// pass a temporary file and use the payload after that file is gone, so the payload has to hold
// its own copies of lines, caption and settings. The error message is evaluated only when the
// check fails.
SectionPayload readOk(const Bytes& file, SectionRange range) {
    auto r = readSection(MemorySource::borrow(file), range);
    EXPECT_TRUE(r.ok()) << r.error().message;
    return r.ok() ? r.value() : SectionPayload{};
}
SectionPayload readOk(const Bytes& file) { return readOk(file, singleRange(file)); }

// Reads a section that must be refused and returns its message. If the read succeeds by mistake,
// the empty string also fails the caller's HasSubstr check, so the test shows which error was
// expected.
std::string readError(const Bytes& file, SectionRange range) {
    auto r = readSection(MemorySource::borrow(file), range);
    EXPECT_FALSE(r.ok());
    return r.ok() ? std::string() : r.error().message;
}
// Goes through singleRange, which expects readContainer to succeed. Damage made by the callers
// therefore has to lie in fields that the container pass accepts, so that readSection is the one
// to report it.
std::string readError(const Bytes& file) { return readError(file, singleRange(file)); }

// The braces pick the iterator-pair constructor, because string_view iterators do not convert to
// bytes. A plain literal argument ends at its first zero byte, as usual for string_view.
std::vector<std::uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

// With a sound-end word of 0 the header sits straight after that 4-byte word. For a section at
// 1024 that gives header 1028, frame records 1028 + 160 = 1188 and, after 64 bytes of records,
// lists at 1252.
TEST(ReadSection, WithoutSoundTheHeaderFollowsTheSoundEndWord) {
    RawSection s;
    s.header.width = 640;
    s.header.height = 480;
    s.header.frameCount = 25;
    s.header.framePeriod = 40;
    s.header.cursorFlag = 1;
    s.frames = Bytes(64, 0x11);
    Bytes file = test::rawSingle(1024, s);
    SectionPayload p = readOk(file);
    EXPECT_EQ(p.soundEndWord, 0);
    EXPECT_FALSE(p.hasSound());
    EXPECT_EQ(p.headerPos, 1024 + 4);
    EXPECT_EQ(p.framesPos(), 1024 + 4 + 160);
    EXPECT_EQ(p.header.frameWidth, 640);
    EXPECT_EQ(p.header.frameHeight, 480);
    EXPECT_EQ(p.header.frameCount, 25);
    EXPECT_EQ(p.header.framePeriod, 40);
    EXPECT_TRUE(p.header.hasCursor());
    EXPECT_EQ(p.trailer.dataOffset, 1024);
    // The frame records end where the ClickList text begins.
    EXPECT_EQ(p.listsStart, 1024 + 4 + 160 + 64);
}

// The flag is compared with 1 and not tested for being nonzero, so 2 counts as no cursor.
TEST(ReadSection, CursorFlagOtherThanOneMeansNoCursor) {
    RawSection s;
    s.header.cursorFlag = 2;
    EXPECT_FALSE(readOk(test::rawSingle(10, s)).header.hasCursor());
}

// A nonzero word is the recording offset just past the sound block. The block is a 4-byte length
// plus 300 bytes, so the word is 2000 + 4 + 304 = 2308, and the sound itself starts behind the
// word at 2004.
TEST(ReadSection, SoundEndWordGivesTheHeaderInASingleRecording) {
    RawSection s;
    s.soundBlock = test::storedSound(Bytes(300, 7));
    Bytes file = test::rawSingle(2000, s);
    SectionPayload p = readOk(file);
    EXPECT_EQ(p.soundEndWord, 2000 + 4 + 304);
    EXPECT_TRUE(p.hasSound());
    EXPECT_EQ(p.soundPos(), 2004);
    // start equals D: the stored offset is a file offset as it stands.
    EXPECT_EQ(p.headerPos, p.soundEndWord);
    EXPECT_EQ(p.header.frameWidth, 4);
}

// Offsets inside a section count from D, the data offset in its trailer, while the section may now
// lie elsewhere. Here S = 1000 + 4 + 996 = 2000, so the header is at 6000 + 2000 - 1000 = 7000.
// Using S directly as a file offset would land in the first section.
TEST(ReadSection, MovedSectionHasItsHeaderAtStartPlusSMinusD) {
    // v = D + 1000, written at D = 1000, moved to start = D + 5000 = 6000.
    std::vector<RawMultiSection> sections(2);
    sections[0].nameGbk = "first";
    // Pads the first section to exactly 4000 bytes, so it runs from 2000 to 6000 and the second
    // one starts where the expected numbers need it.
    sections[0].section.frames = Bytes(4000 - 404, 0);  // 404: the rest of a section without sound
    sections[1].nameGbk = "moved";
    sections[1].section.soundBlock = test::storedSound(Bytes(992, 3));  // 996 bytes: S = D + 1000
    sections[1].section.header.width = 33;
    sections[1].writtenAt = 1000;
    Bytes file = test::rawMulti(2000, sections);
    auto info = readContainer(MemorySource::borrow(file));
    ASSERT_TRUE(info.ok()) << info.error().message;
    const SectionRange range = info->sections[1].range;
    // Stops here if the fixture's layout shifts, since the positions below would then fail for a
    // reason that has nothing to do with readSection.
    ASSERT_EQ(range.start, 6000) << "fixture: the first section should end at 6000";
    SectionPayload p = readOk(file, range);
    EXPECT_EQ(p.trailer.dataOffset, 1000);
    EXPECT_EQ(p.soundEndWord, 2000);
    EXPECT_EQ(p.headerPos, range.start + 1000);
    EXPECT_EQ(p.headerPos, recordingToFileOffset(range.start, p.soundEndWord, p.trailer.dataOffset));
    EXPECT_EQ(p.header.frameWidth, 33);
}

TEST(ReadSection, SectionPlaced400BytesAfterItsDataOffset) {
    std::vector<RawMultiSection> sections(1);
    sections[0].section.soundBlock = test::storedSound(Bytes(50, 1));
    sections[0].writtenAt = 600;  // the real start is 1000 = D + 400
    Bytes file = test::rawMulti(1000, sections);
    // The range is built by hand here: the section ends 148 bytes (68 + 80) before the end of the
    // file, where the multi-recording data begins. S is 658 and the shift is 1000 - 600 = 400, so
    // the header is at 1058, which is again start + 4 + 54.
    SectionPayload p = readOk(file, SectionRange{1000, static_cast<std::int64_t>(file.size()) - 68 - 80});
    EXPECT_EQ(p.soundEndWord, 600 + 4 + 54);
    EXPECT_EQ(p.headerPos, p.soundEndWord + 400);
}

// The lists are found backwards from the section's end: the KeyFrameIndex length is 228 bytes
// before it, its text lies directly in front of that length, and the ClickList length comes in
// front of the text. An empty ClickList still keeps its length word, so listsStart is the position
// of that word.
TEST(ReadSection, EmptyClickListIsFourZeroBytesBeforeTheKeyFrameIndex) {
    RawSection s;
    s.keyText = "0\r\n160\r\n";
    s.clickText.clear();
    Bytes file = test::rawSingle(100, s);
    const auto E = static_cast<std::int64_t>(file.size());
    const std::int64_t keyStart = E - 228 - 8;
    EXPECT_EQ(getI32(file, E - 228), 8);
    EXPECT_EQ(getI32(file, keyStart - 4), 0);
    EXPECT_EQ(std::string(file.begin() + keyStart, file.begin() + keyStart + 8), "0\r\n160\r\n");
    SectionPayload p = readOk(file);
    EXPECT_TRUE(p.clickLines.empty());
    EXPECT_TRUE(p.clickEntries().empty());
    EXPECT_EQ(p.listsStart, keyStart - 4);
}

// Key frame offsets count from the header and not from the section start or the first record.
// Frame 0 therefore has offset 160, the size of the header, and adding headerPos gives framesPos.
TEST(ReadSection, KeyFrameIndexWithOnePairDescribesFrameZero) {
    RawSection s;
    s.keyText = "0\r\n160\r\n";
    SectionPayload p = readOk(test::rawSingle(100, s));
    EXPECT_THAT(p.keyFrameLines, ElementsAre("0", "160"));
    auto keys = p.keyFrames();
    ASSERT_TRUE(keys.ok()) << keys.error().message;
    ASSERT_EQ(keys->size(), 1u);
    EXPECT_EQ((*keys)[0].frame, 0);
    EXPECT_EQ((*keys)[0].offset, 160);
    EXPECT_EQ(p.headerPos + (*keys)[0].offset, p.framesPos());
}

// Entries are cut every eight lines, so the second begins at the ninth line, "7". The seventeenth
// line, "99", stays in clickLines but forms no entry. Fields are kept as text, so a line such as
// "x" inside an entry does not make reading fail.
TEST(ReadSection, ClickListEntriesOfEightLines) {
    RawSection s;
    s.clickText = "3\r\n10\r\n20\r\n2\r\n0\r\n0\r\n0\r\n0\r\n7\r\n-1\r\n5\r\n3\r\nx\r\ny\r\nz\r\nw\r\n99\r\n";
    SectionPayload p = readOk(test::rawSingle(100, s));
    EXPECT_EQ(p.clickLines.size(), 17u);
    auto entries = p.clickEntries();
    ASSERT_EQ(entries.size(), 2u);  // 17 / 8, rounded down
    EXPECT_EQ(entries[0].frameLine, "3");
    EXPECT_EQ(entries[0].xLine, "10");
    EXPECT_EQ(entries[0].yLine, "20");
    EXPECT_EQ(entries[0].kindLine, "2");
    EXPECT_EQ(entries[1].frameLine, "7");
    EXPECT_EQ(entries[1].xLine, "-1");
    EXPECT_EQ(entries[1].kindLine, "3");
}

TEST(ReadSection, ListTextEndsAtItsFirstZeroByte) {
    RawSection s;
    // The explicit length 12 keeps the bytes behind the zero, and the literal is split so that the
    // 5 is not taken as part of an octal escape. The "5" line lies within the stored length but
    // must not show up among the lines.
    s.keyText = std::string("0\r\n160\r\n\0" "5\r\n", 12);
    SectionPayload p = readOk(test::rawSingle(100, s));
    EXPECT_THAT(p.keyFrameLines, ElementsAre("0", "160"));
}

TEST(ReadSection, KeyFramesFailOnALineThatIsNotANumber) {
    SectionPayload p;
    p.keyFrameLines = {"0", "160", "12", "abc", "99"};
    auto keys = p.keyFrames();
    ASSERT_FALSE(keys.ok());
    EXPECT_THAT(keys.error().message, HasSubstr("KeyFrameIndex line 4: \"abc\" is not a decimal number"));
}

// Lines are taken in pairs of frame and offset. Five lines give two pairs, and the unpaired "99"
// is dropped without an error.
TEST(ReadSection, KeyFramesRoundOddLinesDown) {
    SectionPayload p;
    p.keyFrameLines = {"0", "160", "12", "5000", "99"};
    auto keys = p.keyFrames();
    ASSERT_TRUE(keys.ok());
    ASSERT_EQ(keys->size(), 2u);
    EXPECT_EQ((*keys)[1].frame, 12);
    EXPECT_EQ((*keys)[1].offset, 5000);
}

// --- the caption ---

TEST(KeyFrameAtOrBefore, TheLastKeyFrameNotAfterTheFrame) {
    // The result is a position in this list, not a frame number: frame 39 lies between key frames
    // 11 and 40 and gives index 2. Frames 10 and 11 are neighbours, so an off-by-one in the search
    // would show at once.
    const std::vector<KeyFrame> kf = {{0, 160}, {10, 900}, {11, 1300}, {40, 5000}};
    struct Case {
        std::int32_t frame;
        std::int32_t index;
    } const cases[] = {
        {0, 0}, {9, 0}, {10, 1}, {11, 2}, {12, 2}, {39, 2}, {40, 3}, {1000000, 3},
        {-1, -1},  // before the first key frame
    };
    for (const auto& c : cases) EXPECT_EQ(keyFrameAtOrBefore(kf, c.frame), c.index) << c.frame;
    // An empty list and a frame ahead of the first key frame both give -1, so a caller must check
    // the sign before using the result as an index.
    EXPECT_EQ(keyFrameAtOrBefore({}, 5), -1);
    const std::vector<KeyFrame> late = {{5, 400}};
    EXPECT_EQ(keyFrameAtOrBefore(late, 4), -1);
    EXPECT_EQ(keyFrameAtOrBefore(late, 5), 0);
}

TEST(ReadSection, CaptionIsUnscrambledAndTakenUpToItsTerminator) {
    RawSection s;
    // The length 5 keeps "cd" behind the terminator. Both the raw and the decoded caption must
    // stop in front of the zero byte, which can only be recognised after unscrambling.
    s.header.caption = std::string("ab\0cd", 5);
    s.header.captionX = -3;
    s.header.captionY = 17;
    s.header.fontSize = 9;
    s.header.colour = 0x00C08040;
    Bytes file = test::rawSingle(100, s);
    SectionPayload p = readOk(file);
    const Caption& c = p.header.caption;
    EXPECT_EQ(c.rawText, bytesOf("ab"));
    EXPECT_EQ(c.text, "ab");
    EXPECT_EQ(c.x, -3);
    EXPECT_EQ(c.y, 17);
    EXPECT_EQ(c.fontSize, 9);
    EXPECT_EQ(c.colour, 0x00C08040u);
    EXPECT_EQ(c.fontName, "宋体");
    // And the stored bytes really are scrambled.
    EXPECT_NE(file[static_cast<std::size_t>(p.headerPos + 80)], 'a');
}

// The terminator in the first position means an empty caption, whatever bytes follow it in the
// field.
TEST(ReadSection, CaptionWhoseFirstByteIsZeroIsNoCaption) {
    RawSection s;
    s.header.caption = std::string("\0xyz", 4);
    SectionPayload p = readOk(test::rawSingle(100, s));
    EXPECT_TRUE(p.header.caption.rawText.empty());
    EXPECT_TRUE(p.header.caption.text.empty());
}

// The field holds 40 bytes, and a text that fills it has no terminator. The reader has to stop at
// the field's end and not run on into the next header field.
TEST(ReadSection, CaptionOfFortyNonZeroBytesIsTakenWhole) {
    RawSection s;
    s.header.caption = std::string(40, 'Q');
    SectionPayload p = readOk(test::rawSingle(100, s));
    EXPECT_EQ(p.header.caption.text, std::string(40, 'Q'));
}

// The file stores GBK. rawText and rawFontName keep those bytes unchanged, while text and fontName
// hold the UTF-8 form, so both have to be checked.
TEST(ReadSection, GbkCaptionAndFontName) {
    RawSection s;
    Bytes caption = utf8ToGbk("字幕 caption");
    s.header.caption.assign(caption.begin(), caption.end());
    Bytes font = utf8ToGbk("黑体");
    s.header.fontName.assign(font.begin(), font.end());
    SectionPayload p = readOk(test::rawSingle(100, s));
    EXPECT_EQ(p.header.caption.text, "字幕 caption");
    EXPECT_EQ(p.header.caption.rawText, caption);
    EXPECT_EQ(p.header.caption.fontName, "黑体");
    EXPECT_EQ(p.header.caption.rawFontName, font);
}

// Same rule as for the caption, with a field of 20 bytes: a full field needs no terminator.
TEST(ReadSection, FontNameOfTwentyNonZeroBytesIsTakenWhole) {
    RawSection s;
    s.header.fontName = std::string(20, 'F');
    SectionPayload p = readOk(test::rawSingle(100, s));
    EXPECT_EQ(p.header.caption.fontName, std::string(20, 'F'));
}

// The four positions stand for bold, italic, underline and strikeOut, in the order the test
// compares them.
struct StyleCase {
    std::array<std::uint8_t, 4> bytes;
    std::array<bool, 4> expected;
};

class CaptionStyle : public ::testing::TestWithParam<StyleCase> {};

TEST_P(CaptionStyle, OnlyTheValueOneSetsAStyle) {
    RawSection s;
    s.header.style = GetParam().bytes;
    const Caption c = readOk(test::rawSingle(100, s)).header.caption;
    const auto& e = GetParam().expected;
    EXPECT_EQ(c.bold, e[0]);
    EXPECT_EQ(c.italic, e[1]);
    EXPECT_EQ(c.underline, e[2]);
    EXPECT_EQ(c.strikeOut, e[3]);
}

// The value 2 rules out a test for nonzero. 0xFF and 0x81 have their lowest bit set, so they rule
// out a test of that bit alone. Only a comparison with exactly 1 passes all four cases.
INSTANTIATE_TEST_SUITE_P(Cases, CaptionStyle,
                         ::testing::Values(StyleCase{{1, 1, 1, 1}, {true, true, true, true}},
                                           StyleCase{{0, 0, 0, 0}, {false, false, false, false}},
                                           StyleCase{{2, 2, 2, 2}, {false, false, false, false}},
                                           StyleCase{{0xFF, 1, 0x81, 1}, {false, true, false, true}}));

// XOR with zero leaves the key byte itself, so the array shows the key stream directly. The stream
// falls by captionStep per position and wraps modulo 256, which is why the expected value is
// masked to its low byte.
TEST(Unscramblecaption, KeyBytesFollowTheFormula) {
    std::array<std::uint8_t, 40> zeros{};
    unscramblecaption(zeros);  // zero XOR k(i) = k(i)
    const FormatKeys& k = FormatKeys::current();
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(zeros[i], static_cast<std::uint8_t>((k.captionKey0 - k.captionStep * i) & 0xFF)) << "i = " << i;
}

TEST(Unscramblecaption, IsItsOwnInverse) {
    std::array<std::uint8_t, 40> text{};
    // 37 is odd, so the 40 values are all different modulo 256 and a mix-up of positions cannot go
    // unnoticed.
    for (int i = 0; i < 40; ++i) text[i] = static_cast<std::uint8_t>(i * 37 + 5);
    auto copy = text;
    unscramblecaption(copy);
    // Makes sure the first pass changed something; a function that does nothing would also pass
    // the round trip below.
    EXPECT_NE(copy, text);
    unscramblecaption(copy);
    EXPECT_EQ(copy, text);
}

// --- DisplaySettings ---

TEST(ReadSection, DisplaySettingsFields) {
    RawSection s;
    s.soundCodec = 3;
    SectionPayload p = readOk(test::rawSingle(100, s));
    const DisplaySettings& d = p.settings;
    EXPECT_EQ(d.windowColour, 0x00112233u);
    EXPECT_EQ(d.maximized, 2u);
    EXPECT_EQ(d.positionGiven, 3u);
    EXPECT_EQ(d.left, 4);
    EXPECT_EQ(d.top, 5);
    EXPECT_EQ(d.bordered, 6u);
    EXPECT_EQ(d.loop, 7u);
    EXPECT_EQ(d.autoScale, 8u);
    EXPECT_EQ(d.exitAtEnd, 9u);
    EXPECT_EQ(d.showTime, 10u);
    EXPECT_EQ(d.fullScreen, 11u);
    EXPECT_EQ(d.menuAllowed, 12u);
    EXPECT_EQ(d.controlWindowAllowed, 13u);
    EXPECT_EQ(d.controlWindowAtStart, 14u);
    EXPECT_EQ(d.title(), "T");
    EXPECT_EQ(d.blockCodec, 2);
    EXPECT_EQ(d.soundCodec, 3);
    EXPECT_EQ(d.progressWindow, 1u);
    EXPECT_EQ(d.clickLookup, 1u);
    EXPECT_EQ(d.clickMarks, 1u);
}

// The title field takes 24 bytes from offset 56 of the 180-byte block. With all 24 filled, the
// title ends at the field's limit and needs no zero byte inside it.
TEST(DisplaySettings, TitleOf24BytesWithoutTerminator) {
    std::array<std::uint8_t, 180> raw{};
    std::memset(raw.data() + 56, 'x', 24);
    EXPECT_EQ(DisplaySettings::parse(raw).title(), std::string(24, 'x'));
}

// --- splitting and numbers ---

struct SplitCase {
    std::string text;
    std::vector<std::string> lines;
};

class SplitLines : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitLines, AtCrLfAndCrLf) {
    const std::string& t = GetParam().text;
    // The span is built from the string's size, so zero bytes inside a case reach splitLines
    // instead of cutting the input short here.
    auto bytes = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(t.data()), t.size());
    EXPECT_EQ(splitLines(bytes), GetParam().lines);
}

// CR LF counts as one break, but LF CR as two: "a\n\r" gives "a" and an empty line. A break at the
// very end adds no further line, so "a\r\n" alone would give one line, while text without a final
// break still counts as a line. A zero byte ends the input, and spaces are kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitLines,
    ::testing::Values(SplitCase{"", {}}, SplitCase{"a", {"a"}}, SplitCase{"a\r\nb\r\n", {"a", "b"}},
                      SplitCase{"a\r\nb", {"a", "b"}}, SplitCase{"a\rb\nc", {"a", "b", "c"}},
                      SplitCase{"a\n\nb", {"a", "", "b"}}, SplitCase{"a\r\n\r\n", {"a", ""}},
                      SplitCase{"\r\n", {""}}, SplitCase{"a\n\r", {"a", ""}}, SplitCase{"a\r\r\n", {"a", ""}},
                      SplitCase{std::string("1\r\n2\0" "3\r\n", 7), {"1", "2"}},
                      SplitCase{std::string("\0" "1\r\n", 4), {}}, SplitCase{" 1 \r\n", {" 1 "}}));

struct DecimalCase {
    std::string text;
    bool ok;
    std::int32_t value;
};

class ParseDecimal : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(ParseDecimal, SignDigitsAnd32BitRange) {
    // A starting value that no case expects, so a successful parse that forgets to store its
    // result is caught. After a failed parse the test makes no demand on v.
    std::int32_t v = -12345;
    EXPECT_EQ(parseDecimal(GetParam().text, v), GetParam().ok) << '"' << GetParam().text << '"';
    if (GetParam().ok) {
        EXPECT_EQ(v, GetParam().value);
    }
}

// The whole string must be an optional sign and digits: blanks, a lone sign and trailing letters
// are refused. Leading zeros do not mean octal, so "007" is 7. The limits are tested on both
// sides, 2147483647 passing and 2147483648 failing, so an overflow is an error and does not wrap.
INSTANTIATE_TEST_SUITE_P(Cases, ParseDecimal,
                         ::testing::Values(DecimalCase{"0", true, 0}, DecimalCase{"160", true, 160},
                                           DecimalCase{"-5", true, -5}, DecimalCase{"+7", true, 7},
                                           DecimalCase{"007", true, 7}, DecimalCase{"2147483647", true, INT32_MAX},
                                           DecimalCase{"-2147483648", true, INT32_MIN},
                                           DecimalCase{"2147483648", false, 0}, DecimalCase{"-2147483649", false, 0},
                                           DecimalCase{"99999999999999999999", false, 0}, DecimalCase{"", false, 0},
                                           DecimalCase{"-", false, 0}, DecimalCase{"1a", false, 0},
                                           DecimalCase{" 1", false, 0}, DecimalCase{"1 ", false, 0},
                                           DecimalCase{"0x10", false, 0}));

// --- malformed sections ---

Bytes plainSingle() { return test::rawSingle(512, RawSection{}); }

TEST(ReadSectionErrors, NegativeKeyFrameIndexLength) {
    Bytes file = plainSingle();
    // The KeyFrameIndex length is the word 228 bytes before the section's end, and in a single
    // recording that is also the end of the file.
    putI32(file, static_cast<std::int64_t>(file.size()) - 228, -1);
    EXPECT_THAT(readError(file), HasSubstr("KeyFrameIndex length -1 is negative"));
}

TEST(ReadSectionErrors, KeyFrameIndexRunningPastTheSectionStart) {
    Bytes file = plainSingle();
    putI32(file, static_cast<std::int64_t>(file.size()) - 228, 9000);
    EXPECT_THAT(readError(file), HasSubstr("KeyFrameIndex length 9000 runs past the section start"));
}

TEST(ReadSectionErrors, NegativeClickListLength) {
    Bytes file = plainSingle();
    // 232 is the 228 bytes behind the key text plus the ClickList length word itself, and 8 is the
    // size of the fixture's key text. INT32_MIN is the hardest negative length, since its negation
    // does not fit in 32 bits.
    putI32(file, static_cast<std::int64_t>(file.size()) - 232 - 8, INT32_MIN);
    EXPECT_THAT(readError(file), HasSubstr("ClickList length -2147483648 is negative"));
}

TEST(ReadSectionErrors, ClickListRunningPastTheSectionStart) {
    Bytes file = plainSingle();
    // The length word is at 676 in this file, so 400 bytes of text would begin at 276, well ahead
    // of the section start at 512.
    putI32(file, static_cast<std::int64_t>(file.size()) - 232 - 8, 400);
    EXPECT_THAT(readError(file), HasSubstr("ClickList length 400 runs past the section start"));
}

TEST(ReadSectionErrors, ClickListMayNotCoverTheSoundEndWord) {
    Bytes file = plainSingle();
    const SectionRange range = singleRange(file);
    const std::int64_t clickWord = range.end - 232 - 8;
    // Exactly up to start + 4 is allowed as far as the lists go (the header then has no room).
    putI32(file, clickWord, static_cast<std::int32_t>(clickWord - (range.start + 4)));
    EXPECT_THAT(readError(file), HasSubstr("does not lie inside the picture part"));
    // One byte more puts the text's beginning at start + 3, on the last byte of the sound-end
    // word. With the word at 676 and start 512 the lengths are 160 and 161, and the error changes
    // from the header check to the ClickList check.
    putI32(file, clickWord, static_cast<std::int32_t>(clickWord - (range.start + 3)));
    EXPECT_THAT(readError(file), HasSubstr("ClickList length"));
}

class HeaderOutside : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(HeaderOutside, SoundEndWordPointingOutsideThePicturePart) {
    // D = 512; the section's lists start 164 bytes after start + 4.
    Bytes file = plainSingle();
    putI32(file, 512, GetParam());
    EXPECT_THAT(readError(file), HasSubstr("does not lie inside the picture part 516.."));
}

// 515 and 517 are the direct neighbours of the one valid position, 516: the first overlaps the
// sound-end word, the second would end the header at 677, one byte into the lists. The extreme
// values test the offset arithmetic. Zero is left out because it means no sound and is accepted.
INSTANTIATE_TEST_SUITE_P(Cases, HeaderOutside, ::testing::Values(1, 515, 517, 100000, -7, INT32_MIN, INT32_MAX));

TEST(ReadSectionErrors, SoundEndWordMovedByOneInsideIsStillAccepted) {
    // The header may lie anywhere in [start + 4, listsStart - 160]; here the lists start exactly
    // 160 bytes after it, so 516 is the only place.
    Bytes file = plainSingle();
    // 516 is also where the header is found when the word is 0, so both forms lead to the same
    // position here.
    putI32(file, 512, 516);
    SectionPayload p = readOk(file);
    EXPECT_EQ(p.headerPos, 516);
}

struct HeaderCase {
    // Becomes part of the gtest name through the naming lambda, so it must be unique in the list
    // and consist of letters, digits or underscores.
    const char* name;
    std::int32_t width, height, count, period;
    // Only a fragment of the message is needed, since it is matched with HasSubstr.
    const char* error;  // nullptr: accepted
};

class HeaderChecks : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderChecks, FrameParameters) {
    const HeaderCase& c = GetParam();
    RawSection s;
    s.header.width = c.width;
    s.header.height = c.height;
    s.header.frameCount = c.count;
    s.header.framePeriod = c.period;
    Bytes file = test::rawSingle(64, s);
    if (c.error) {
        EXPECT_THAT(readError(file), HasSubstr(c.error));
    } else {
        EXPECT_EQ(readOk(file).header.frameWidth, c.width);
    }
}

// The limit of 16384 holds for each side on its own: 16385 x 1 is refused although its area is
// tiny, and 16384 x 16384 is accepted. 60000 x 60000 is 3,600,000,000 and would overflow a signed
// 32-bit product.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderChecks,
    ::testing::Values(HeaderCase{"Huge", 60000, 60000, 1, 1, "frame size 60000 x 60000 exceeds 16384 x 16384"},
                      HeaderCase{"WidePlusOne", 16385, 1, 1, 1, "frame size 16385 x 1 exceeds 16384 x 16384"},
                      HeaderCase{"TallPlusOne", 1, 16385, 1, 1, "exceeds 16384 x 16384"},
                      HeaderCase{"Largest", 16384, 16384, 1, 1, nullptr},
                      HeaderCase{"Smallest", 1, 1, 1, 1, nullptr},
                      HeaderCase{"ZeroWidth", 0, 10, 1, 1, "frame size 0 x 10 is not positive"},
                      HeaderCase{"NegativeHeight", 10, -2, 1, 1, "frame size 10 x -2 is not positive"},
                      HeaderCase{"ZeroFrames", 10, 10, 0, 1, "frame count 0 is not positive"},
                      HeaderCase{"NegativeFrames", 10, 10, -3, 1, "frame count -3 is not positive"},
                      HeaderCase{"ZeroPeriod", 10, 10, 1, 0, "frame period 0 ms is not positive"},
                      HeaderCase{"NegativePeriod", 10, 10, 1, INT32_MIN, "frame period -2147483648 ms"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadSectionErrors, RangeOutsideTheFile) {
    Bytes file = plainSingle();
    const auto E = static_cast<std::int64_t>(file.size());
    EXPECT_THAT(readError(file, SectionRange{512, E + 1}), HasSubstr("does not lie inside the file"));
    EXPECT_THAT(readError(file, SectionRange{-1, E}), HasSubstr("does not lie inside the file"));
    // This range lies inside the file, but its 100 bytes cannot even hold the 228 bytes that
    // follow the key text in a section.
    EXPECT_THAT(readError(file, SectionRange{E - 100, E}), HasSubstr("too small"));
}

// --- sections made by the writer ---

authoring::SectionSpec writerSpec() {
    authoring::SectionSpec s;
    s.settings = authoring::defaultSettings("录屏 demo");
    s.settings.loop = 1;
    s.frameWidth = 800;
    s.frameHeight = 600;
    s.frameCount = 3;
    s.framePeriod = 125;
    s.cursorFlag = 1;
    s.caption.text = "字幕 caption";
    s.caption.x = 12;
    s.caption.y = -7;
    s.caption.fontSize = 14;
    s.caption.fontName = "黑体";
    s.caption.colour = 0x00336699;
    s.caption.bold = 1;
    // A value other than 1 on purpose: it is written as 2 and has to read back as not italic.
    s.caption.italic = 2;
    s.caption.strikeOut = 1;
    // Filler instead of real frame records, as reading the section does not decode them. Their 300
    // bytes run from header offset 160 to 460, so the second key frame's offset of 310 falls
    // inside.
    s.frameRecords = Bytes(300, 0xEE);
    s.keyFrameIndexText = authoring::keyFrameText({{0, 160}, {2, 310}});
    s.clickListText = authoring::clickText({{1, 100, 200, 2}, {2, 300, 40, 3}});
    return s;
}

// Compares what was read with what was written. Styles are reduced to "equals 1" first, because
// the spec holds numbers and the payload holds booleans. The last check shows that the records
// fill the space between header and lists exactly, with or without sound.
void expectMatches(const SectionPayload& p, const authoring::SectionSpec& s) {
    EXPECT_EQ(p.header.frameWidth, s.frameWidth);
    EXPECT_EQ(p.header.frameHeight, s.frameHeight);
    EXPECT_EQ(p.header.frameCount, s.frameCount);
    EXPECT_EQ(p.header.framePeriod, s.framePeriod);
    EXPECT_EQ(p.header.cursorFlag, s.cursorFlag);
    EXPECT_EQ(p.header.caption.text, s.caption.text);
    EXPECT_EQ(p.header.caption.x, s.caption.x);
    EXPECT_EQ(p.header.caption.y, s.caption.y);
    EXPECT_EQ(p.header.caption.fontSize, s.caption.fontSize);
    EXPECT_EQ(p.header.caption.fontName, s.caption.fontName);
    EXPECT_EQ(p.header.caption.colour, s.caption.colour);
    EXPECT_EQ(p.header.caption.bold, s.caption.bold == 1);
    EXPECT_EQ(p.header.caption.italic, s.caption.italic == 1);
    EXPECT_EQ(p.header.caption.underline, s.caption.underline == 1);
    EXPECT_EQ(p.header.caption.strikeOut, s.caption.strikeOut == 1);
    EXPECT_EQ(p.settings.title(), s.settings.title());
    EXPECT_EQ(p.settings.loop, s.settings.loop);
    EXPECT_EQ(p.settings.blockCodec, s.settings.blockCodec);
    EXPECT_EQ(p.listsStart, p.framesPos() + static_cast<std::int64_t>(s.frameRecords.size()));
}

// Without sound the header follows the 3000-byte program image and the 4-byte word, at 3004. The
// two lists are written as text and come back through keyFrames as numbers and through
// clickEntries as strings.
TEST(ReadSectionWriter, SingleRecording) {
    authoring::SectionSpec sectionSpec = writerSpec();
    Bytes file = authoring::writeSingle(authoring::fakeProgramImage(3000), sectionSpec);
    SectionPayload p = readOk(file);
    expectMatches(p, sectionSpec);
    EXPECT_EQ(p.headerPos, 3004);
    auto keys = p.keyFrames();
    ASSERT_TRUE(keys.ok());
    ASSERT_EQ(keys->size(), 2u);
    EXPECT_EQ((*keys)[1].frame, 2);
    EXPECT_EQ((*keys)[1].offset, 310);
    auto clicks = p.clickEntries();
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(clicks[1].frameLine, "2");
    EXPECT_EQ(clicks[1].xLine, "300");
    EXPECT_EQ(clicks[1].yLine, "40");
    EXPECT_EQ(clicks[1].kindLine, "3");
}

TEST(ReadSectionWriter, CaptionOfExactly40Bytes) {
    authoring::SectionSpec sectionSpec = writerSpec();
    sectionSpec.caption.text = std::string(40, 'c');
    SectionPayload p = readOk(authoring::writeSingle(authoring::fakeProgramImage(), sectionSpec));
    EXPECT_EQ(p.header.caption.text, std::string(40, 'c'));
}

TEST(ReadSectionWriter, MovedSectionsWithSound) {
    std::vector<authoring::NamedSection> sections(3);
    for (int i = 0; i < 3; ++i) {
        sections[i].name = "节" + std::to_string(i);
        sections[i].section = writerSpec();
        // A different width and WAV size per section exposes a reader that takes its header from
        // the wrong section.
        sections[i].section.frameWidth = 100 + i;
        authoring::SoundSpec sound;
        sound.wav = Bytes(1000 + 100 * i, static_cast<std::uint8_t>(i));
        sound.codec = 1;
        sections[i].section.sound = sound;
    }
    sections[1].writtenDataOffset = 4096;  // copied out of a single-recording file
    // A data offset far below the section's real start. The WAV has 1200 bytes, so the word is 1 +
    // 4 + 4 + 1200 = 1209, and the header still comes out at start + 1208.
    sections[2].writtenDataOffset = 1;
    Bytes file = authoring::writeMulti(authoring::fakeProgramImage(1500), sections);
    auto info = readContainer(MemorySource::borrow(file));
    ASSERT_TRUE(info.ok()) << info.error().message;
    for (int i = 0; i < 3; ++i) {
        // Failures inside expectMatches report that helper's lines, so the trace is needed to tell
        // which section was being compared.
        SCOPED_TRACE(i);
        const SectionRange range = info->sections[i].range;
        SectionPayload p = readOk(file, range);
        expectMatches(p, sections[i].section);
        EXPECT_TRUE(p.hasSound());
        // The header follows the 4-byte length and the WAV.
        EXPECT_EQ(p.headerPos, range.start + 4 + 4 + 1000 + 100 * i);
        EXPECT_EQ(p.headerPos, recordingToFileOffset(range.start, p.soundEndWord, p.trailer.dataOffset));
    }
}

}  // namespace
}  // namespace sr
