// The key frame index checked against the frame records it points at: a usable index is taken as
// it is, with the key frames whose one block is smaller than the frame marked; any index that a
// seek could not rely on is replaced by frame 0 alone, with the reason.

#include "container/key_frame_index.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "authoring/frame_encoder.h"
#include "authoring/writer.h"
#include "container/container.h"

namespace sr {
namespace {

using authoring::BlockRect;

// Small enough to see at a glance, yet leaving room for blocks clearly smaller than the frame.
constexpr std::int32_t kW = 16;
constexpr std::int32_t kH = 12;
// Frames are numbered from 0, so 8 is the first number past the section, which one case uses.
constexpr std::int32_t kFrames = 8;

// Records of frames 0 .. 7, with stored block bytes (the check decodes nothing):
//   0 the whole frame, 1 one small block, 2 two small blocks, 3 the whole frame with a new shape,
//   4 empty, 5 one block of half the frame, 6 the whole frame, 7 one small block.
struct Records {
    Bytes bytes;
    std::vector<std::int64_t> offsets;  // from the SectionHeader's first byte, per frame

    // Index into `bytes` of frame f's record plus `delta`.
    std::size_t at(std::int32_t f, std::int64_t delta = 0) const {
        // Offsets count from the section header but `bytes` begins at the first record, hence the
        // subtraction: frame 0 at offset 160 is index 0. With delta it reaches a field inside the
        // record.
        return static_cast<std::size_t>(offsets[static_cast<std::size_t>(f)] - authoring::kFirstRecordOffset + delta);
    }
};

// Builds the same eight records each time, so every case can patch its own copy. The writer
// returns each record's offset as it begins, and these offsets are what the index texts refer to.
Records makeRecords(bool cursor) {
    authoring::FrameFormat format;
    format.width = kW;
    format.height = kH;
    format.cursor = cursor;
    authoring::FrameRecordWriter writer(format);
    const Bytes icon = {'I', 'C', 'O', 'N'};  // any bytes: the shape is not loaded
    const Bytes block = {1, 2, 3};
    const BlockRect whole{0, 0, kW, kH};
    const BlockRect small{1, 1, 3, 3};
    Records r;
    for (std::int32_t f = 0; f < kFrames; ++f) {
        // Only frames 0 and 3 bring a cursor shape; the other records get an empty one. Frame 6
        // thus covers the whole frame without a new shape.
        r.offsets.push_back(writer.beginRecord(f, f, f, f == 0 || f == 3 ? ByteSpan(icon) : ByteSpan()));
        switch (f) {
            case 0:
            case 3:
            case 6: writer.addStoredBlock(whole, block); break;
            case 2:
                writer.addStoredBlock(small, block);
                writer.addStoredBlock(BlockRect{5, 5, 7, 7}, block);
                break;
            case 4: break;
            case 5: writer.addStoredBlock(BlockRect{0, 0, kW / 2, kH / 2}, block); break;
            default: writer.addStoredBlock(small, block); break;
        }
        writer.endRecord();
    }
    r.bytes = writer.takeRecords();
    return r;
}

// Writes v as a little-endian 32-bit word, going through unsigned so that negative values keep
// their two's complement bytes: -1 becomes FF FF FF FF. The four bytes must lie inside b.
void putWord(Bytes& b, std::size_t at, std::int32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i));
}

// One index to try, with the records it points into and the outcome: either an empty problem and
// one frameSized flag for each key frame, or the exact text of the problem.
struct Case {
    const char* what;
    bool cursor;
    // The index as pairs of frame and offset text; an offset "@f" is frame f's record.
    std::vector<std::pair<std::string, std::string>> index;
    // Runs after the offsets were noted, so an "@f" still names the record's original place even
    // when the patch has cut that record. An empty function leaves the records alone.
    std::function<void(Records&)> patch;  // changes the records before they are written
    std::string problem;                  // "": the index is used
    std::vector<bool> frameSized;         // when used
};

