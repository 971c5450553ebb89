#pragma once
// The frame stream of a section: frame records read in order and composed into the FrameBitmap,
// with the recorded cursor's position and shape.
//
// Position invariant between two steps: with a recorded cursor, the stream stands 8 bytes into the
// record of the next frame (just behind its cursor x and y, which are already in nextCursorPos);
// without one, at that record's first byte. startAtFrame0, readframe, skipemptyframe and
// positionAtRecord leave the stream so; decodeRun leaves it at a record's first byte, for
// positionAtRecord (or readframe) to go on from.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "container/bitmap.h"
#include "container/block_codec.h"
#include "container/ico_loader.h"
#include "container/section.h"
#include "container/stream_reader.h"

namespace sr {

struct PointF {
    float x = 0;
    float y = 0;
    bool operator==(const PointF&) const = default;
};

// A block that could not be decoded: it is left undrawn and the reading of the record goes on.
// kind Inflate is the player's "高度无损解压缩出错", Capacity its "解压缩1出错".
struct BlockFailure {
    std::int32_t frame = 0;
    ErrorKind kind = ErrorKind::Malformed;
    std::string message;
};

// A cursor shape that could not be loaded: the previous shape stays.
struct CursorFailure {
    std::int32_t frame = 0;
    std::string message;
};

// A block decoded and drawn (frame 0's and a key frame's whole picture included): for a caller that
// keeps a second picture in step with the one being composed.
struct DrawnBlock {
    std::int32_t frame = 0;
    std::int32_t left = 0;
    std::int32_t top = 0;
    const Bitmap* picture = nullptr;  // valid during the call only
};

// A record read up to and including its terminator (also one passed over by skipemptyframe).
struct RecordRead {
    std::int32_t frame = 0;
    std::int32_t terminator = 0;
    bool cursorLoaded = false;  // the record's icon became the cursor shape
};

struct FrameReaderHooks {
    std::function<void(const BlockFailure&)> blockFailed;
    std::function<void(const CursorFailure&)> cursorFailed;
    std::function<void(const DrawnBlock&)> blockDrawn;
    std::function<void(const RecordRead&)> recordRead;
};

class FrameReader {
public:
    // `section` must outlive the reader. The stream is bounded to the frame data: from the
    // SectionHeader's end up to the ClickList text. Blocks are decoded with the section's block
    // codec (DisplaySettings.blockCodec) and descrambled per `access`.
    //
    // Errors: the records' structure (a record cut short, a negative block size or icon length, one
    // that runs past the frame data, a rectangle with right < left or bottom < top or a side longer
    // than kMaxFrameSide) is an error naming the frame and the file offset; after one the stream's
    // position is unspecified until the next positionAtRecord. A block that fails to decode, and a
    // cursor shape the icon loader rejects, are reported through the hooks (once each) and reading
    // goes on behind them. blockDrawn and recordRead follow every block drawn and every record read
    // (or passed over), by any of the operations below.
    FrameReader(const ByteSource& file, const SectionPayload& section, BlockAccess access, FrameReaderHooks hooks = {});

    // Start-up: frame 0's cursor goes straight to cursorPos, its icon is loaded, its block decoded
    // straight into the FrameBitmap, which takes the picture's size (the frame size when the block
    // fails); then the terminator, and nextCursorPos is read ahead. nextFrame() is 1 afterwards.
    Result<void> startAtFrame0();

    // Reads frame n's record from the invariant position, composes its blocks onto the FrameBitmap
    // in stored order, updates the cursor, and reads nextCursorPos ahead (when n is not the last
    // frame; after the last frame nextCursorPos stays equal to cursorPos). n must be nextFrame().
    // Frame 0 (a restart) is drawn onto the FrameBitmap at (0, 0), which keeps its size. An empty
    // FrameBitmap is first made black at the frame size. The terminator is read but its value, like the
    // block markers', is only tested for its sign, as the player does.
    Result<void> readframe(std::int32_t n);

    // When the record of frame nextFrame() carries neither a cursor image nor a block: consumes it,
    // reads the following coordinates into nextCursorPos and answers true. Otherwise answers false
    // and leaves everything as it was (also past the last frame, and on an error).
    Result<bool> skipemptyframe();

    // Positioning for seeks: places the stream at the first byte of the record of `frame` at file
    // offset `recordOffset`; with a recorded cursor, then reads its x and y into nextCursorPos.
    Result<void> positionAtRecord(std::int64_t recordOffset, std::int32_t frame);

    // Decodes records from the first byte of the record of nextFrame() (wherever the last
    // positionAtRecord, readframe, skipemptyframe or decodeRun left the stream) onto `target` (the
    // working bitmap of a seek): that record as key frame `keyFrame` first, its single block decoded
    // for the frame size with its whole picture replacing target, like frame 0 at start-up (a key
    // block that fails leaves target empty, 0 x 0, so the blocks after it compose to nothing); then
    // every record up to and including frame `lastFrame`. Each record must end with the terminator
    // -f of its frame f (0 for frame 0), else it is an error: the seek relies on those numbers.
    // Cursor shape and cursorPos follow the records; nextCursorPos is not read. Leaves the stream at
    // the first byte of frame lastFrame + 1 (nextFrame() is lastFrame + 1; a following readframe
    // reads that record's x and y itself). `afterRecord(f)` is called after each record behind the
    // key frame (catch-up progress), not after the key frame's own.
    Result<void> decodeRun(std::int32_t keyFrame, std::int32_t lastFrame, Bitmap& target,
                           const std::function<void(std::int32_t)>& afterRecord = {});

