/*
 * Turns full pictures into frame records appended to one growing buffer. For each picture,
 * FrameEncoder chooses between one frame-sized block and the rectangles changedRects finds against
 * the picture before, crops them out and hands them to FrameRecordWriter, which codes, scrambles
 * and appends them. A record runs through beginRecord, its blocks and endRecord in that order, and
 * the writer's open frame number, -1 for none, enforces it. Frames are numbered by the calls to
 * addFrame; finish hands over the result and starts again at frame 0.
 */
#include "authoring/frame_encoder.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

#include "authoring/byte_writer.h"

namespace sr::authoring {

namespace {

// Packs red, green and blue into 5, 6 and 5 bits, dropping the alpha byte, then widens them again:
// 0xFF123456 packs to 0x11AA. Colours that pack alike come out equal, which lets addFrame compare
// pictures at the precision a 16-bit block keeps.
std::uint32_t round565(std::uint32_t p) {
    const std::uint16_t v =
        static_cast<std::uint16_t>((((p >> 16) & 0xF8) << 8) | (((p >> 8) & 0xFC) << 3) | ((p & 0xFF) >> 3));
    return expand565(v);
}

// Integer division rounds toward zero, so both helpers need v >= 0, which rectangles from
// changedRects satisfy. With a = 16, 37 goes down to 32 and up to 48, while 48 stays 48 both ways.
std::int32_t alignDown(std::int32_t v, std::int32_t a) { return v / a * a; }
std::int32_t alignUp(std::int32_t v, std::int32_t a) { return (v + a - 1) / a * a; }

}  // namespace

Bitmap roundTo565(const Bitmap& picture) {
    Bitmap out = picture;
    for (std::uint32_t& p : out.pixels) p = round565(p);
    return out;
}

Bitmap cropPicture(const Bitmap& picture, const BlockRect& rect) {
    // Opaque black first, so a rectangle reaching past the picture has defined pixels there: with
    // a bottom of 1088 over 1080 rows, the last 8 rows stay black.
    Bitmap out(rect.width(), rect.height(), 0xFF000000u);
    out.draw(picture, -rect.left, -rect.top);  // at (-left, -top): clipped to the rectangle
    return out;
}

// ---------------------------------------------------------------------------------------------

FrameRecordWriter::FrameRecordWriter(FrameFormat format)
    : format_(std::move(format)), key_(ScrambleKey::fromText(format_.keyText)) {}

std::int64_t FrameRecordWriter::beginRecord(std::int32_t frame, std::int32_t cursorX, std::int32_t cursorY,
                                            ByteSpan icon) {
    if (frame_ != -1) throw std::invalid_argument("the record of frame " + std::to_string(frame_) + " is still open");
    if (frame < 0) throw std::invalid_argument("negative frame number");
    // Taken before anything is appended, so it points at the record's first byte: after 40 bytes
    // of earlier records it is 160 + 40 = 200.
    const std::int64_t offset = kFirstRecordOffset + static_cast<std::int64_t>(records_.size());
    frame_ = frame;
    blocks_ = 0;
    if (format_.cursor) {
        if (icon.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
            throw std::invalid_argument("icon too large");
        }
        ByteWriter w(records_);
        w.i32(cursorX);
        w.i32(cursorY);
        // Written for an empty icon too, as 0, so the cursor part starts with the same three
        // numbers in every record.
        w.i32(static_cast<std::int32_t>(icon.size()));
        w.bytes(icon);
    }
    return offset;
}

void FrameRecordWriter::addBlock(const BlockRect& rect, const Bitmap& picture) {
    // Coding comes first and scrambling works on the coded bytes; the length written later is that
    // of the finished bytes.
    Bytes stored = encodeBlock(format_.codec, picture, format_.block);
    scrambleblock(stored, format_.access, key_);
    addStoredBlock(rect, stored);
}

void FrameRecordWriter::addStoredBlock(const BlockRect& rect, ByteSpan stored) {
    if (frame_ == -1) throw std::invalid_argument("a block outside a record");
    if (frame_ == 0 && blocks_ > 0) throw std::invalid_argument("frame 0 holds exactly one block");
    if (stored.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw std::invalid_argument("block too large");
    }
    ByteWriter w(records_);
    // A later frame may hold any number of blocks, so each opens with a positive number that
    // cannot be mistaken for the negative terminator. Frame 0 has exactly one block and needs no
    // marker.
    if (frame_ > 0) {
        w.i32(frame_);  // the block marker: the frame number, always > 0
        w.i32(rect.left);
        w.i32(rect.top);
        w.i32(rect.right);
        w.i32(rect.bottom);
    }
    w.i32(static_cast<std::int32_t>(stored.size()));
    w.bytes(stored);
    ++blocks_;
}

void FrameRecordWriter::endRecord() {
    if (frame_ == -1) throw std::invalid_argument("no record to end");
    if (frame_ == 0 && blocks_ != 1) throw std::invalid_argument("frame 0 holds exactly one block");
    // Frame 7 ends with -7 even when it holds no block at all; frame 0 ends with 0.
    ByteWriter(records_).i32(-frame_);
    frame_ = -1;
}

// ---------------------------------------------------------------------------------------------

std::vector<BlockRect> changedRects(const Bitmap& before, const Bitmap& after, std::int32_t tileSize,
                                    std::int32_t mergeDistance) {
    if (before.width != after.width || before.height != after.height) {
        throw std::invalid_argument("pictures of different sizes");
    }
    if (tileSize < 1 || mergeDistance < 0) throw std::invalid_argument("bad tile size or merge distance");
    const std::int32_t width = after.width, height = after.height;
    if (width <= 0 || height <= 0) return {};
    // Rounded up so that a partial tile at the edge counts: 1080 rows in tiles of 16 give 68 tile
    // rows, the last one 8 pixels high.
    const std::int32_t cols = (width + tileSize - 1) / tileSize;
    const std::int32_t rows = (height + tileSize - 1) / tileSize;

    // Changed tiles, found a row segment at a time.
    std::vector<std::uint8_t> dirty(static_cast<std::size_t>(cols) * rows, 0);
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint32_t* a = before.row(y);
        const std::uint32_t* b = after.row(y);
        std::uint8_t* tiles = dirty.data() + static_cast<std::size_t>(y / tileSize) * cols;
        for (std::int32_t c = 0; c < cols; ++c) {
            // One differing row settles a tile, so it is not compared again further down.
            if (tiles[c]) continue;
            const std::int32_t x0 = c * tileSize, x1 = std::min(width, x0 + tileSize);
            if (std::memcmp(a + x0, b + x0, static_cast<std::size_t>(x1 - x0) * 4) != 0) tiles[c] = 1;
        }
    }

