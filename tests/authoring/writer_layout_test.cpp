// The byte layout of the files the writer makes, checked at the offsets a reader relies on.

#include <gtest/gtest.h>

#include <array>

#include "authoring/writer.h"
#include "authoring/writer_fixture.h"
#include "container/format_keys.h"
#include "container/section.h"
#include "container/text_encoding.h"

namespace sr::authoring {
namespace {

using test::i32At;
using test::sampleSection;
using test::sineWav;
using test::textAt;

// Size of the fake program image, and so the offset where the first section's data begins. The
// tests expect it as D in a single file's trailer and as the start of the first entry in a section
// table.
constexpr std::int64_t kImage = 4096;

// Walks the file the way a reader has to: the trailer at a fixed distance from the end gives D,
// the word at D gives S, S leads to the header, and the two lists are found by stepping backwards
// from the display settings. A change of any block size moves the offsets of the blocks around it.
TEST(SingleFileLayout, TrailerSoundHeaderFramesAndListsStandWhereTheReaderLooks) {
    SectionSpec s = sampleSection(SoundSpec{sineWav(500), 1});
    const Bytes wav = s.sound->wav;
    const Bytes file = writeSingle(fakeProgramImage(kImage), s, 0x1234, 0xCAFEBABE);
    const auto E = static_cast<std::int64_t>(file.size());
    const std::int64_t D = kImage;

    // PlayerTrailer: the last 44 bytes.
    EXPECT_EQ(static_cast<std::uint32_t>(i32At(file, E - 44)), 0x1234u);
    EXPECT_EQ(static_cast<std::uint32_t>(i32At(file, E - 40)), 0xCAFEBABEu);
    // The 44 bytes add up as two words, 20 zero bytes, the word D and a 12-byte text: 4 + 4 + 20 +
    // 4 + 12.
    EXPECT_EQ(Bytes(file.end() - 36, file.end() - 16), Bytes(20, 0));
    EXPECT_EQ(i32At(file, E - 16), D);
    // The explicit length 12 keeps the three NULs in the expected string; built from the literal
    // alone it would stop after 9 characters.
    EXPECT_EQ(textAt(file, E - 12, 12), std::string("kavurowfe\0\0\0", 12));

    // Sound-end word, then the stored WAV, then the SectionHeader at P = S.
    const std::int32_t S = i32At(file, D);
    // S counts from the start of the file and steps over the sound-end word, the WAV's length word
    // and the WAV. sineWav(500) is 44 + 2 * 500 = 1044 bytes, so S = 4096 + 4 + 4 + 1044 = 5148.
    EXPECT_EQ(S, D + 4 + 4 + static_cast<std::int64_t>(wav.size()));
    EXPECT_EQ(i32At(file, D + 4), static_cast<std::int32_t>(wav.size()));
    EXPECT_EQ(Bytes(file.begin() + D + 8, file.begin() + S), wav);
    const std::int64_t P = S;
    EXPECT_EQ(i32At(file, P + 0), 0);
    EXPECT_EQ(i32At(file, P + 4), 640);
    EXPECT_EQ(i32At(file, P + 8), 480);
    EXPECT_EQ(i32At(file, P + 12), 3);
    EXPECT_EQ(i32At(file, P + 16), 0);
    EXPECT_EQ(i32At(file, P + 20), 125);
    EXPECT_EQ(Bytes(file.begin() + P + 24, file.begin() + P + 36), Bytes(12, 0));
    EXPECT_EQ(i32At(file, P + 36), 1);
    // These header checks stop at byte 80, where the caption block begins; bytes 80 to 159 have a
    // test of their own below.
    EXPECT_EQ(Bytes(file.begin() + P + 40, file.begin() + P + 80), Bytes(40, 0));
    EXPECT_EQ(Bytes(file.begin() + P + 160, file.begin() + P + 160 + static_cast<std::int64_t>(s.frameRecords.size())),
              s.frameRecords);

    // The lists, found from the end.
    const std::int32_t L1 = i32At(file, E - 228);
    // An ASSERT, because L1 goes into the offsets that follow; with a wrong length those reads
    // would land anywhere.
    ASSERT_EQ(L1, static_cast<std::int32_t>(s.keyFrameIndexText.size()));
    EXPECT_EQ(textAt(file, E - 228 - L1, L1), s.keyFrameIndexText);
    // A list's length word stands behind its text, so the walk goes backwards: 44 trailer + 180
    // settings + 4 for the first length word make 228, and 4 more for this one make 232, plus the
    // L1 bytes of text between them.
    const std::int32_t L2 = i32At(file, E - 232 - L1);
    ASSERT_EQ(L2, static_cast<std::int32_t>(s.clickListText.size()));
    EXPECT_EQ(textAt(file, E - 232 - L1 - L2, L2), s.clickListText);
    // Written back to back: the ClickList text follows the last frame record.
    EXPECT_EQ(E - 232 - L1 - L2, P + 160 + static_cast<std::int64_t>(s.frameRecords.size()));

    // The 180 bytes between E - 224 and the trailer. The comparison needs s.settings to hold sound
    // codec 1 already, since the writer takes that word from the SoundSpec.
    EXPECT_EQ(Bytes(file.begin() + E - 224, file.end() - 44), encodeDisplaySettings(s.settings));
}

// The 80 bytes of the caption block add up as 40 text, three words, 20 font name, one colour word
// and 4 style bytes: 40 + 12 + 20 + 4 + 4. The header bytes are first checked against the key
// formula and then against the reader's own unscramblecaption, so the two sides can't drift apart
// together unnoticed.
TEST(SingleFileLayout, CaptionBlockIsScrambledTextThenPositionFontColourAndRawStyleBytes) {
    SectionSpec s = sampleSection(std::nullopt);
    const Bytes header = encodeSectionHeader(s);
    ASSERT_EQ(header.size(), 160u);
    const std::int64_t C = 80;

    Bytes expected = utf8ToGbk(s.caption.text);
    expected.resize(40, 0);
    // Stored byte i = plain byte i XOR (k0 - step * i) mod 256, the terminator and fill included.
    const FormatKeys& keys = FormatKeys::current();
    for (int i = 0; i < 40; ++i) {
        // The cast does the mod 256, also where the difference goes below zero. In the fill the
        // plain byte is 0, so the stored byte there is the key byte itself.
        auto k = static_cast<std::uint8_t>(keys.captionKey0 - keys.captionStep * i);
        EXPECT_EQ(header[C + i], expected[i] ^ k) << "caption byte " << i;
    }
    std::array<std::uint8_t, 40> text;
    std::copy(header.begin() + C, header.begin() + C + 40, text.begin());
    unscramblecaption(text);
    EXPECT_EQ(Bytes(text.begin(), text.end()), expected);

    EXPECT_EQ(i32At(header, C + 40), 12);
    // A negative value shows that the position is stored as a signed word.
    EXPECT_EQ(i32At(header, C + 44), -7);
    EXPECT_EQ(i32At(header, C + 48), 14);
    Bytes font = utf8ToGbk("黑体");
    font.resize(20, 0);
    EXPECT_EQ(Bytes(header.begin() + C + 52, header.begin() + C + 72), font);
    EXPECT_EQ(static_cast<std::uint32_t>(i32At(header, C + 72)), 0x00336699u);
    EXPECT_EQ(header[C + 76], 1);
    // A 2 comes back as 2: style bytes are written as given and not reduced to 0 or 1.
    EXPECT_EQ(header[C + 77], 2);
    EXPECT_EQ(header[C + 78], 0);
    EXPECT_EQ(header[C + 79], 1);
}

// Zero in the sound-end word means no sound. There is no length word then and S can't lead to the
// header, so a reader has to take D + 4 as the header's place.
TEST(SingleFileLayout, SectionWithoutSoundHasWordZeroAndHeaderRightBehindIt) {
    const Bytes file = writeSingle(fakeProgramImage(kImage), sampleSection(std::nullopt));
    EXPECT_EQ(i32At(file, kImage), 0);
    EXPECT_EQ(i32At(file, kImage + 4 + 4), 640);  // frame width of the header at D + 4
}

// An empty list still has its length word. A writer that dropped it would break the backward walk
// from the end, which reads a length before it knows whether there is text.
TEST(SingleFileLayout, EmptyClickListLeavesFourZeroBytesBeforeTheKeyFrameIndex) {
    SectionSpec s = sampleSection(std::nullopt);
    s.clickListText.clear();
    s.keyFrameIndexText = "0\r\n160\r\n";
    SectionLayout layout;
    // The offsets in layout count from the start of the body, not from the data offset 100 passed
    // here, so they index body directly.
    const Bytes body = encodeSection(s, 100, layout);
    EXPECT_EQ(layout.keyFrameIndex, layout.clickList + 4);
    EXPECT_EQ(i32At(body, layout.clickList), 0);
    EXPECT_EQ(textAt(body, layout.keyFrameIndex, 8), "0\r\n160\r\n");
    // The text is 3 + 5 = 8 bytes long with its line ends, and the length word follows it.
    EXPECT_EQ(i32At(body, layout.keyFrameIndex + 8), 8);
    EXPECT_EQ(layout.settings, layout.size - 224);
    EXPECT_EQ(layout.trailer, layout.size - 44);
    EXPECT_EQ(static_cast<std::int64_t>(body.size()), layout.size);
}

// The fields get different values, so two fields written in each other's place fail the test.
// Flags such as maximized = 2 must come back unchanged, as they are stored as plain words.
TEST(DisplaySettingsLayout, EveryFieldAtItsOffset) {
    DisplaySettings d;
    d.windowColour = 0x00A1B2C3;
    d.maximized = 2;
    d.positionGiven = 3;
    d.left = -40;
    d.top = 50;
    d.bordered = 6;
    d.loop = 7;
    d.autoScale = 8;
    d.exitAtEnd = 9;
    d.showTime = 10;
    d.fullScreen = 11;
    d.menuAllowed = 12;
    d.controlWindowAllowed = 13;
    d.controlWindowAtStart = 14;
    setTitle(d, "标题");
    d.blockCodec = 15;
    d.soundCodec = 16;
    d.progressWindow = 17;
    d.clickLookup = 18;
    d.clickMarks = 19;
    d.reserved.fill(0xEE);
    const Bytes b = encodeDisplaySettings(d);
    ASSERT_EQ(b.size(), 180u);

    // Fourteen words fill bytes 0 to 55, the title takes 56 to 79, five more words go up to 99,
    // and the reserved bytes fill the rest up to 180.
    const std::pair<int, std::int32_t> words[] = {
        {0, 0x00A1B2C3}, {4, 2},   {8, 3},   {12, -40}, {16, 50},  {20, 6},   {24, 7},  {28, 8},
        {32, 9},         {36, 10}, {40, 11}, {44, 12},  {48, 13},  {52, 14},  {80, 15}, {84, 16},
        {88, 17},        {92, 18}, {96, 19},
    };
    for (auto [offset, value] : words) EXPECT_EQ(i32At(b, offset), value) << "offset " << offset;
    Bytes title = utf8ToGbk("标题");
    title.resize(24, 0);
    EXPECT_EQ(Bytes(b.begin() + 56, b.begin() + 80), title);
    EXPECT_EQ(Bytes(b.begin() + 100, b.end()), Bytes(80, 0xEE));
}

// The sound codec is kept in two places, in the SoundSpec and in the settings, and the SoundSpec
// wins. Codes such as 0 and -5 are written without complaint, so files with unknown codecs can be
// made.
TEST(DisplaySettingsLayout, SoundCodecComesFromTheSoundSpec) {
    for (std::int32_t codec : {1, 2, 3, 0, -5}) {
        SectionSpec s = sampleSection(SoundSpec{sineWav(100), codec});
        // A value that is not in the list above, so a writer that copied the settings word would
        // fail for each codec.
        s.settings.soundCodec = 99;
        SectionLayout layout;
        const Bytes body = encodeSection(s, 4096, layout);
        EXPECT_EQ(i32At(body, layout.settings + 84), codec);
    }
}

// Three sections, with and without sound and with a short and an overlong name, checked from the
// end of the file: the 68-byte directory trailer, before it 80 bytes per section, and before those
// the sections themselves.
TEST(MultiFileLayout, TableAndDirectoryTrailerAtTheEndSectionsBackToBack) {
    std::vector<NamedSection> sections(3);
    sections[0].name = "第一节";
    sections[0].section = sampleSection(SoundSpec{sineWav(300), 2});
    sections[1].name = "second";
    sections[1].section = sampleSection(std::nullopt);
    sections[1].section.scrambleNumber = 77;  // a section's own words are kept in its trailer
    sections[2].name = std::string(60, 'n');
    sections[2].section = sampleSection(SoundSpec{sineWav(200), 3});
    const Bytes file = writeMulti(fakeProgramImage(kImage), sections, 0, 0xABCDEF01);
    const auto E = static_cast<std::int64_t>(file.size());

    // Directory trailer.
    EXPECT_EQ(Bytes(file.end() - 68, file.end() - 56), Bytes(12, 0));
    // The number of sections; a reader needs it to find where the table begins.
    EXPECT_EQ(i32At(file, E - 56), 3);
    EXPECT_EQ(i32At(file, E - 52), 0);
    EXPECT_EQ(static_cast<std::uint32_t>(i32At(file, E - 48)), 0xABCDEF01u);
    EXPECT_EQ(Bytes(file.end() - 44, file.end() - 12), Bytes(32, 0));
    EXPECT_EQ(textAt(file, E - 12, 12), std::string("kavuroedj\0\0\0", 12));

    // Section table at E - 68 - 80N.
    const std::int64_t table = E - 68 - 80 * 3;
    // Carries the end of one section over as the start expected of the next, so a gap or an
    // overlap fails at the section where it occurs.
    std::int64_t expectedStart = kImage;
    for (int i = 0; i < 3; ++i) {
        const std::int64_t entry = table + 80 * i;
        const std::int32_t start = i32At(file, entry + 52);
        const std::int32_t end = i32At(file, entry + 56);
        EXPECT_EQ(start, expectedStart) << "section " << i;
        EXPECT_EQ(Bytes(file.begin() + entry + 60, file.begin() + entry + 80), Bytes(20, 0));
        // Every section ends with its own trailer, written against its real start.
        EXPECT_EQ(i32At(file, end - 16), start);
        EXPECT_EQ(textAt(file, end - 12, 9), "kavurowfe");
        expectedStart = end;
    }
    // The last section ends where the table begins; with 3 sections that is 68 + 240 = 308 bytes
    // before the end.
    EXPECT_EQ(expectedStart, table);
    // From the second entry's end word to the first word of that section's trailer, 44 bytes
    // before the end.
    EXPECT_EQ(i32At(file, i32At(file, table + 80 + 56) - 44), 77);

    Bytes name0 = utf8ToGbk("第一节");
    name0.resize(52, 0);
    EXPECT_EQ(Bytes(file.begin() + table, file.begin() + table + 52), name0);
    // A long name is cut to 51 bytes and terminated.
    EXPECT_EQ(textAt(file, table + 160, 52), std::string(51, 'n') + std::string(1, '\0'));
}

// A section may carry a data offset other than its real place in the file. The sound-end word and
// the D in its trailer are then both based on the written offset, so their difference still leads
// a reader to the header from the real start.
TEST(MultiFileLayout, MovedSectionKeepsItsDataOffsetAndSoundEndWord) {
    const std::int32_t writtenAt = 1000;
    std::vector<NamedSection> sections(2);
    sections[0].name = "a";
    sections[0].section = sampleSection(SoundSpec{sineWav(400), 1});
    sections[1].name = "moved";
    sections[1].section = sampleSection(SoundSpec{sineWav(250), 1});
    sections[1].writtenDataOffset = writtenAt;
    const Bytes file = writeMulti(fakeProgramImage(kImage), sections);
    const auto E = static_cast<std::int64_t>(file.size());

    const std::int64_t entry = E - 68 - 80 * 2 + 80;
    const std::int32_t start = i32At(file, entry + 52);
    const std::int32_t end = i32At(file, entry + 56);
    // Guards the test itself: if the section happened to start at 1000, the checks below could not
    // tell the written offset from the real one.
    ASSERT_NE(start, writtenAt);
    EXPECT_EQ(i32At(file, end - 16), writtenAt);  // D in its trailer

    const std::int64_t soundBlock = 4 + 2 * 250 + 44;  // L + WAV
    const std::int32_t S = i32At(file, start);
    // With 4 + 500 + 44 = 548 bytes of sound block, S = 1000 + 4 + 548 = 1552, and S - D = 552
    // holds wherever the section ends up.
    EXPECT_EQ(S, writtenAt + 4 + soundBlock);
    // The reader's P = start + S - D lands on the SectionHeader.
    const std::int64_t P = start + S - writtenAt;
    EXPECT_EQ(P, start + 4 + soundBlock);
    EXPECT_EQ(i32At(file, P + 4), 640);
    EXPECT_EQ(i32At(file, P + 20), 125);
}

TEST(TextFields, TitleFontAndNameAreCutAtCharacterBoundaries) {
    // 12 two-byte characters: 24 bytes; the title keeps 11 (22 bytes), not half of the 12th.
    DisplaySettings d = defaultSettings("一二三四五六七八九十百千");
    Bytes title = utf8ToGbk("一二三四五六七八九十百");
    title.resize(24, 0);
    EXPECT_EQ(Bytes(d.titleRaw.begin(), d.titleRaw.end()), title);

    // A one-byte character first shifts the boundary: "a" + 9 characters = 19 bytes, the font limit.
    SectionSpec s = sampleSection(std::nullopt);
    s.caption.fontName = "a一二三四五六七八九十";
    const Bytes header = encodeSectionHeader(s);
    Bytes font = utf8ToGbk("a一二三四五六七八九");
    ASSERT_EQ(font.size(), 19u);
    font.push_back(0);
    // The font name's field in the whole header: caption block at 80, plus 52. It is 20 bytes
    // long, and the last one is kept for the terminator.
    EXPECT_EQ(Bytes(header.begin() + 132, header.begin() + 152), font);

    // The limit counts GBK bytes: "ab" plus one two-byte character needs 4, so with 3 the
    // character is dropped whole.
    EXPECT_EQ(gbkText("ab一", 3), utf8ToGbk("ab"));
    EXPECT_EQ(gbkText("ab一", 4), utf8ToGbk("ab一"));
}

// Unlike the title and the font name, the caption may use its whole field, so a reader must stop
// at 40 bytes and not wait for a zero. One byte more is refused, not cut.
TEST(TextFields, CaptionOfExactlyFortyBytesHasNoTerminator) {
    SectionSpec s = sampleSection(std::nullopt);
    s.caption.text = "一二三四五六七八九十一二三四五六七八九十";  // 20 characters, 40 bytes
    const Bytes header = encodeSectionHeader(s);
    std::array<std::uint8_t, 40> text;
    std::copy(header.begin() + 80, header.begin() + 120, text.begin());
    unscramblecaption(text);
    EXPECT_EQ(Bytes(text.begin(), text.end()), utf8ToGbk(s.caption.text));
}

// Values are written one per line with CR LF. A click has eight lines, its four values and then
// four zeros; an empty list gives an empty text with no line end.
TEST(ListTexts, KeyFramePairsAndEightLineClicks) {
    EXPECT_EQ(keyFrameText({{0, 160}, {25, 90210}}), "0\r\n160\r\n25\r\n90210\r\n");
    EXPECT_EQ(keyFrameText({}), "");
    EXPECT_EQ(clickText({{4, 10, -3, 2}}), "4\r\n10\r\n-3\r\n2\r\n0\r\n0\r\n0\r\n0\r\n");
}

// Tests compare whole files and offsets, so the image has to be the same for the same size.
TEST(ProgramImage, BeginsWithMZAndIsTheSameEveryTime) {
    const Bytes a = fakeProgramImage(300);
    ASSERT_EQ(a.size(), 300u);
    EXPECT_EQ(a[0], 'M');
    EXPECT_EQ(a[1], 'Z');
    EXPECT_EQ(a, fakeProgramImage(300));
    EXPECT_NE(Bytes(a.begin() + 2, a.end()), Bytes(298, a[2]));  // not a constant fill
}

// Arguments the format can't hold throw and are not quietly adjusted. Where a limit is known
// exactly, the largest accepted value is tried beside the first refused one.
TEST(ImpossibleArguments, AreRefused) {
    const Bytes image = fakeProgramImage(64);
    auto withCaption = [](std::string text) {
        SectionSpec s = sampleSection(std::nullopt);
        s.caption.text = std::move(text);
        return s;
    };
    auto withChunkInput = [](std::int32_t chunkInput) {
        return sampleSection(SoundSpec{sineWav(10), 2, chunkInput});
    };
    std::vector<NamedSection> none;
    std::vector<NamedSection> tooMany(51);
    // Valid sections, so that their number, 51, is what gets refused.
    for (auto& n : tooMany) n.section = sampleSection(std::nullopt);
    std::vector<NamedSection> zeroWord(1);
    zeroWord[0].section = sampleSection(SoundSpec{Bytes(10), 1});
    zeroWord[0].writtenDataOffset = -(4 + 4 + 10);  // S = D + 4 + sound size would be 0

    EXPECT_THROW(writeSingle(image, withCaption(std::string(41, 'x'))), std::invalid_argument);
    // The limit is in GBK bytes, not characters: 20 two-byte characters and one letter make 41.
    EXPECT_THROW(writeSingle(image, withCaption("一二三四五六七八九十一二三四五六七八九十a")), std::invalid_argument);
    EXPECT_NO_THROW(writeSingle(image, withCaption(std::string(40, 'x'))));
    EXPECT_THROW(writeSingle(image, withChunkInput(0)), std::invalid_argument);
    EXPECT_THROW(writeSingle(image, withChunkInput(125001)), std::invalid_argument);
    EXPECT_NO_THROW(writeSingle(image, withChunkInput(125000)));
    EXPECT_THROW(writeMulti(image, none), std::invalid_argument);
    EXPECT_THROW(writeMulti(image, tooMany), std::invalid_argument);
    // A sound-end word of 0 would read as a section without sound, so the writer must not produce
    // it for one that has sound.
    EXPECT_THROW(writeMulti(image, zeroWord), std::invalid_argument);
    // One byte has no room for the two letters MZ.
    EXPECT_THROW(fakeProgramImage(1), std::invalid_argument);
}

}  // namespace
}  // namespace sr::authoring
