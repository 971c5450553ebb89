#include "container/key_frame_index.h"

#include <array>

namespace sr {

namespace {

constexpr std::int32_t kFirstRecordOffset = static_cast<std::int32_t>(kSectionHeaderSize);

// Reads little-endian words from the frame data only: [begin, limit). Each read asks the file for
// exactly its words: a check of a few words per key frame, where the frame reader's buffered
// stream would fetch 64 KB at every key frame it jumps to.
class FrameData {
public:
    FrameData(const ByteSource& file, std::int64_t begin, std::int64_t limit) : file_(file), begin_(begin), limit_(limit) {}

    bool inside(std::int64_t pos, std::int64_t count) const {
        return pos >= begin_ && count >= 0 && count <= limit_ - pos;
    }
    template <std::size_t N>
    bool read(std::int64_t pos, std::array<std::int32_t, N>& out) const {
        if (!inside(pos, 4 * static_cast<std::int64_t>(N))) return false;
        std::array<std::uint8_t, 4 * N> bytes{};
        if (!file_.readAt(pos, bytes)) return false;
        for (std::size_t i = 0; i < N; ++i) out[i] = loadI32(bytes.data() + 4 * i);
        return true;
    }

private:
    const ByteSource& file_;
    std::int64_t begin_;
    std::int64_t limit_;
};

// Whether the record at `pos` has the shape of key frame `frame`'s: the cursor part, for frames
// after 0 one block marker and rectangle, the block, and the terminator -frame. `frameSized` tells
// whether that block's rectangle is the whole frame.
std::string checkKeyRecord(const FrameData& data, const SectionHeader& header, std::int64_t pos, std::int32_t frame,
                           bool& frameSized) {
    if (header.hasCursor()) {
        std::array<std::int32_t, 3> cursor{};
        if (!data.read(pos, cursor)) return "its record lies outside the frame data";
        if (cursor[2] < 0 || !data.inside(pos + 12, cursor[2]))
            return "its record's cursor icon does not fit the frame data";
        pos += 12 + cursor[2];
    }
    frameSized = true;
    if (frame > 0) {
        std::array<std::int32_t, 5> block{};
        if (!data.read(pos, block)) return "its record lies outside the frame data";
        if (block[0] <= 0) return "its record has no block";
        frameSized = block[1] == 0 && block[2] == 0 && block[3] == header.frameWidth && block[4] == header.frameHeight;
        pos += 20;
    }
    std::array<std::int32_t, 1> size{};
    if (!data.read(pos, size) || size[0] < 0 || !data.inside(pos + 4, size[0]))
        return "its record's block does not fit the frame data";
    pos += 4 + size[0];
    std::array<std::int32_t, 1> terminator{};
    if (!data.read(pos, terminator)) return "its record lies outside the frame data";
    if (terminator[0] != -frame)
        return "its record does not end as the key frame's (one block, terminator " + std::to_string(-frame) + ")";
    return {};
}

std::string findProblem(const ByteSource& file, const SectionPayload& section, const std::vector<KeyFrame>& kf,
                        std::vector<bool>& frameSized) {
    if (kf.empty()) return "it holds no key frame";
    if (kf.front().frame != 0 || kf.front().offset != kFirstRecordOffset)
        return "it does not begin with frame 0 at offset " + std::to_string(kFirstRecordOffset);
    const FrameData data(file, section.framesPos(), section.listsStart);
    frameSized.assign(kf.size(), true);
    for (std::size_t j = 1; j < kf.size(); ++j) {
        const std::string which = "key frame " + std::to_string(j) + " (frame " + std::to_string(kf[j].frame) + ", offset " +
                                  std::to_string(kf[j].offset) + "): ";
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
