// Files made by the writer, read back through the container readers: every sound codec, every
// access mode, single and multi-section files, moved sections included.

#include <gtest/gtest.h>

#include <tuple>

#include "authoring/writer.h"
#include "authoring/writer_fixture.h"
#include "container/container.h"
#include "container/password.h"
#include "container/section.h"
#include "container/sound.h"
#include "container/text_encoding.h"

namespace sr::authoring {
namespace {

using test::sampleSection;
using test::sineWav;

// Writes complete files into memory with writeSingle or writeMulti and reads them back:
// readContainer yields the access mode and section ranges, readSection the payload of one range,
// and extractsound its WAV. expectSection compares a payload with the SectionSpec it was written
// from. The parameterised tests run for each pairing of sound codec and access case, where an
// access case holds the two words given to the writer and the mode and number the reader must
// report. The plain tests at the end cover the password digest and sound that does not compress.
struct Access {
    const char* name;
    std::uint32_t scrambleNumber;
    std::uint32_t passwordDigest;
    AccessMode mode;
    std::uint32_t number;
};

// Computed at start-up and used by kAccesses, so it has to stay above that table: globals in one
// source file are initialised in the order they are defined.
const std::uint32_t kDigest = digestOfPassword("密码abc");

// A non-zero scramble number decides the mode even when a password digest is also present, and the
// reported number is the word that decided. 0xFFFFFFFF also shows that the full unsigned range
// survives.
const Access kAccesses[] = {
    {"open", 0, 0, AccessMode::Open, 0},
    {"scrambled", 123456, 0, AccessMode::Scrambled, 123456},
    {"password", 0, kDigest, AccessMode::Password, kDigest},
    {"bothWordsScrambleWins", 0xFFFFFFFF, kDigest, AccessMode::Scrambled, 0xFFFFFFFF},
};

Bytes extract(const ByteSource& file, const SectionPayload& payload) {
    Bytes wav;
    // The sound arrives in parts, which are joined in order. Returning an empty Result reports
    // success, so extraction goes on.
    auto ok = extractsound(file, payload, [&](std::span<const std::uint8_t> part) -> Result<void> {
        wav.insert(wav.end(), part.begin(), part.end());
        return {};
    });
    EXPECT_TRUE(ok) << ok.error().message;
    return wav;
}

// Reads one section and compares everything the writer was given.
void expectSection(const ByteSource& file, SectionRange range, const SectionSpec& sectionSpec, std::int32_t soundCodec) {
    auto payload = readSection(file, range);
    // A failed ASSERT leaves only this function, and the calling test carries on with its next
    // statement.
    ASSERT_TRUE(payload) << payload.error().message;
    const SectionPayload& p = *payload;
    EXPECT_EQ(p.header.frameWidth, sectionSpec.frameWidth);
    EXPECT_EQ(p.header.frameHeight, sectionSpec.frameHeight);
    EXPECT_EQ(p.header.frameCount, sectionSpec.frameCount);
    EXPECT_EQ(p.header.framePeriod, sectionSpec.framePeriod);
    EXPECT_EQ(p.header.cursorFlag, sectionSpec.cursorFlag);

    const Caption& c = p.header.caption;
    EXPECT_EQ(c.text, sectionSpec.caption.text);
    EXPECT_EQ(c.fontName, sectionSpec.caption.fontName);
    EXPECT_EQ(c.x, sectionSpec.caption.x);
    EXPECT_EQ(c.y, sectionSpec.caption.y);
    EXPECT_EQ(c.fontSize, sectionSpec.caption.fontSize);
    EXPECT_EQ(c.colour, sectionSpec.caption.colour);
    // The spec holds numbers and the reader gives booleans, with only 1 counting as set.
    // sampleSection writes italic as 2, which must read back as false.
    EXPECT_EQ(c.bold, sectionSpec.caption.bold == 1);
    EXPECT_EQ(c.italic, sectionSpec.caption.italic == 1);
    EXPECT_EQ(c.underline, sectionSpec.caption.underline == 1);
    EXPECT_EQ(c.strikeOut, sectionSpec.caption.strikeOut == 1);

    EXPECT_EQ(p.settings.title(), sectionSpec.settings.title());
    EXPECT_EQ(p.settings.blockCodec, sectionSpec.settings.blockCodec);
    // Passed in by the caller, because the codec comes from the SoundSpec when there is sound and
    // from the settings when there is none.
    EXPECT_EQ(p.settings.soundCodec, soundCodec);
    EXPECT_EQ(p.settings.clickLookup, sectionSpec.settings.clickLookup);

    auto keyFrames = p.keyFrames();
    ASSERT_TRUE(keyFrames) << keyFrames.error().message;
    // The key frame and click values are those fixed in sampleSection, so this function suits only
    // sections built by it.
    ASSERT_EQ(keyFrames->size(), 1u);
    EXPECT_EQ((*keyFrames)[0].frame, 0);
    EXPECT_EQ((*keyFrames)[0].offset, 160);
    const auto clicks = p.clickEntries();
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(clicks[1].frameLine, "2");
    EXPECT_EQ(clicks[1].xLine, "300");
    EXPECT_EQ(clicks[1].yLine, "40");
    EXPECT_EQ(clicks[1].kindLine, "3");

    // Only as many bytes as were written are compared. The block data in them is a placeholder
    // text that no block codec could be asked to decode.
    auto frames = file.readBytes(p.framesPos(), static_cast<std::int64_t>(sectionSpec.frameRecords.size()));
    ASSERT_TRUE(frames);
    EXPECT_EQ(*frames, sectionSpec.frameRecords);

    ASSERT_EQ(p.hasSound(), sectionSpec.sound.has_value());
    if (sectionSpec.sound) {
        EXPECT_EQ(extract(file, p), sectionSpec.sound->wav);
    }
}

class RoundTrip : public ::testing::TestWithParam<std::tuple<std::int32_t, Access>> {};

TEST_P(RoundTrip, SingleRecording) {
    const auto& [codec, access] = GetParam();
    // The WAV is 44 header bytes plus 7000 two-byte samples, 14044 in all. For codec 2 the last
    // value is the piece size, so 4000 makes four pieces.
    const SectionSpec sectionSpec = sampleSection(SoundSpec{sineWav(7000), codec, 4000});
    const Bytes bytes = writeSingle(fakeProgramImage(5000), sectionSpec, access.scrambleNumber, access.passwordDigest);
    const MemorySource file(bytes);

    auto info = readContainer(file);
    ASSERT_TRUE(info) << info.error().message;
    EXPECT_FALSE(info->multiSection);
    EXPECT_EQ(info->accessMode, access.mode);
    EXPECT_EQ(info->accessNumber, access.number);
    ASSERT_EQ(info->sections.size(), 1u);
    // The section begins right behind the 5000-byte program image and reaches to the end of the
    // file.
    EXPECT_EQ(info->sections[0].range.start, 5000);
    EXPECT_EQ(info->sections[0].range.end, static_cast<std::int64_t>(bytes.size()));
    expectSection(file, info->sections[0].range, sectionSpec, codec);
}

TEST_P(RoundTrip, MultiSectionWithMovedSection) {
    const auto& [codec, access] = GetParam();
    std::vector<NamedSection> sections(3);
    sections[0].name = "第一节 intro";
    sections[0].section = sampleSection(SoundSpec{sineWav(3000), codec, 2500});
    // The sections' own access words are contradictory on purpose: only the directory's count.
    sections[0].section.scrambleNumber = 999;
    sections[1].name = "无声";
    sections[1].section = sampleSection(std::nullopt);
    // With no sound to set the codec, this value must come back unchanged, which is why section 1
    // is expected to have codec 1 below.
    sections[1].section.settings.soundCodec = 1;
    sections[1].section.passwordDigest = 5;
    sections[2].name = "moved";
    sections[2].section = sampleSection(SoundSpec{sineWav(1200), codec});
    // The other sections are 640 wide, so reading one of them in place of the moved section would
    // be noticed.
    sections[2].section.frameWidth = 320;
    // Puts a false data offset into the file for this section. The reader must still find the real
    // position, which the full comparison below and the check against 777 confirm.
    sections[2].writtenDataOffset = 777;
    const Bytes bytes = writeMulti(fakeProgramImage(3000), sections, access.scrambleNumber, access.passwordDigest);
    const MemorySource file(bytes);

    auto info = readContainer(file);
    ASSERT_TRUE(info) << info.error().message;
    EXPECT_TRUE(info->multiSection);
    EXPECT_EQ(info->sectionCount, 3);
    EXPECT_EQ(info->accessMode, access.mode);
    EXPECT_EQ(info->accessNumber, access.number);
    ASSERT_EQ(info->sections.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE("section " + std::to_string(i));
        EXPECT_EQ(info->sections[i].name, sections[i].name);
        expectSection(file, info->sections[i].range, sections[i].section, i == 1 ? 1 : codec);
    }
    EXPECT_EQ(info->sections[0].range.start, 3000);
    EXPECT_NE(info->sections[2].range.start, 777);
}

// Four codecs times four access cases run each parameterised test 16 times. Codecs 3 and 0 both
// select Huffman coding, but the settings must return the number that was given.
INSTANTIATE_TEST_SUITE_P(CodecsAndAccess, RoundTrip,
                         ::testing::Combine(::testing::Values(1, 2, 3, 0), ::testing::ValuesIn(kAccesses)),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores here and
                             // needs each name to be unique, as in codec1_open.
                             return "codec" + std::to_string(std::get<0>(info.param)) + "_" +
                                    std::get<1>(info.param).name;
                         });

// The digest is taken over GBK bytes, not over the UTF-8 of the source: the two Chinese characters
// take two bytes each in GBK and three in UTF-8, so the text is 7 bytes instead of 9.
TEST(RoundTrip, PasswordDigestMatchesThePlayersForTheGbkText) {
    const Bytes gbk = utf8ToGbk("密码abc");
    EXPECT_EQ(digestOfPassword("密码abc"), passwordDigest(gbk));
    EXPECT_NE(digestOfPassword("密码abc"), digestOfPassword("密码abd"));
}

TEST(RoundTrip, IncompressibleSoundInZlibChunks) {
    // Noise has no WAV header, so the sound must pass through as plain bytes. The pieces are
    // 125000, 125000 and 10000 bytes. The two large ones exceed the chunk limit of 100000 even
    // when deflated and are halved, and the reader has to join the chunks again without a gap.
    SectionSpec sectionSpec = sampleSection(SoundSpec{test::noise(260000, 3), 2, 125000});
    const Bytes bytes = writeSingle(fakeProgramImage(), sectionSpec);
    const MemorySource file(bytes);
    auto info = readContainer(file);
    ASSERT_TRUE(info) << info.error().message;
    auto payload = readSection(file, info->sections[0].range);
    ASSERT_TRUE(payload) << payload.error().message;
    EXPECT_EQ(extract(file, *payload), sectionSpec.sound->wav);
}

}  // namespace
}  // namespace sr::authoring