    // Clusters: changed tiles within mergeDistance of each other (in both directions).
    std::vector<BlockRect> rects;
    // Flood fill over the tiles. In dirty, 0 is unchanged, 1 is changed and not yet in a cluster,
    // 2 is taken by a cluster. A tile turns 2 as it is queued, so it enters one cluster, once.
    std::vector<std::int32_t> queue;
    for (std::int32_t start = 0; start < cols * rows; ++start) {
        if (dirty[start] != 1) continue;
        dirty[start] = 2;
        queue.assign(1, start);
        std::int32_t c0 = start % cols, c1 = c0, r0 = start / cols, r1 = r0;
        // Goes by index because the loop body appends to the queue, which can move its storage.
        for (std::size_t q = 0; q < queue.size(); ++q) {
            const std::int32_t c = queue[q] % cols, r = queue[q] / cols;
            c0 = std::min(c0, c), c1 = std::max(c1, c), r0 = std::min(r0, r), r1 = std::max(r1, r);
            // A distance of 1 reaches the eight neighbours; 0 reaches only the tile itself, so
            // every changed tile becomes a rectangle of its own.
            for (std::int32_t nr = std::max(0, r - mergeDistance); nr <= std::min(rows - 1, r + mergeDistance); ++nr) {
                for (std::int32_t nc = std::max(0, c - mergeDistance); nc <= std::min(cols - 1, c + mergeDistance);
                     ++nc) {
                    std::uint8_t& t = dirty[static_cast<std::size_t>(nr) * cols + nc];
                    if (t == 1) {
                        t = 2;
                        queue.push_back(nr * cols + nc);
                    }
                }
            }
        }
        // Shrink the cluster's tiles to the pixels that changed.
        const std::int32_t px0 = c0 * tileSize, px1 = std::min(width, (c1 + 1) * tileSize);
        const std::int32_t py0 = r0 * tileSize, py1 = std::min(height, (r1 + 1) * tileSize);
        // Starts inside out, so the first changed pixel sets all the edges. The cluster's box
        // holds at least one, since each of its tiles differs somewhere. With tiles of 16, changes
        // at (20, 5) and (40, 9) give {20, 5, 41, 10}.
        BlockRect r{px1, py1, px0, py0};
        for (std::int32_t y = py0; y < py1; ++y) {
            const std::uint32_t* a = before.row(y);
            const std::uint32_t* b = after.row(y);
            std::int32_t first = px0;
            while (first < px1 && a[first] == b[first]) ++first;
            // Also guards the backward scan below, which has no bound of its own and relies on a
            // differing pixel in the row.
            if (first == px1) continue;
            std::int32_t last = px1 - 1;
            while (a[last] == b[last]) --last;
            r.left = std::min(r.left, first);
            r.right = std::max(r.right, last + 1);
            r.top = std::min(r.top, y);
            // Rows are visited downwards, so the last changed one leaves its value here.
            r.bottom = y + 1;
        }
        rects.push_back(r);
    }
    return rects;
}

// ---------------------------------------------------------------------------------------------

FrameEncoder::FrameEncoder(FrameEncoderOptions options) : options_(std::move(options)), writer_(options_.format) {
    const FrameFormat& f = options_.format;
    if (f.width <= 0 || f.height <= 0) throw std::invalid_argument("frame size must be positive");
    if (options_.keyFrameInterval < 0 || options_.blockAlign < 1) {
        throw std::invalid_argument("bad key frame interval or block alignment");
    }
    result_.format = f;
}

