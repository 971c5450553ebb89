#include "container/key_frame_index.h"

#include "container/stream_reader.h"

namespace sr {

namespace {

constexpr std::int32_t kFirstRecordOffset = static_cast<std::int32_t>(kSectionHeaderSize);

// Whether the record at `pos` has the shape of key frame `frame`'s: the cursor part, for frames
// after 0 one block marker and rectangle, the block, and the terminator -frame. `frameSized` tells
// whether that block's rectangle is the whole frame. `data` is bounded to the frame data, as the
// frame reader's stream is; a word it cannot read lies outside it.
std::string checkKeyRecord(StreamReader& data, const SectionHeader& header, std::int64_t pos, std::int32_t frame,
                           bool& frameSized) {
    constexpr const char* kOutside = "its record lies outside the frame data";
    if (!data.seek(pos)) return kOutside;
    if (header.hasCursor()) {
        // x, y, icon length, icon bytes.
        std::int32_t cursor[3] = {};
        for (std::int32_t& word : cursor) {
            auto read = data.readI32();
            if (!read) return kOutside;
            word = *read;
        }
        if (!data.skip(cursor[2])) return "its record's cursor icon does not fit the frame data";
    }
    frameSized = true;
    if (frame > 0) {
        // Block marker and rectangle (left, top, right, bottom).
        std::int32_t block[5] = {};
        for (std::int32_t& word : block) {
            auto read = data.readI32();
            if (!read) return kOutside;
            word = *read;
        }
        if (block[0] <= 0) return "its record has no block";
        frameSized = block[1] == 0 && block[2] == 0 && block[3] == header.frameWidth && block[4] == header.frameHeight;
    }
    auto size = data.readI32();
    if (!size || !data.skip(*size)) return "its record's block does not fit the frame data";
    auto terminator = data.readI32();
    if (!terminator) return kOutside;
    if (*terminator != -frame)
        return "its record does not end as the key frame's (one block, terminator " + std::to_string(-frame) + ")";
    return {};
}

std::string findProblem(const ByteSource& file, const SectionPayload& section, const std::vector<KeyFrame>& kf,
                        std::vector<bool>& frameSized) {
    if (kf.empty()) return "it holds no key frame";
    if (kf.front().frame != 0 || kf.front().offset != kFirstRecordOffset)
        return "it does not begin with frame 0 at offset " + std::to_string(kFirstRecordOffset);
    StreamReader data(file, section.framesPos(), section.listsStart);
    frameSized.assign(kf.size(), true);
    for (std::size_t j = 1; j < kf.size(); ++j) {
        const std::string which = "key frame " + std::to_string(j) + " (frame " + std::to_string(kf[j].frame) +
                                  ", offset " + std::to_string(kf[j].offset) + "): ";
        if (kf[j].frame <= kf[j - 1].frame || kf[j].offset <= kf[j - 1].offset)
            return which + "the frame numbers and offsets do not ascend";
        if (kf[j].frame >= section.header.frameCount)
            return which + "the section has only " + std::to_string(section.header.frameCount) + " frames";
        bool sized = true;
        std::string bad = checkKeyRecord(data, section.header, section.headerPos + kf[j].offset, kf[j].frame, sized);
        if (!bad.empty()) return which + bad;
        frameSized[j] = sized;
    }
    return {};
}

}  // namespace

KeyFrameIndex usableKeyFrames(const ByteSource& file, const SectionPayload& section) {
    KeyFrameIndex index;
    auto parsed = section.keyFrames();
    if (!parsed) {
        index.problem = parsed.error().message;
    } else {
        index.problem = findProblem(file, section, *parsed, index.frameSizedBlock);
        if (index.problem.empty()) {
            index.keyFrames = std::move(*parsed);
            return index;
        }
    }
    index.keyFrames = {KeyFrame{0, kFirstRecordOffset}};
    index.frameSizedBlock = {true};
    return index;
}

}  // namespace sr
