/*
 * Walks a section's frame records in order, turning each into cursor state and blocks drawn onto a
 * bitmap. startAtFrame0, readframe and skipemptyframe take one record and then look ahead at the
 * following cursor position, while decodeKeyRecord and readRecords stop at a record's first byte.
 * Both groups share the stream, recordStart_ and nextFrame_, and go back to recordStart_ before
 * reading on, so they can be mixed. Damage to a record's structure ends the call with an error,
 * whereas a block or icon that fails to decode goes to a hook and reading continues behind it.
 */
#include "container/frame_reader.h"

#include <utility>

namespace sr {

namespace {

std::string at(std::int64_t offset) { return "offset " + std::to_string(offset); }

// Frames in messages count from 1, as the control window and every other text of ours count them.
std::string frameText(std::int64_t frame) { return "frame " + std::to_string(frame + 1); }

std::string where(std::int32_t frame, std::int64_t recordStart) {
    return frameText(frame) + " (record at " + at(recordStart) + ")";
}

}  // namespace

// recordStart_ begins at the first record and nextFrame_ at 0, so a new reader can go straight to
// readframe(0) or decodeRun(0, ...) without startAtFrame0. The section is held by pointer, not
// copied.
FrameReader::FrameReader(const ByteSource& file, const SectionPayload& section, BlockAccess access,
                         FrameReaderHooks hooks)
    : section_(&section),
      stream_(file, section.framesPos(), section.listsStart),
      access_(std::move(access)),
      hooks_(std::move(hooks)),
      recordStart_(section.framesPos()) {}

// Valid frames are 0 to count - 1, so a section of 0 frames refuses every request. The text counts
// from 1: frame 5 of a 5-frame section is reported as "frame 6".
Result<void> FrameReader::checkFrame(std::int32_t frame, const char* what) const {
    const std::int32_t count = section_->header.frameCount;
    if (frame < 0 || frame >= count) {
        return makeError(std::string(what) + ": " + frameText(frame) + " lies outside the section's " +
                         std::to_string(count) + " frames");
    }
    return {};
}

// The position is taken before the read, so that the message names the field's first byte.
Result<std::int32_t> FrameReader::readField(const RecordContext& record, const char* what) {
    const std::int64_t pos = stream_.position();
    auto value = stream_.readI32();
    if (!value) {
        return makeError(where(record.frame, record.start) + ": record cut short: " + what + " at " + at(pos) +
                         " runs past the end of the frame data at " + at(stream_.limit()));
    }
    return *value;
}

// Reads x, y, the icon length and then that many icon bytes. `pos` is set as soon as both
// coordinates are read, so an error in the icon part still leaves the new position behind.
Result<void> FrameReader::readCursorPart(const RecordContext& record, PointF& pos) {
    const std::int32_t x = SR_TRY(readField(record, "cursor x"));
    const std::int32_t y = SR_TRY(readField(record, "cursor y"));
    pos = PointF{static_cast<float>(x), static_cast<float>(y)};
    const std::int64_t lengthPos = stream_.position();
    const std::int32_t length = SR_TRY(readField(record, "icon length"));
    if (length < 0) {
        return makeError(where(record.frame, record.start) + ": icon length " + std::to_string(length) + " at " +
                         at(lengthPos) + " is negative");
    }
    if (length == 0) return {};  // the shape stays
    // Tested before the buffer grows: a damaged length of 2,000,000,000 in a small file ends here
    // instead of in a huge allocation.
    if (length > stream_.remaining()) {
        return makeError(where(record.frame, record.start) + ": icon of " + std::to_string(length) + " bytes at " +
                         at(stream_.position()) + " runs past the end of the frame data at " + at(stream_.limit()));
    }
    iconBytes_.resize(static_cast<std::size_t>(length));
    SR_TRY(stream_.read(iconBytes_));
    auto icon = loadIconForDrawing(iconBytes_);
    // The icon's bytes are already consumed, so a rejected icon costs only the shape: cursor_
    // keeps its old value and the stream stands at the record's first block field.
    if (icon) {
        cursor_ = std::move(*icon);
        recordCursorLoaded_ = true;
    } else if (hooks_.cursorFailed) {
        // The length word takes 4 bytes, so the icon itself starts at lengthPos + 4.
        hooks_.cursorFailed(CursorFailure{record.frame, where(record.frame, record.start) + ": cursor icon at " +
                                                            at(lengthPos + 4) + ": " + icon.error().message});
    }
    return {};
}

// Looks ahead without going back: with a recorded cursor the stream ends up 8 bytes into the
// record of `frame`. Whoever reads that record next must therefore seek from recordStart_ and not
// go on from the current position. nextCursorPos_ changes only once both coordinates have been
// read.
Result<void> FrameReader::readNextCursor(std::int32_t frame) {
    if (!section_->header.hasCursor()) return {};
    if (frame >= section_->header.frameCount) {
        // Nothing follows the last record (the section's lists begin there): the cursor stays put.
        nextCursorPos_ = cursorPos_;
        return {};
    }
    const RecordContext next{frame, stream_.position()};
    const std::int32_t x = SR_TRY(readField(next, "cursor x"));
    const std::int32_t y = SR_TRY(readField(next, "cursor y"));
    nextCursorPos_ = PointF{static_cast<float>(x), static_cast<float>(y)};
    return {};
}

// A size of 0 passes, and so does one that exactly fills what is left of the frame data; judging
// the content is left to the decoder.
Result<std::int32_t> FrameReader::readBlockSize(const RecordContext& record) {
    const std::int64_t sizePos = stream_.position();
    const std::int32_t size = SR_TRY(readField(record, "block size"));
    if (size < 0) {
        return makeError(where(record.frame, record.start) + ": block size " + std::to_string(size) + " at " +
                         at(sizePos) + " is negative");
    }
    if (size > stream_.remaining()) {
        return makeError(where(record.frame, record.start) + ": block of " + std::to_string(size) + " bytes at " +
                         at(stream_.position()) + " runs past the end of the frame data at " + at(stream_.limit()));
    }
    return size;
}

// Two kinds of failure stay apart here: an error in the Result means the record cannot be followed
// any further, while the value false means only this picture is lost.
Result<bool> FrameReader::readAndDecodeBlock(const RecordContext& record, std::int32_t width, std::int32_t height,
                                             Bitmap& out, const BlockPlace* place) {
    const std::int64_t sizePos = stream_.position();
    const std::int32_t size = SR_TRY(readBlockSize(record));
    // Only now, with the bytes known to exist, is the buffer sized for them.
    blockBytes_.resize(static_cast<std::size_t>(size));
    // All the block's bytes are consumed before decoding starts, so a failed decode still leaves
    // the stream at the next marker or terminator.
    SR_TRY(stream_.read(blockBytes_));
    const std::int32_t codec = section_->settings.blockCodec;
    auto decoded = place != nullptr ? decoder_.decodeOnto(codec, blockBytes_, width, height, access_, *place->target,
                                                          place->left, place->top, out)
                                    : decoder_.decode(codec, blockBytes_, width, height, access_, out);
    if (decoded) return true;
    if (hooks_.blockFailed) {
        hooks_.blockFailed(BlockFailure{record.frame, decoded.error().kind,
                                        where(record.frame, record.start) + ": block at " + at(sizePos + 4) + " (" +
                                            std::to_string(width) + " x " + std::to_string(height) +
                                            "): " + decoded.error().message});
    }
    return false;
}

// readBlockSize has already held the size against the remaining bytes, so the skip stays within
// the frame data.
Result<void> FrameReader::passBlock(const RecordContext& record) {
    const std::int32_t size = SR_TRY(readBlockSize(record));
    return stream_.skip(size);
}

// A positive marker announces a rectangle, a size and the block's bytes; the first marker of 0 or
// below ends the record and is returned unjudged. For frame 7 the sequence 1, rectangle, size,
// bytes, -7 handles one block and returns -7. A record without blocks returns at its first marker.
Result<std::int32_t> FrameReader::readBlocks(const RecordContext& record, Bitmap* target) {
    for (;;) {
        const std::int64_t markerPos = stream_.position();
        const std::int32_t marker = SR_TRY(readField(record, "block marker"));
        if (marker <= 0) return marker;  // the terminator
        const std::int32_t left = SR_TRY(readField(record, "block rectangle"));
        const std::int32_t top = SR_TRY(readField(record, "block rectangle"));
        const std::int32_t right = SR_TRY(readField(record, "block rectangle"));
        const std::int32_t bottom = SR_TRY(readField(record, "block rectangle"));
        // Widened first, because the difference of two 32-bit values may not fit in 32 bits: right
        // 2147483647 with left -1 gives 2147483648. Right and bottom are exclusive, so left 10 and
        // right 10 make a width of 0, which is accepted.
        const std::int64_t width = static_cast<std::int64_t>(right) - left;
        const std::int64_t height = static_cast<std::int64_t>(bottom) - top;
        auto rectText = [&] {
            return where(record.frame, record.start) + ": block rectangle (" + std::to_string(left) + ", " +
                   std::to_string(top) + ") - (" + std::to_string(right) + ", " + std::to_string(bottom) +
                   ") of the block at " + at(markerPos);
        };
        if (width < 0) return makeError(rectText() + " has right < left");
        if (height < 0) return makeError(rectText() + " has bottom < top");
        if (width > kMaxFrameSide || height > kMaxFrameSide) {
            return makeError(rectText() + " is " + std::to_string(width) + " x " + std::to_string(height) +
                             " pixels, more than the largest frame side of " + std::to_string(kMaxFrameSide));
        }
        // Comes after the rectangle checks, so that passing over a record refuses the same bad
        // rectangles as drawing it.
        if (!target) {
            SR_TRY(passBlock(record));
            continue;
        }
        const std::int32_t w = static_cast<std::int32_t>(width), h = static_cast<std::int32_t>(height);
        if (!hooks_.blockDrawn) {
            // Nobody looks at the block's own picture: it is decoded straight onto the target.
            const BlockPlace place{target, left, top};
            // The bool is dropped on purpose: a failed block has been reported through the hook
            // already, and the loop goes on with the next marker.
            SR_TRY(readAndDecodeBlock(record, w, h, blockBitmap_, &place));
            continue;
        }
        // The hook needs the block as a picture of its own, so it is decoded into blockBitmap_ and
        // then drawn. The hook runs after the draw and thus finds the target up to date.
        const bool drawn = SR_TRY(readAndDecodeBlock(record, w, h, blockBitmap_));
        if (drawn) {
            target->draw(blockBitmap_, left, top);
            blockDrawn(record.frame, left, top, blockBitmap_);
        }
    }
}

// Frame 12 must end with -12 and frame 0 with 0. Call it directly after the terminator was read,
// since the offset in the message is the stream position less those 4 bytes.
Result<void> FrameReader::checkTerminator(const RecordContext& record, std::int32_t terminator) const {
    if (terminator != -record.frame) {
        return makeError(where(record.frame, record.start) + ": the record ends with terminator " +
                         std::to_string(terminator) + " at " + at(stream_.position() - 4) + ", not " +
                         std::to_string(-record.frame) + ": the records are out of step with the frame numbers");
    }
    return {};
}

// The flag is cleared here for the next record. The reading methods clear it at their start as
// well, because a record that broke off with an error never gets here.
void FrameReader::recordEnded(std::int32_t frame, std::int32_t terminator) {
    if (hooks_.recordRead) hooks_.recordRead(RecordRead{frame, terminator, recordCursorLoaded_});
    recordCursorLoaded_ = false;
}

void FrameReader::blockDrawn(std::int32_t frame, std::int32_t left, std::int32_t top, const Bitmap& picture) {
    if (hooks_.blockDrawn) hooks_.blockDrawn(DrawnBlock{frame, left, top, &picture});
}

// Seeks to the first record itself, so it works from any position. The terminator is passed to the
// hook without being compared. In a section of one frame the look-ahead finds no record and copies
// cursorPos_ to nextCursorPos_.
Result<void> FrameReader::startAtFrame0() {
    const SectionHeader& header = section_->header;
    SR_TRY(stream_.seek(section_->framesPos()));
    const RecordContext record{0, section_->framesPos()};
    recordCursorLoaded_ = false;
    if (header.hasCursor()) SR_TRY(readCursorPart(record, cursorPos_));
    // The picture is decoded straight into the FrameBitmap, which takes its size.
    const bool decoded = SR_TRY(readAndDecodeBlock(record, header.frameWidth, header.frameHeight, frameBitmap_));
    // After a failed decode the bitmap's content is unspecified, so it is replaced by a fresh one
    // of the frame size for later blocks to be drawn on.
    if (decoded)
        blockDrawn(0, 0, 0, frameBitmap_);
    else
        frameBitmap_ = Bitmap(header.frameWidth, header.frameHeight);
    const std::int32_t terminator = SR_TRY(readField(record, "terminator"));
    recordEnded(0, terminator);
    recordStart_ = stream_.position();
    nextFrame_ = 1;
    return readNextCursor(1);
}

Result<void> FrameReader::readframe(std::int32_t n) {
    const SectionHeader& header = section_->header;
    SR_TRY(checkFrame(n, "readframe"));
    // recordStart_ is the offset of nextFrame_'s record alone; any other n would read that record
    // under a wrong number.
    if (n != nextFrame_) {
        return makeError("readframe: " + frameText(n) + " asked while the stream stands at " + frameText(nextFrame_));
    }
    // Back to the record's first byte: with a cursor its x and y were read ahead into nextCursorPos,
    // and are read again here as the shown position.
    SR_TRY(stream_.seek(recordStart_));
    const RecordContext record{n, recordStart_};
    recordCursorLoaded_ = false;
    if (header.hasCursor()) {
        // readCursorPart overwrites this with the same record's coordinates; the value stays only
        // if that read fails before it has both.
        cursorPos_ = nextCursorPos_;
        SR_TRY(readCursorPart(record, cursorPos_));
    }
    // Blocks are drawn onto the picture as it stands; one never made (no start-up before) is black.
    if (frameBitmap_.empty()) frameBitmap_ = Bitmap(header.frameWidth, header.frameHeight);
    if (n == 0) {
        // A renewed frame 0 (a restart): its whole picture is drawn over the FrameBitmap, which
        // keeps its size.
        const bool decoded = SR_TRY(readAndDecodeBlock(record, header.frameWidth, header.frameHeight, blockBitmap_));
        // If the decode failed, the FrameBitmap keeps the picture it had before the restart.
        if (decoded) {
            frameBitmap_.draw(blockBitmap_, 0, 0);
            blockDrawn(0, 0, 0, blockBitmap_);
        }
        const std::int32_t terminator = SR_TRY(readField(record, "terminator"));
        recordEnded(n, terminator);
    } else {
        const std::int32_t terminator = SR_TRY(readBlocks(record, &frameBitmap_));
        recordEnded(n, terminator);
    }
    // Moved on before the look-ahead, so an error in reading the next coordinates still leaves
    // frame n counted as read.
    recordStart_ = stream_.position();
    nextFrame_ = n + 1;
    return readNextCursor(n + 1);
}

// Peeks at the fields that decide, and rewinds unless the record proves empty. With a cursor,
// frame 9 is empty when its record is x, y, 0, -9: 16 bytes, with frame 10 starting right behind
// them.
Result<bool> FrameReader::skipemptyframe() {
    const SectionHeader& header = section_->header;
    if (nextFrame_ < 0 || nextFrame_ >= header.frameCount) return false;
    const std::int64_t entry = stream_.position();
    auto restore = [&] { (void)stream_.seek(entry); };
    const RecordContext record{nextFrame_, recordStart_};

    std::int32_t terminator = 0;
    // Touches only the stream and the local terminator, so seeking back to `entry` undoes it
    // completely.
    auto consumed = [&]() -> Result<bool> {
        // The icon length and the first block marker (or the terminator) lie behind x and y.
        SR_TRY(stream_.seek(recordStart_ + (header.hasCursor() ? 8 : 0)));
        if (header.hasCursor()) {
            const std::int32_t length = SR_TRY(readField(record, "icon length"));
            if (length != 0) return false;
        }
        const std::int32_t marker = SR_TRY(readField(record, "block marker"));
        terminator = marker;
        return marker <= 0;
    };
    auto empty = consumed();
    // Covers both "not empty" and a read error; returning `empty` hands on whichever it was.
    if (!empty || !*empty) {
        restore();
        return empty;
    }
    const std::int64_t nextStart = stream_.position();
    const PointF keptNext = nextCursorPos_;
    // Must succeed before anything is committed, unlike in readframe. With a recorded cursor it
    // replaces the skipped record's own coordinates, while cursorPos_ stays at the last position
    // read.
    auto read = readNextCursor(nextFrame_ + 1);
    if (!read) {
        nextCursorPos_ = keptNext;
        restore();
        return read.error();
    }
    recordStart_ = nextStart;
    recordCursorLoaded_ = false;
    // Called before nextFrame_ is raised, so that the hook gets the number of the skipped frame.
    recordEnded(nextFrame_, terminator);
    ++nextFrame_;
    return true;
}

// The offset and the frame number must belong together, as nothing here compares them. Both are
// stored before the coordinates are read, so an error there leaves the reader already moved.
Result<void> FrameReader::positionAtRecord(std::int64_t recordOffset, std::int32_t frame) {
    SR_TRY(checkFrame(frame, "positionAtRecord"));
    SR_TRY(stream_.seek(recordOffset));
    recordStart_ = recordOffset;
    nextFrame_ = frame;
    if (!section_->header.hasCursor()) return {};
    const RecordContext record{frame, recordOffset};
    const std::int32_t x = SR_TRY(readField(record, "cursor x"));
    const std::int32_t y = SR_TRY(readField(record, "cursor y"));
    nextCursorPos_ = PointF{static_cast<float>(x), static_cast<float>(y)};
    return {};
}

// The frame count itself is allowed and means that all records lie behind. nextCursorPos_ keeps
// its former value; the reading methods take the coordinates from the record again.
Result<void> FrameReader::placeAtRecord(std::int64_t recordOffset, std::int32_t frame) {
    if (frame != section_->header.frameCount) SR_TRY(checkFrame(frame, "placeAtRecord"));
    SR_TRY(stream_.seek(recordOffset));
    recordStart_ = recordOffset;
    nextFrame_ = frame;
    return {};
}

// All requests are checked before decoding, so a refused one leaves target untouched. When
// lastFrame equals keyFrame, decodeRecords gets an empty range and reads nothing.
Result<void> FrameReader::decodeRun(std::int32_t keyFrame, std::int32_t lastFrame, Bitmap& target,
                                    const std::function<void(std::int32_t)>& afterRecord) {
    SR_TRY(checkFrame(keyFrame, "decodeRun"));
    SR_TRY(checkFrame(lastFrame, "decodeRun"));
    if (lastFrame < keyFrame) {
        return makeError("decodeRun: last " + frameText(lastFrame) + " lies before key " + frameText(keyFrame));
    }
    if (keyFrame != nextFrame_) {
        return makeError("decodeRun: key " + frameText(keyFrame) + " asked while the stream stands at " +
                         frameText(nextFrame_));
    }
    SR_TRY(decodeKeyRecord(recordStart_, keyFrame, target));
    return decodeRecords(lastFrame, target, afterRecord);
}

// Needs no particular nextFrame_ beforehand, since the record is found by its offset; recordStart_
// and nextFrame_ are set only once the whole record has been read and its terminator matched.
Result<void> FrameReader::decodeKeyRecord(std::int64_t recordOffset, std::int32_t keyFrame, Bitmap& target) {
    const SectionHeader& header = section_->header;
    SR_TRY(checkFrame(keyFrame, "decodeKeyRecord"));
    SR_TRY(stream_.seek(recordOffset));

    // For frame 0 the record holds the block size at once; a later key frame's single block comes
    // with a marker and a rectangle, passed over since the picture is the whole frame.
    const RecordContext key{keyFrame, recordOffset};
    recordCursorLoaded_ = false;
    if (header.hasCursor()) SR_TRY(readCursorPart(key, cursorPos_));
    if (keyFrame > 0) {
        const std::int64_t markerPos = stream_.position();
        const std::int32_t marker = SR_TRY(readField(key, "block marker"));
        // Without a block there is no whole picture to start from, so this is an error here,
        // though an ordinary record may be empty.
        if (marker <= 0) {
            return makeError(where(keyFrame, key.start) + ": a key frame's record has no block (terminator " +
                             std::to_string(marker) + " at " + at(markerPos) + ")");
        }
        for (int i = 0; i < 4; ++i) (void)SR_TRY(readField(key, "block rectangle"));
    }
    const bool decoded = SR_TRY(readAndDecodeBlock(key, header.frameWidth, header.frameHeight, target));
    if (decoded)
        blockDrawn(keyFrame, 0, 0, target);
    else
        target = Bitmap();
    const std::int32_t keyTerminator = SR_TRY(readField(key, "terminator"));
    SR_TRY(checkTerminator(key, keyTerminator));
    recordEnded(keyFrame, keyTerminator);
    recordStart_ = stream_.position();
    nextFrame_ = keyFrame + 1;
    return {};
}

Result<void> FrameReader::decodeRecords(std::int32_t lastFrame, Bitmap& target,
                                        const std::function<void(std::int32_t)>& afterRecord) {
    return readRecords("decodeRecords", lastFrame, &target, afterRecord);
}

Result<void> FrameReader::passRecords(std::int32_t lastFrame) { return readRecords("passRecords", lastFrame, nullptr, {}); }

// With nextFrame_ at 5, a lastFrame of 4 is an empty range and succeeds, while 3 is refused.
Result<void> FrameReader::readRecords(const char* caller, std::int32_t lastFrame, Bitmap* target,
                                      const std::function<void(std::int32_t)>& afterRecord) {
    const SectionHeader& header = section_->header;
    if (lastFrame < nextFrame_ - 1 || lastFrame >= header.frameCount) {
        return makeError(std::string(caller) + ": frames " + std::to_string(nextFrame_ + 1) + " to " +
                         std::to_string(lastFrame + 1) + " asked of a section of " + std::to_string(header.frameCount) +
                         " frames");
    }
    // The stream may stand 8 bytes into the record after a look-ahead, and the loop needs the
    // record's first byte.
    SR_TRY(stream_.seek(recordStart_));
    for (std::int32_t f = nextFrame_; f <= lastFrame; ++f) {
        const RecordContext record{f, stream_.position()};
        recordCursorLoaded_ = false;
        if (header.hasCursor()) SR_TRY(readCursorPart(record, cursorPos_));
        std::int32_t terminator = 0;
        if (!target && f == 0) {
            // Frame 0's record holds its block at once, without a marker.
            SR_TRY(passBlock(record));
            terminator = SR_TRY(readField(record, "terminator"));
        } else {
            terminator = SR_TRY(readBlocks(record, target));
        }
        // Compared before recordEnded, so a record out of step is never announced to the hook.
        SR_TRY(checkTerminator(record, terminator));
        recordEnded(f, terminator);
        if (afterRecord) afterRecord(f);
    }
    // Set only after the whole run. An error midway leaves both at the run's first record,
    // although target and the cursor may have changed, and afterRecord still sees the old
    // nextFrame().
    recordStart_ = stream_.position();
    nextFrame_ = lastFrame + 1;
    return {};
}

}  // namespace sr
