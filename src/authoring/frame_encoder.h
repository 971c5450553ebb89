#pragma once
// The writing side of frame records, as the recording tool makes them: frame 0 whole, every later
// frame as the rectangles that changed since the frame before, key frames (one frame-sized block)
// at a fixed interval, the cursor's position with its shape whenever it changes and on every key
// frame, blocks of any codec, scrambled when the recording is protected.
//
// A test tool: arguments that cannot make a valid record (a picture of the wrong size, a cursor
// recording without a shape for frame 0, frame 0 with other than one block) throw
// std::invalid_argument.

#include <cstdint>
#include <string>
#include <vector>

#include "authoring/block_encoder.h"
#include "authoring/writer.h"
#include "container/bitmap.h"
#include "container/block_codec.h"

namespace sr::authoring {

// A block's rectangle in frame pixels: left and top inclusive, right and bottom exclusive.
struct BlockRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    std::int32_t width() const { return right - left; }
    std::int32_t height() const { return bottom - top; }
    bool operator==(const BlockRect&) const = default;
};

// How the records of one section are written.
struct FrameFormat {
    std::int32_t width = 0;
    std::int32_t height = 0;
    BlockCodec codec = BlockCodec::Zlib;
    BlockOptions block;
    bool cursor = true;  // every record carries the cursor part
    // Protected recordings (modes 1 and 2) store blocks over 10240 bytes scrambled with this key
    // text: the scramble number's decimal text (scrambleKeyText) or the play password's GBK bytes.
    AccessMode access = AccessMode::Open;
    std::string keyText;
};

// Offset of frame 0's record from the SectionHeader's first byte: the offsets of the key frame
// index count from there.
inline constexpr std::int64_t kFirstRecordOffset = 160;

// Appends records exactly as told: the building block of FrameEncoder, and the way tests make
// records with overlapping, edge-crossing or hand-made blocks.
class FrameRecordWriter {
public:
    explicit FrameRecordWriter(FrameFormat format);

    // Starts the record of `frame` with the cursor at (x, y) and, when `icon` is not empty, that
    // icon file as the new shape (ignored without a cursor). Returns the record's offset from the
    // SectionHeader's first byte.
    std::int64_t beginRecord(std::int32_t frame, std::int32_t cursorX = 0, std::int32_t cursorY = 0, ByteSpan icon = {});
    // A block of `picture` (the rectangle's size, or any size: the decoder takes the picture's),
    // coded per the format and scrambled when protected. Frame 0 stores its one block without marker
    // and rectangle.
    void addBlock(const BlockRect& rect, const Bitmap& picture);
    // A block whose stored bytes are given as they are (no coding, no scrambling).
    void addStoredBlock(const BlockRect& rect, ByteSpan stored);
    // Ends the record with the terminator -frame.
    void endRecord();

    const FrameFormat& format() const { return format_; }
    const Bytes& records() const { return records_; }
    Bytes takeRecords() { return std::move(records_); }

private:
    FrameFormat format_;
    ScrambleKey key_;
    Bytes records_;
    std::int32_t frame_ = -1;  // the open record's frame; -1 between records
    std::int32_t blocks_ = 0;
};

// The rectangles in which `after` differs from `before` (same size): the frame is cut into tiles of
// `tileSize` pixels, changed tiles within `mergeDistance` tiles of each other form one cluster, and
// each cluster gives the smallest rectangle holding its changed pixels. Rectangles of different
// clusters may overlap. Empty when nothing changed.
std::vector<BlockRect> changedRects(const Bitmap& before, const Bitmap& after, std::int32_t tileSize = 16,
                                    std::int32_t mergeDistance = 1);

struct FrameEncoderOptions {
    FrameFormat format;
    std::int32_t keyFrameInterval = 0;  // frames n > 0 with n % interval == 0 are key frames; 0: none
    std::int32_t tileSize = 16;
    std::int32_t mergeDistance = 1;
    // Rectangles grown outwards to multiples of this many pixels; right and bottom may then reach
    // past the frame's edge (the part outside is stored black and clipped when decoded), and the
    // rectangles of neighbouring clusters may overlap.
    std::int32_t blockAlign = 1;
    // Key frames store the cursor shape in effect again (as the player's own recordings do); off,
    // they store a shape only where it changes, as some other writers do.
    bool keyFramesCarryShape = true;
};

struct EncodedFrames {
    FrameFormat format;
    Bytes records;                             // frames 0 .. count - 1
    std::vector<KeyFrame> keyFrames;           // frame 0 at offset 160 first
    std::vector<std::int64_t> recordOffsets;   // each record's offset from the SectionHeader
    std::vector<std::vector<BlockRect>> blocks;  // each record's block rectangles (frame 0: the frame)
    std::vector<bool> iconStored;              // whether each record carries a cursor shape

    std::int32_t frameCount() const { return static_cast<std::int32_t>(recordOffsets.size()); }
    std::string keyFrameIndexText() const { return keyFrameText(keyFrames); }
};

// Turns a sequence of pictures into frame records.
class FrameEncoder {
public:
    explicit FrameEncoder(FrameEncoderOptions options);

    // Adds the next frame: `picture` of the frame size (without the cursor drawn in), the cursor at
    // (x, y), and `icon`, an icon file, when the cursor's shape changes on this frame (empty: the
    // shape stays). Key frames carry the last shape given; frame 0 of a cursor recording needs one.
    void addFrame(const Bitmap& picture, std::int32_t cursorX = 0, std::int32_t cursorY = 0, ByteSpan icon = {});

    std::int32_t frameCount() const { return static_cast<std::int32_t>(result_.recordOffsets.size()); }
    EncodedFrames finish();

private:
    void storeBlocks(const Bitmap& picture, const std::vector<BlockRect>& rects);

    FrameEncoderOptions options_;
    FrameRecordWriter writer_;
    EncodedFrames result_;
    Bitmap previous_;  // as the player will have composed it (565-rounded for codecs 1 to 3)
    Bitmap current_;
    Bytes lastIcon_;
};

// The frame part of `section`: frame size, count and period, cursor flag, block codec, records
// and key frame index.
void fillSection(SectionSpec& section, EncodedFrames frames, std::int32_t framePeriod);

// A picture as a 16-bit 565 block brings it back: each channel's top bits, widened again.
Bitmap roundTo565(const Bitmap& picture);

// The part of `picture` under `rect`; what lies outside the picture is black.
Bitmap cropPicture(const Bitmap& picture, const BlockRect& rect);

}  // namespace sr::authoring