void FrameEncoder::storeBlocks(const Bitmap& picture, const std::vector<BlockRect>& rects) {
    for (const BlockRect& r : rects) writer_.addBlock(r, cropPicture(picture, r));
    // Pushed even when empty, so the list keeps one entry per record, in step with recordOffsets.
    result_.blocks.push_back(rects);
}

void FrameEncoder::addFrame(const Bitmap& picture, std::int32_t cursorX, std::int32_t cursorY, ByteSpan icon) {
    const FrameFormat& f = options_.format;
    if (picture.width != f.width || picture.height != f.height) {
        throw std::invalid_argument("picture of " + std::to_string(picture.width) + " x " +
                                    std::to_string(picture.height) + " in a " + std::to_string(f.width) + " x " +
                                    std::to_string(f.height) + " recording");
    }
    const std::int32_t n = frameCount();
    // With an interval of 100, frames 0, 100 and 200 are key frames; with 0, only frame 0 is.
    const bool key = n == 0 || (options_.keyFrameInterval > 0 && n % options_.keyFrameInterval == 0);

    // Remembered on every frame that brings a shape, because a later key frame may have to repeat
    // it.
    if (!icon.empty()) lastIcon_.assign(icon.begin(), icon.end());
    ByteSpan storedIcon = icon;
    if (f.cursor && (n == 0 || (key && options_.keyFramesCarryShape)) && storedIcon.empty()) {
        // A key frame must rebuild the cursor by itself.
        if (lastIcon_.empty()) throw std::invalid_argument("a cursor recording needs a cursor shape on frame 0");
        storedIcon = lastIcon_;
    }

    // The picture as the player will have it, to compare with the next one: codecs 1 to 3 keep 16
    // bits per pixel, so changes below that are no changes.
    if (f.codec == BlockCodec::Jpeg) {
        current_ = picture;
    } else {
        // Used for comparing only: the codec is given the caller's picture, not this rounded one.
        current_.width = picture.width;
        current_.height = picture.height;
        current_.pixels.resize(picture.pixels.size());
        std::transform(picture.pixels.begin(), picture.pixels.end(), current_.pixels.begin(), round565);
    }

    const std::int64_t offset = writer_.beginRecord(n, cursorX, cursorY, f.cursor ? storedIcon : ByteSpan{});
    if (offset > std::numeric_limits<std::int32_t>::max()) {
        throw std::invalid_argument("frame records beyond 2 GiB cannot be indexed");
    }
    result_.recordOffsets.push_back(offset);
    result_.iconStored.push_back(f.cursor && !storedIcon.empty());
    if (key) {
        result_.keyFrames.push_back(KeyFrame{n, static_cast<std::int32_t>(offset)});
        storeBlocks(picture, {BlockRect{0, 0, f.width, f.height}});
    } else {
        // Frame 0 is always a key frame, so previous_ holds a picture by the time this runs.
        std::vector<BlockRect> rects = changedRects(previous_, current_, options_.tileSize, options_.mergeDistance);
        if (options_.blockAlign > 1) {
            const std::int32_t a = options_.blockAlign;
            for (BlockRect& r : rects) {
                // With an alignment of 16, {20, 5, 41, 10} becomes {16, 0, 48, 16}. Edges past the
                // frame are left as they are, since cropPicture fills that part.
                r = BlockRect{alignDown(r.left, a), alignDown(r.top, a), alignUp(r.right, a), alignUp(r.bottom, a)};
            }
        }
        storeBlocks(picture, rects);
    }
    writer_.endRecord();
    // The new picture becomes the reference for the next frame, key frame or not, and the old
    // buffer is overwritten on the next call.
    std::swap(previous_, current_);
}

EncodedFrames FrameEncoder::finish() {
    // The bytes live in the writer until now and join the offsets and rectangles here, before the
    // result is moved out.
    result_.records = writer_.takeRecords();
    EncodedFrames out = std::move(result_);
    result_ = EncodedFrames{};
    result_.format = options_.format;
    // A fresh writer has no bytes and no open record, so offsets start at 160 again. The next
    // sequence must also bring its own cursor shape, as lastIcon_ is emptied.
    writer_ = FrameRecordWriter(options_.format);
    previous_ = Bitmap();
    lastIcon_.clear();
    return out;
}

void fillSection(SectionSpec& section, EncodedFrames frames, std::int32_t framePeriod) {
    section.frameWidth = frames.format.width;
    section.frameHeight = frames.format.height;
    section.frameCount = frames.frameCount();
    section.framePeriod = framePeriod;
    section.cursorFlag = frames.format.cursor ? 1 : 0;
    section.settings.blockCodec = static_cast<std::int32_t>(frames.format.codec);
    section.keyFrameIndexText = frames.keyFrameIndexText();
    // `frames` is the function's own copy, so its bytes can be moved out; a caller that passes a
    // temporary avoids copying them at all.
    section.frameRecords = std::move(frames.records);
}

}  // namespace sr::authoring
