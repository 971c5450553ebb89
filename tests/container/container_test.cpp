// Trailers, section directory, section ranges and the access mode.

#include "container/container.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "authoring/writer.h"
#include "container/layout_fixture.h"
#include "container/password.h"
#include "container/text_encoding.h"

namespace sr {
namespace {

using ::testing::HasSubstr;
using test::getI32;
using test::putI32;
using test::RawMultiSection;
using test::RawSection;

Result<ContainerInfo> readBytes(const Bytes& file) { return readContainer(MemorySource::borrow(file)); }

// For files that must be readable. It uses EXPECT because gtest's ASSERT macros work only in
// functions returning void; after a failure the caller gets a default ContainerInfo.
ContainerInfo readOk(const Bytes& file) {
    auto r = readBytes(file);
    EXPECT_TRUE(r.ok()) << r.error().message;
    return r.ok() ? r.value() : ContainerInfo{};
}

// The counterpart for files that must be refused. If the file is read after all, the empty string
// returned also fails the caller's HasSubstr check.
std::string readError(const Bytes& file) {
    auto r = readBytes(file);
    EXPECT_FALSE(r.ok());
    return r.ok() ? std::string() : r.error().message;
}

// Three sections, hand-made, named 一, 二, 三 in GBK.
Bytes threeSections(std::uint32_t scramble = 0, std::uint32_t digest = 0) {
    std::vector<RawMultiSection> s(3);
    s[0].nameGbk = "\xD2\xBB";
    s[1].nameGbk = "\xB6\xFE";
    s[2].nameGbk = "\xC8\xFD";
    s[1].section.clickText = "1\r\n2\r\n3\r\n1\r\n0\r\n0\r\n0\r\n0\r\n";
    s[2].section.frames = Bytes(100, 0x5A);
    return test::rawMulti(3000, s, scramble, digest);
}

// The range of a single recording includes its trailers: it ends at the end of the file, not where
// the trailers begin.
TEST(ReadContainer, SingleRecordingRangeRunsFromDataOffsetToFileEnd) {
    Bytes file = test::rawSingle(1000, RawSection{});
    ContainerInfo info = readOk(file);
    EXPECT_FALSE(info.multiSection);
    EXPECT_EQ(info.sectionCount, 1);
    EXPECT_EQ(info.fileSize, static_cast<std::int64_t>(file.size()));
    ASSERT_EQ(info.sections.size(), 1u);
    EXPECT_EQ(info.sections[0].range.start, 1000);
    EXPECT_EQ(info.sections[0].range.end, static_cast<std::int64_t>(file.size()));
    EXPECT_TRUE(info.sections[0].name.empty());
    EXPECT_EQ(info.accessMode, AccessMode::Open);
    EXPECT_EQ(info.accessNumber, 0u);
}

// Both kinds of trailer keep their magic 12 bytes before the end of the file, so position alone
// does not tell them apart; the text has to be compared.
TEST(ReadContainer, PlayerTrailerMagicAt56OfLast68IsNotTheDirectory) {
    Bytes file = test::rawSingle(500, RawSection{});
    const std::size_t last68 = file.size() - 68;
    // The PlayerTrailer's magic stands at E - 12, that is offset 56 of the last 68 bytes.
    ASSERT_EQ(std::memcmp(file.data() + last68 + 56, "kavurowfe\0\0\0", 12), 0);
    ContainerInfo info = readOk(file);
    EXPECT_FALSE(info.multiSection);
    EXPECT_EQ(info.sections[0].range.start, 500);
}

TEST(ReadContainer, PlayerTrailerMagicMayBeAnything) {
    Bytes file = test::rawSingle(700, RawSection{});
    // Replace the magic by other letters: only the data offset and the access words count.
    std::memcpy(file.data() + file.size() - 12, "xxxxxxxxx", 9);
    ContainerInfo info = readOk(file);
    EXPECT_FALSE(info.multiSection);
    EXPECT_EQ(info.sections[0].range.start, 700);
}

TEST(ReadContainer, DirectoryMagicWithoutItsZeroByteIsASingleRecording) {
    RawSection s;
    Bytes file = test::rawSingle(600, s);
    std::memcpy(file.data() + file.size() - 12, "kavuroedj", 9);
    // size - 3 is the tenth byte of the magic, since 12 - 9 = 3. With '!' there the nine matching
    // letters are not enough, and the file must still be read as a single recording.
    file[file.size() - 3] = '!';  // the byte after the nine letters is part of the test
    ContainerInfo info = readOk(file);
    EXPECT_FALSE(info.multiSection);
    EXPECT_EQ(info.sections[0].range.start, 600);
}

TEST(ReadContainer, DirectoryMagicWithItsZeroByteIsTakenAsADirectory) {
    Bytes file = test::rawSingle(600, RawSection{});
    // Copies nine letters only. The zero that already followed the old magic stays in place and
    // completes the directory magic.
    std::memcpy(file.data() + file.size() - 12, "kavuroedj", 9);
    // Now the last 68 bytes are read as a directory trailer: its section count is whatever stands
    // at E - 56, here a byte of the DisplaySettings' reserved area.
    EXPECT_THAT(readError(file), HasSubstr("section count"));
}

TEST(ReadContainer, ThreeSectionsAreReadFromTheTableAtEMinus308) {
    Bytes file = threeSections();
    const auto E = static_cast<std::int64_t>(file.size());
    // 308 is the 68-byte directory trailer plus three table entries of 80 bytes. Within an entry
    // the start of the range is at byte 52 and its end at byte 56.
    const std::int64_t table = E - 308;
    ASSERT_EQ(getI32(file, E - 68 + 12), 3);
    ContainerInfo info = readOk(file);
    EXPECT_TRUE(info.multiSection);
    EXPECT_EQ(info.sectionCount, 3);
    ASSERT_EQ(info.sections.size(), 3u);
    // Entry 0 describes section 1.
    EXPECT_EQ(info.sections[0].range.start, 3000);
    EXPECT_EQ(info.sections[0].range.start, getI32(file, table + 52));
    EXPECT_EQ(info.sections[0].range.end, getI32(file, table + 56));
    // The hand-made sections lie back to back, so one ends where the next starts and the last ends
    // where the table begins.
    EXPECT_EQ(info.sections[1].range.start, info.sections[0].range.end);
    EXPECT_EQ(info.sections[2].range.end, table);
    EXPECT_EQ(info.sections[0].name, "一");
    EXPECT_EQ(info.sections[1].name, "二");
    EXPECT_EQ(info.sections[2].name, "三");
    // rawName keeps the GBK bytes as stored, next to the name converted to UTF-8.
    EXPECT_EQ(info.sections[2].rawName, (std::vector<std::uint8_t>{0xC8, 0xFD}));
}

// The name field is 52 bytes long, with the range start right behind it. A name that fills the
// field has no terminating zero, and reading on would pull the range bytes into the name.
TEST(ReadContainer, SectionNameOf52BytesWithoutTerminatorIsTakenWhole) {
    std::vector<RawMultiSection> s(1);
    s[0].nameGbk = std::string(52, 'n');
    ContainerInfo info = readOk(test::rawMulti(100, s));
    EXPECT_EQ(info.sections[0].name, std::string(52, 'n'));
}

TEST(ReadContainer, InvalidGbkInANameBecomesReplacementCharacter) {
    std::vector<RawMultiSection> s(1);
    // The literal is split because b is a hex digit: written in one piece, \xFFb would be taken as
    // a single escape. 0xFF cannot begin a GBK character, so U+FFFD is expected in its place while
    // the letters around it survive.
    s[0].nameGbk = "a\xFF" "b";
    ContainerInfo info = readOk(test::rawMulti(100, s));
    EXPECT_EQ(info.sections[0].name, "a\xEF\xBF\xBD" "b");
}

// Shared by the single and the multi-section tests: the two words written into the trailer, then
// the mode and number expected from them. The number is whichever word decided the mode, or 0 when
// the file is open.
struct AccessCase {
    std::uint32_t scramble;
    std::uint32_t digest;
    AccessMode mode;
    std::uint32_t number;
};

class SingleAccess : public ::testing::TestWithParam<AccessCase> {};

TEST_P(SingleAccess, ChosenFromThePlayerTrailer) {
    const AccessCase& c = GetParam();
    RawSection s;
    s.scramble = c.scramble;
    s.digest = c.digest;
    ContainerInfo info = readOk(test::rawSingle(300, s));
    EXPECT_EQ(info.accessMode, c.mode);
    EXPECT_EQ(info.accessNumber, c.number);
}

INSTANTIATE_TEST_SUITE_P(Cases, SingleAccess,
                         ::testing::Values(AccessCase{0, 0, AccessMode::Open, 0},
                                           AccessCase{12345, 0, AccessMode::Scrambled, 12345},
                                           AccessCase{0, 0x80000001u, AccessMode::Password, 0x80000001u},
                                           // Both words set: the scramble number wins, no password asked.
                                           AccessCase{7, 9, AccessMode::Scrambled, 7}));

class MultiAccess : public ::testing::TestWithParam<AccessCase> {};

// One section carries a scramble number and the other a digest, so the case with two zero words in
// the directory comes out as Open only if both section trailers are ignored.
TEST_P(MultiAccess, ChosenFromTheDirectoryTrailerOnly) {
    const AccessCase& c = GetParam();
    // The sections' own trailers say otherwise; they take no part in the choice.
    std::vector<RawMultiSection> s(2);
    s[0].section.scramble = 99;
    s[1].section.digest = 77;
    ContainerInfo info = readOk(test::rawMulti(256, s, c.scramble, c.digest));
    EXPECT_EQ(info.accessMode, c.mode);
    EXPECT_EQ(info.accessNumber, c.number);
}

INSTANTIATE_TEST_SUITE_P(Cases, MultiAccess,
                         ::testing::Values(AccessCase{0, 0, AccessMode::Open, 0},
                                           AccessCase{5, 0, AccessMode::Scrambled, 5},
                                           AccessCase{0, 0xFFFFFFFFu, AccessMode::Password, 0xFFFFFFFFu},
                                           AccessCase{5, 6, AccessMode::Scrambled, 5}));

// --- malformed files ---

TEST(ReadContainerErrors, EmptyFile) { EXPECT_THAT(readError(Bytes{}), HasSubstr("smaller than a 44-byte")); }

// One byte short of the smallest size that can hold a trailer.
TEST(ReadContainerErrors, FileSmallerThanATrailer) {
    EXPECT_THAT(readError(Bytes(43, 0)), HasSubstr("file of 43 bytes is smaller than a 44-byte player trailer"));
}

TEST(ReadContainerErrors, DirectoryMagicInAFileSmallerThanADirectoryTrailer) {
    Bytes file(50, 0);
    // Ten bytes, so the terminating zero of the literal is copied and the magic is complete. The
    // 50 bytes would hold a player trailer, so the size must be checked again for the larger
    // directory trailer.
    std::memcpy(file.data() + 50 - 12, "kavuroedj", 10);
    EXPECT_THAT(readError(file), HasSubstr("smaller than a 68-byte directory trailer"));
}

class SectionCount : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(SectionCount, OutsideOneToFiftyIsRefused) {
    Bytes file = threeSections();
    // The section count stands 12 bytes into the 68-byte directory trailer. The table itself is
    // left as it was, so the count alone causes the refusal.
    putI32(file, static_cast<std::int64_t>(file.size()) - 68 + 12, GetParam());
    EXPECT_THAT(readError(file), HasSubstr("section count " + std::to_string(GetParam()) + " is not in 1..50"));
}

// 0 and 51 sit just outside the accepted limits; the negative values show that the count is
// treated as signed.
INSTANTIATE_TEST_SUITE_P(Cases, SectionCount, ::testing::Values(0, -1, 51, 1000, INT32_MIN));

TEST(ReadContainerErrors, TableThatDoesNotFitInTheFile) {
    // 50 entries need 4000 bytes before the directory trailer.
    Bytes file = test::filler(1000);
    // The file has only the 1000 filler bytes in front of the directory trailer, against 50 * 80 =
    // 4000 bytes of table.
    Bytes dir = test::rawDirectory(50, 0, 0);
    file.insert(file.end(), dir.begin(), dir.end());
    EXPECT_THAT(readError(file), HasSubstr("section table of 50 entries (4000 bytes) does not fit"));
}

// The upper limit itself is valid. Checking the name of the last entry shows that the table start
// was worked out from the count, here 50 * 80 bytes before the trailer.
TEST(ReadContainerErrors, FiftySectionsAreAccepted) {
    std::vector<RawMultiSection> s(50);
    for (int i = 0; i < 50; ++i) s[i].nameGbk = "s" + std::to_string(i + 1);
    ContainerInfo info = readOk(test::rawMulti(64, s));
    EXPECT_EQ(info.sectionCount, 50);
    EXPECT_EQ(info.sections[49].name, "s50");
}

struct RangeCase {
    // Becomes part of the gtest test name, so it may contain only letters and digits and must
    // differ from the others.
    const char* name;
    std::int32_t start;  // relative values filled in by the test
    std::int32_t end;
    const char* error;
};

class SectionRangeErrors : public ::testing::TestWithParam<RangeCase> {};

// Damages the entry with index 2, at 2 * 80 bytes into the table. Error messages count sections
// from 1, hence the "section 3" in the expected texts.
TEST_P(SectionRangeErrors, ThirdEntry) {
    const RangeCase& c = GetParam();
    Bytes file = threeSections();
    const std::int64_t entry = static_cast<std::int64_t>(file.size()) - 308 + 2 * 80;
    putI32(file, entry + 52, c.start);
    putI32(file, entry + 56, c.end);
    EXPECT_THAT(readError(file), HasSubstr(c.error));
}

// The cases cover the order of the two ends, both ends of the file and the minimum size:
// 3000..3231 holds 231 bytes, one fewer than required.
INSTANTIATE_TEST_SUITE_P(
    Cases, SectionRangeErrors,
    ::testing::Values(
        RangeCase{"Reversed", 100, 50, "section 3: range 100..50 does not lie inside the file"},
        RangeCase{"NegativeStart", -4, 400, "section 3: range -4..400 does not lie inside the file"},
        RangeCase{"PastTheEnd", 3000, 1000000, "section 3: range 3000..1000000 does not lie inside the file"},
        RangeCase{"TooSmall", 3000, 3231, "section 3: range 3000..3231 holds 231 bytes, fewer than the 232"},
        RangeCase{"Empty", 3000, 3000, "holds 0 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadContainerErrors, SectionOverlappingTheTable) {
    Bytes file = threeSections();
    const auto E = static_cast<std::int64_t>(file.size());
    const std::int64_t entry = E - 308 + 80;
    // Moves the end of section 2 a single byte into the table. The range still lies inside the
    // file, so only the comparison with the table can refuse it.
    putI32(file, entry + 56, static_cast<std::int32_t>(E - 308 + 1));
    EXPECT_THAT(readError(file), HasSubstr("section 2: range"));
    EXPECT_THAT(readError(file), HasSubstr("overlaps the section table at " + std::to_string(E - 308) + ".." +
                                           std::to_string(E)));
}

// 332 - 100 = 232, the smallest range allowed. The new range also lies ahead of where the sections
// were placed, which shows that the directory's numbers are taken as given and need not join up
// with the next section.
TEST(ReadContainerErrors, SectionOfExactly232BytesIsAccepted) {
    Bytes file = threeSections();
    const std::int64_t entry = static_cast<std::int64_t>(file.size()) - 308;
    putI32(file, entry + 52, 100);
    putI32(file, entry + 56, 332);
    ContainerInfo info = readOk(file);
    EXPECT_EQ(info.sections[0].range.start, 100);
    EXPECT_EQ(info.sections[0].range.end, 332);
}

class SingleDataOffset : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(SingleDataOffset, OutsideTheFile) {
    Bytes file = test::rawSingle(400, RawSection{});
    const auto E = static_cast<std::int32_t>(file.size());
    // The file size is not known when the parameters are listed, so 0 stands in for it. An offset
    // equal to the size is outside the file, because no byte starts there.
    const std::int32_t d = GetParam() == 0 ? E : GetParam();
    // The data offset is the 32-bit number 28 bytes into the 44-byte player trailer at the end of
    // the file.
    putI32(file, E - 44 + 28, d);
    EXPECT_THAT(readError(file),
                HasSubstr("data offset " + std::to_string(d) + " lies outside the file (size " + std::to_string(E) + ")"));
}

INSTANTIATE_TEST_SUITE_P(Cases, SingleDataOffset, ::testing::Values(-1, INT32_MIN, 0 /* = E */, INT32_MAX));

TEST(ReadContainerErrors, SingleDataOffsetLeavingLessThan232Bytes) {
    Bytes file = test::rawSingle(400, RawSection{});
    const auto E = static_cast<std::int32_t>(file.size());
    // This offset is inside the file and passes the check above it, but leaves 231 bytes, one too
    // few for a recording.
    putI32(file, E - 44 + 28, E - 231);
    EXPECT_THAT(readError(file), HasSubstr("recording: range " + std::to_string(E - 231) + ".." + std::to_string(E) +
                                           " holds 231 bytes"));
}

// Offset 0 is valid and puts the recording at the very first byte, so it must not be taken for a
// missing value.
TEST(ReadContainer, SingleDataOffsetZeroMeansNoProgramImage) {
    ContainerInfo info = readOk(test::rawSingle(0, RawSection{}));
    EXPECT_EQ(info.sections[0].range.start, 0);
}

// --- files made by the writer ---

TEST(ReadContainerWriter, SingleRecording) {
    authoring::SectionSpec sectionSpec;
    sectionSpec.settings = authoring::defaultSettings();
    sectionSpec.frameWidth = 8;
    sectionSpec.frameHeight = 8;
    sectionSpec.frameCount = 1;
    Bytes image = authoring::fakeProgramImage(4096);
    // The password is converted to GBK before the digest is taken. The scramble word is 0 here;
    // any other value would win over the digest and change the mode.
    Bytes file = authoring::writeSingle(image, sectionSpec, 0, passwordDigest(utf8ToGbk("secret")));
    ContainerInfo info = readOk(file);
    EXPECT_FALSE(info.multiSection);
    EXPECT_EQ(info.sections[0].range.start, 4096);
    EXPECT_EQ(info.sections[0].range.end, static_cast<std::int64_t>(file.size()));
    EXPECT_EQ(info.accessMode, AccessMode::Password);
    EXPECT_EQ(info.accessNumber, passwordDigest(utf8ToGbk("secret")));
}

// Files from the writer must give the same picture as the hand-made ones: names survive the way
// through GBK and back, ranges follow the program image without gaps, and access comes from the
// directory.
TEST(ReadContainerWriter, MultiSectionWithPasswordDigestInTheDirectory) {
    std::vector<authoring::NamedSection> sections;
    const char* names[] = {"第一节", "第二节 intro", "第三节"};
    for (int i = 0; i < 3; ++i) {
        authoring::NamedSection n;
        n.name = names[i];
        n.section.settings = authoring::defaultSettings();
        n.section.frameWidth = 16;
        n.section.frameHeight = 9;
        n.section.frameCount = 1;
        // Each section's own trailer claims a scramble number: it must not count.
        n.section.scrambleNumber = 1000 + i;
        // Gives the middle section a data offset that differs from its real place. Its range is
        // still expected to begin where the first section ends, as the directory says.
        if (i == 1) n.writtenDataOffset = 4096;  // moved
        sections.push_back(n);
    }
    const std::uint32_t digest = passwordDigest(utf8ToGbk("密码pw"));
    Bytes file = authoring::writeMulti(authoring::fakeProgramImage(2048), sections, 0, digest);
    ContainerInfo info = readOk(file);
    EXPECT_TRUE(info.multiSection);
    EXPECT_EQ(info.sectionCount, 3);
    EXPECT_EQ(info.accessMode, AccessMode::Password);
    EXPECT_EQ(info.accessNumber, digest);
    ASSERT_EQ(info.sections.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(info.sections[i].name, names[i]);
    EXPECT_EQ(info.sections[0].range.start, 2048);
    EXPECT_EQ(info.sections[1].range.start, info.sections[0].range.end);
    // The last section ends where the table starts, 68 + 3 * 80 = 308 bytes before the end of the
    // file.
    EXPECT_EQ(info.sections[2].range.end, static_cast<std::int64_t>(file.size()) - 68 - 3 * 80);
}

// A directory may hold a single section and is still a directory. Both access words are set, and
// the scramble number must be reported, with no trace of the digest 0x1234.
TEST(ReadContainerWriter, MultiSectionScrambled) {
    authoring::NamedSection n;
    n.name = "only";
    n.section.settings = authoring::defaultSettings();
    n.section.frameWidth = n.section.frameHeight = n.section.frameCount = 1;
    Bytes file = authoring::writeMulti(authoring::fakeProgramImage(), {n}, 0xABCDEF, 0x1234);
    ContainerInfo info = readOk(file);
    EXPECT_EQ(info.accessMode, AccessMode::Scrambled);
    EXPECT_EQ(info.accessNumber, 0xABCDEFu);
}

}  // namespace
}  // namespace sr