TEST(UsableKeyFrames, TheIndexIsTakenOnlyWhenEveryKeyFrameIsARecordOfThatFrame) {
    const std::string ascend = "the frame numbers and offsets do not ascend";
    const std::string outside = "its record lies outside the frame data";
    // The start of a problem with the second index entry. Key frames are counted from 0, so that
    // entry is number 1.
    const auto whereK1 = [](std::int32_t frame, std::int64_t offset) {
        return "key frame 1 (frame " + std::to_string(frame) + ", offset " + std::to_string(offset) + "): ";
    };
    // Offsets of the records in the cases with a cursor, for the expected texts.
    const Records withCursor = makeRecords(true);
    // Right only for cases with a cursor, since the offsets come from records made that way. A
    // failing case without a cursor would need its own.
    const auto off = [&](std::int32_t f) { return withCursor.offsets[static_cast<std::size_t>(f)]; };

    const std::vector<Case> cases = {
        {"whole-frame key frames, with cursor", true, {{"0", "160"}, {"3", "@3"}, {"6", "@6"}}, {}, "", {true, true, true}},
        {"whole-frame key frames, without cursor", false, {{"0", "160"}, {"3", "@3"}, {"6", "@6"}}, {}, "", {true, true, true}},
        {"a key frame whose one block is half the frame", true, {{"0", "160"}, {"5", "@5"}}, {}, "", {true, false}},
        {"an ordinary one-block record has the key frame's shape", true, {{"0", "160"}, {"1", "@1"}}, {}, "", {true, false}},
        {"frame 0 alone", true, {{"0", "160"}}, {}, "", {true}},
        {"empty", true, {}, {}, "it holds no key frame", {}},
        {"not a number", true, {{"0", "160"}, {"six", "@6"}}, {}, "KeyFrameIndex line 3: \"six\" is not a decimal number", {}},
        {"frame 0 missing", true, {{"3", "@3"}}, {}, "it does not begin with frame 0 at offset 160", {}},
        {"frame 0 at another offset", true, {{"0", "164"}, {"3", "@3"}}, {}, "it does not begin with frame 0 at offset 160", {}},
        {"frames not ascending", true, {{"0", "160"}, {"6", "@6"}, {"3", "@3"}}, {},
         "key frame 2 (frame 3, offset " + std::to_string(off(3)) + "): " + ascend, {}},
        {"offsets not ascending", true, {{"0", "160"}, {"3", "@3"}, {"6", "@3"}}, {},
         "key frame 2 (frame 6, offset " + std::to_string(off(3)) + "): " + ascend, {}},
        {"an offset inside the header", true, {{"0", "160"}, {"3", "20"}}, {}, whereK1(3, 20) + ascend, {}},
        {"a frame past the section", true, {{"0", "160"}, {"8", "@6"}}, {},
         whereK1(8, off(6)) + "the section has only 8 frames", {}},
        {"an offset past the frame data", true, {{"0", "160"}, {"3", "99999999"}}, {}, whereK1(3, 99999999) + outside, {}},
        {"a record without a block", true, {{"0", "160"}, {"4", "@4"}}, {}, whereK1(4, off(4)) + "its record has no block", {}},
        {"a record of two blocks", true, {{"0", "160"}, {"2", "@2"}}, {},
         whereK1(2, off(2)) + "its record does not end as the key frame's (one block, terminator -2)", {}},
        {"the record of another frame", true, {{"0", "160"}, {"3", "@6"}}, {},
         whereK1(3, off(6)) + "its record does not end as the key frame's (one block, terminator -3)", {}},
        {"an icon longer than the frame data", true, {{"0", "160"}, {"3", "@3"}},
         [](Records& r) { putWord(r.bytes, r.at(3, 8), 100000); }, whereK1(3, off(3)) + "its record's cursor icon does not fit the frame data", {}},
        {"a negative icon length", true, {{"0", "160"}, {"3", "@3"}},
         [](Records& r) { putWord(r.bytes, r.at(3, 8), -1); }, whereK1(3, off(3)) + "its record's cursor icon does not fit the frame data", {}},
        {"a block longer than the frame data", true, {{"0", "160"}, {"6", "@6"}},
         [](Records& r) { putWord(r.bytes, r.at(6, 12 + 20), 100000); }, whereK1(6, off(6)) + "its record's block does not fit the frame data", {}},
        {"a negative block size", true, {{"0", "160"}, {"6", "@6"}},
         [](Records& r) { putWord(r.bytes, r.at(6, 12 + 20), -4); }, whereK1(6, off(6)) + "its record's block does not fit the frame data", {}},
        {"the last record cut before its terminator", true, {{"0", "160"}, {"7", "@7"}},
         [](Records& r) { r.bytes.resize(r.bytes.size() - 4); }, whereK1(7, off(7)) + outside, {}},
        {"the last record cut inside its rectangle", true, {{"0", "160"}, {"7", "@7"}},
         [](Records& r) { r.bytes.resize(r.at(7, 12 + 8)); }, whereK1(7, off(7)) + outside, {}},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Records records = makeRecords(c.cursor);
        if (c.patch) c.patch(records);
        std::string text;
        for (const auto& [frame, offset] : c.index) {
            // "@3" becomes the offset of frame 3's record; other text goes in unchanged, which
            // lets a case store a wrong number.
            const std::string stored =
                offset[0] == '@' ? std::to_string(records.offsets[static_cast<std::size_t>(std::stoi(offset.substr(1)))]) : offset;
            // Each entry is two lines ended by CR LF, first the frame and then the offset: "0",
            // "160", "3" and so on.
            text += frame + "\r\n" + stored + "\r\n";
        }

        authoring::SectionSpec recording;
        recording.settings = authoring::defaultSettings("Test");
        recording.frameWidth = kW;
        recording.frameHeight = kH;
        // Stays at 8 even when a patch has cut the last record, so the check must compare with the
        // real extent of the frame data and not trust the count.
        recording.frameCount = kFrames;
        // Must agree with the flag given to makeRecords, as both describe the same records.
        recording.cursorFlag = c.cursor ? 1 : 0;
        recording.frameRecords = records.bytes;
        recording.keyFrameIndexText = text;
        // The section is written into a complete file in memory and read back the usual way, so
        // the check gets a section from the real reader and not a hand-made one.
        const MemorySource file(authoring::writeSingle(authoring::fakeProgramImage(), recording));
        auto info = readContainer(file);
        ASSERT_TRUE(info) << info.error().message;
        auto section = readSection(file, info->sections.at(0).range);
        ASSERT_TRUE(section) << section.error().message;

        const KeyFrameIndex index = usableKeyFrames(file, *section);
        EXPECT_EQ(index.problem, c.problem);
        if (c.problem.empty()) {
            // Stops here on a wrong count, because the loop below indexes keyFrames by the
            // positions in the case.
            ASSERT_EQ(index.keyFrames.size(), c.index.size());
            for (std::size_t j = 0; j < c.index.size(); ++j) {
                EXPECT_EQ(index.keyFrames[j].frame, std::stoi(c.index[j].first));
                // The first entry is written as plain "160", so its offset is compared directly.
                // The later entries of every usable case have the form "@f", and the text behind
                // the @ is the frame to look up.
                EXPECT_EQ(index.keyFrames[j].offset, j == 0 ? 160 : records.offsets[std::stoul(c.index[j].second.substr(1))]);
            }
            EXPECT_EQ(index.frameSizedBlock, c.frameSized);
        } else {
            // One bad entry discards the whole index, including valid entries before it. What
            // remains is frame 0 at offset 160, marked as a block of full frame size, so a seek
            // has a place to start.
            ASSERT_EQ(index.keyFrames.size(), 1u);
            EXPECT_EQ(index.keyFrames[0].frame, 0);
            EXPECT_EQ(index.keyFrames[0].offset, 160);
            EXPECT_EQ(index.frameSizedBlock, std::vector<bool>{true});
        }
    }
}

}  // namespace
}  // namespace sr
