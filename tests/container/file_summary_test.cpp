// The file summary behind `screenreel info` and the page's info: `info` lists the key-frame index as
// the file holds it, the page the key frames its seeks start from (the index as checked against
// the frame records); both name a problem with the index the same way.

#include "container/file_summary.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "authoring/frame_encoder.h"
#include "authoring/writer.h"
#include "base/json_writer.h"
#include "container/container.h"

namespace sr {
namespace {

constexpr std::int32_t kW = 16;
constexpr std::int32_t kH = 12;
constexpr std::int32_t kFrames = 6;

// A recording of kFrames frames, each one whole-frame block, with the key-frame index `index`
// (pairs of frame and offset text; an offset "@f" is frame f's record).
Bytes recording(const std::vector<std::pair<std::string, std::string>>& index) {
    authoring::FrameFormat format;
    format.width = kW;
    format.height = kH;
    format.cursor = false;
    authoring::FrameRecordWriter writer(format);
    std::vector<std::int64_t> offsets;
    const Bytes block = {1, 2, 3};
    for (std::int32_t f = 0; f < kFrames; ++f) {
        offsets.push_back(writer.beginRecord(f, 0, 0, ByteSpan()));
        writer.addStoredBlock(authoring::BlockRect{0, 0, kW, kH}, block);
        writer.endRecord();
    }
    std::string text;
    for (const auto& [frame, offset] : index)
        text += frame + "\r\n" +
                (offset[0] == '@' ? std::to_string(offsets[static_cast<std::size_t>(std::stoi(offset.substr(1)))]) : offset) +
                "\r\n";
    authoring::SectionSpec s;
    s.settings = authoring::defaultSettings("Test");
    s.frameWidth = kW;
    s.frameHeight = kH;
    s.frameCount = kFrames;
    s.cursorFlag = 0;
    s.frameRecords = writer.takeRecords();
    s.keyFrameIndexText = text;
    return authoring::writeSingle(authoring::fakeProgramImage(), s);
}

TEST(FileSummary, InfoListsTheIndexAsStoredThePageTheKeyFramesItsSeeksUse) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> index;
        KeyFrameList list;
        std::vector<std::int32_t> frames;  // counted from 0
        std::string warning;               // "": none
    };
    const std::string notANumber = "KeyFrameIndex line 3: \"four\" is not a decimal number";
    const std::string noFrame0 = "it does not begin with frame 0 at offset 160";
    const std::vector<Case> cases = {
        {"a usable index, as listed", {{"0", "160"}, {"4", "@4"}}, KeyFrameList::AsListed, {0, 4}, ""},
        {"a usable index, checked", {{"0", "160"}, {"4", "@4"}}, KeyFrameList::Checked, {0, 4}, ""},
        {"an index that cannot be read, as listed", {{"0", "160"}, {"four", "@4"}}, KeyFrameList::AsListed, {}, notANumber},
        {"an index that cannot be read, checked", {{"0", "160"}, {"four", "@4"}}, KeyFrameList::Checked, {0}, notANumber},
        {"an index without frame 0, as listed", {{"4", "@4"}}, KeyFrameList::AsListed, {4}, ""},
        {"an index without frame 0, checked", {{"4", "@4"}}, KeyFrameList::Checked, {0}, noFrame0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MemorySource file(recording(c.index));
        auto container = readContainer(file);
        ASSERT_TRUE(container) << container.error().message;
        const FileSummary summary = summariseFile(file, *container, c.list);
        ASSERT_EQ(summary.sections.size(), 1u);
        const SectionSummary& s = summary.sections[0];
        ASSERT_TRUE(s.ok) << s.error;
        std::vector<std::int32_t> frames;
        for (const KeyFrame& k : s.keyFrames) frames.push_back(k.frame);
        EXPECT_EQ(frames, c.frames);
        EXPECT_EQ(s.keyFrameWarning, c.warning);

        std::ostringstream json;
        writeFileSummaryJson(json, summary);
        if (c.warning.empty()) {
            EXPECT_EQ(json.str().find("\"warnings\""), std::string::npos) << json.str();
        } else {
            const std::string quoted = "\"" + jsonEscape("KeyFrameIndex: " + c.warning) + "\"";
            EXPECT_NE(json.str().find(quoted), std::string::npos) << json.str();
        }
    }
}

}  // namespace
}  // namespace sr