    // The two halves of decodeRun, for seeks that go on from a picture they kept.
    // decodeKeyRecord: the record at file offset `recordOffset` as key frame `keyFrame` (as decodeRun
    // reads its first record); leaves the stream at the first byte of the next record.
    Result<void> decodeKeyRecord(std::int64_t recordOffset, std::int32_t keyFrame, Bitmap& target);
    // decodeRecords: the ordinary records of frames nextFrame() .. lastFrame from the first byte of
    // nextFrame()'s record, drawn onto `target`, each checked for its terminator; nothing when
    // lastFrame is nextFrame() - 1. Leaves the stream at the first byte of frame lastFrame + 1.
    Result<void> decodeRecords(std::int32_t lastFrame, Bitmap& target,
                               const std::function<void(std::int32_t)>& afterRecord = {});
    // passRecords: the records of frames nextFrame() .. lastFrame as decodeRecords reads them, but
    // with their blocks passed over undecoded: the cursor shapes are loaded and the cursor position
    // follows, each record is checked for its terminator, nothing is drawn. Where a seek needs the
    // cursor shape that earlier frames left in effect, without their pictures.
    Result<void> passRecords(std::int32_t lastFrame);
    // Places the stream at the first byte of the record of `frame` (frame count: behind the last
    // record) at file offset `recordOffset`; reads nothing.
    Result<void> placeAtRecord(std::int64_t recordOffset, std::int32_t frame);
    // The cursor as a seek found it elsewhere (a picture it kept).
    void setCursorPos(PointF pos) { cursorPos_ = pos; }
    void setCursorImage(std::optional<IconImage> image) { cursor_ = std::move(image); }

    const Bitmap& frameBitmap() const { return frameBitmap_; }
    Bitmap& frameBitmap() { return frameBitmap_; }
    // The last cursor shape loaded, as drawn at 32 x 32; nullopt before any.
    const std::optional<IconImage>& cursorImage() const { return cursor_; }
    PointF cursorPos() const { return cursorPos_; }
    PointF nextCursorPos() const { return nextCursorPos_; }
    // The frame whose record the stream stands at.
    std::int32_t nextFrame() const { return nextFrame_; }
    // File offset of the first byte of that record.
    std::int64_t recordStart() const { return recordStart_; }
    std::int64_t streamPosition() const { return stream_.position(); }
    const SectionPayload& section() const { return *section_; }

private:
    // decodeRecords (onto *target) and passRecords (target null), which `caller` names in errors.
    Result<void> readRecords(const char* caller, std::int32_t lastFrame, Bitmap* target,
                             const std::function<void(std::int32_t)>& afterRecord);
    // Where a record's reading stands: its frame and the record's first byte, for error texts.
    struct RecordContext {
        std::int32_t frame = 0;
        std::int64_t start = 0;
    };

    Result<std::int32_t> readField(const RecordContext& record, const char* what);
    Result<void> readCursorPart(const RecordContext& record, PointF& pos);
    Result<void> readNextCursor(std::int32_t frame);
    // The blocks of a record of frame > 0 up to its terminator, drawn onto target; returns the
    // terminator.
    // With `target` null the blocks' bytes are passed over instead.
    Result<std::int32_t> readBlocks(const RecordContext& record, Bitmap* target);
    // A block's size word, checked against what is left of the frame data.
    Result<std::int32_t> readBlockSize(const RecordContext& record);
    // Where a block is drawn: onto `target` with its top-left corner at (left, top).
    struct BlockPlace {
        Bitmap* target = nullptr;
        std::int32_t left = 0;
        std::int32_t top = 0;
    };
    // Reads a block's size and S bytes and decodes them into `out` for a width x height rectangle,
    // or with a `place`, draws them there (BlockDecoder::decodeOnto, with `out` as its spare);
    // false when the block failed to decode (reported, the stream behind it, `out` unspecified, the
    // place's target untouched).
    Result<bool> readAndDecodeBlock(const RecordContext& record, std::int32_t width, std::int32_t height, Bitmap& out,
                                    const BlockPlace* place = nullptr);
    // Reads a block's size and passes over its bytes.
    Result<void> passBlock(const RecordContext& record);
    Result<void> checkTerminator(const RecordContext& record, std::int32_t terminator) const;
    Result<void> checkFrame(std::int32_t frame, const char* what) const;
    void recordEnded(std::int32_t frame, std::int32_t terminator);
    void blockDrawn(std::int32_t frame, std::int32_t left, std::int32_t top, const Bitmap& picture);

    const SectionPayload* section_;
    StreamReader stream_;
    BlockAccess access_;
    FrameReaderHooks hooks_;
    BlockDecoder decoder_;
    Bytes blockBytes_;
    Bytes iconBytes_;
    Bitmap blockBitmap_;
    Bitmap frameBitmap_;
    std::optional<IconImage> cursor_;
    PointF cursorPos_;
    PointF nextCursorPos_;
    std::int32_t nextFrame_ = 0;
    std::int64_t recordStart_ = 0;
    bool recordCursorLoaded_ = false;  // the record being read loaded a cursor shape
};

}  // namespace sr
