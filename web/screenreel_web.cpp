// The browser player's core: the C functions the worker calls. One file is open at a time; its
// bytes are read through the worker (sr_web_read), which takes them from a File by slices or from a
// URL by range requests, so the file is never held whole.
//
// Sections and frames are counted from 1 here, as the page and `screenreel frames` count them.

#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/json_writer.h"
#include "base/rgba_pixels.h"
#include "container/block_codec.h"
#include "container/byte_source.h"
#include "container/container.h"
#include "container/key_frame_index.h"
#include "container/password.h"
#include "container/section.h"
#include "engine/full_size_view.h"
#include "web_core.h"
#include "web_painter.h"

// Copies `size` bytes at `offset` of the open file to `out`; returns the number copied (-1: the
// read failed).
EM_JS(int, sr_web_read, (double offset, std::uint8_t* out, int size), {
    return Module.srRead(offset, out, size);
});

// Why the last read failed (a server's answer that is not the part asked for, ...), written to
// `out` (UTF-8, at most `size` bytes with its NUL, cut short if longer); 0 when the worker did not
// say.
EM_JS(int, sr_web_read_error, (char* out, int size), {
    const text = typeof Module.srReadError === 'function' ? Module.srReadError() : "";
    if (!text) return 0;
    stringToUTF8(text, out, size);
    return 1;
});

namespace sr::web {

namespace {

std::string readFailure() {
    char why[1024];
    if (!sr_web_read_error(why, sizeof why)) return "the file could not be read";
    return std::string("the file could not be read: ") + why;
}

// The largest picture the page composes for a PNG or a preview: its RGBA copy crosses from the
// worker to the page and into a canvas, each a copy of its own.
constexpr std::int64_t kMaxPicturePixels = std::int64_t{8192} * 8192;

class WorkerSource final : public ByteSource {
public:
    explicit WorkerSource(std::int64_t size) : size_(size) {}
    std::int64_t size() const override { return size_; }
    Result<void> readAt(std::int64_t offset, std::span<std::uint8_t> out) const override {
        const auto count = static_cast<std::int64_t>(out.size());
        if (offset < 0 || offset > size_ || count > size_ - offset)
            return makeError("read of " + std::to_string(count) + " bytes at offset " + std::to_string(offset) +
                             " lies outside the file (size " + std::to_string(size_) + ")");
        std::size_t done = 0;
        while (done < out.size()) {
            const int chunk = static_cast<int>(std::min<std::size_t>(out.size() - done, 1 << 30));
            const int got = sr_web_read(static_cast<double>(offset + static_cast<std::int64_t>(done)),
                                        out.data() + done, chunk);
            if (got <= 0) return makeError(readFailure(), ErrorKind::Io);
            done += static_cast<std::size_t>(got);
        }
        return {};
    }

private:
    std::int64_t size_;
};

// The pictures of one section, read forward from frame 1; going back starts the section again.
struct SectionPictures {
    std::int32_t index = -1;
    engine::FullSizeOverlays overlays;
    std::unique_ptr<SectionPayload> payload;
    std::unique_ptr<engine::FullSizePictures> pictures;
};

struct OpenFile {
    std::string name;
    std::unique_ptr<WorkerSource> source;
    ContainerInfo container;
    std::vector<SectionPayload> sections;
    std::optional<BlockAccess> access;  // none until the play password is given
    SectionPictures current;  // sr_picture's
    SectionPictures preview;  // sr_preview's
};

std::unique_ptr<OpenFile> file;
std::string lastError;
std::string text;                       // the last string handed out
std::vector<std::string> warnings;      // broken blocks and cursor shapes not yet handed out
std::set<std::string> warned;           // every one reported since the file was opened
std::vector<std::uint8_t> rgba;         // the last picture, RGBA
std::int32_t rgbaWidth = 0;
std::int32_t rgbaHeight = 0;

// A seek may meet a broken block again: each is reported once.
void warn(const std::string& message) {
    if (warned.insert(message).second) warnings.push_back(message);
}

const char* fail(const std::string& message) {
    lastError = message;
    return nullptr;
}

const SectionPayload* section(int s) {
    if (!file || s < 1 || s > static_cast<int>(file->sections.size())) return nullptr;
    return &file->sections[static_cast<std::size_t>(s - 1)];
}

const char* accessName(AccessMode mode) {
    switch (mode) {
        case AccessMode::Open: return "open";
        case AccessMode::Scrambled: return "scrambled";
        case AccessMode::Password: return "play password";
    }
    return "?";
}

// Frame `f` of section `s` composed full size in `slot`, read on from where the slot stands or
// from the nearest key frame. Null after an error (sr_error tells it).
const Bitmap* composed(SectionPictures& slot, int s, int f, const engine::FullSizeOverlays& overlays) {
    const SectionPayload* payload = section(s);
    if (!payload) return fail("no section " + std::to_string(s)), nullptr;
    if (f < 1 || f > payload->header.frameCount)
        return fail("section " + std::to_string(s) + " has " + std::to_string(payload->header.frameCount) +
                    " frames; asked for " + std::to_string(f)),
               nullptr;
    if (!file->access) return fail("the recording is protected by a play password"), nullptr;
    const std::int64_t pixels = std::int64_t{payload->header.frameWidth} * payload->header.frameHeight;
    if (pixels > kMaxPicturePixels)
        return fail("section " + std::to_string(s) + ": the frame is " + std::to_string(payload->header.frameWidth) +
                    " x " + std::to_string(payload->header.frameHeight) + " pixels; the page makes pictures of at most " +
                    std::to_string(kMaxPicturePixels) + " pixels (8192 x 8192)"),
               nullptr;
    const bool sameOverlays = slot.overlays.cursor == overlays.cursor && slot.overlays.clicks == overlays.clicks &&
                              slot.overlays.time == overlays.time;
    if (!slot.pictures || slot.index != s || !sameOverlays) {
        slot = {};
        slot.index = s;
        slot.overlays = overlays;
        const std::string where = "section " + std::to_string(s);
        FrameReaderHooks hooks;
        hooks.blockFailed = [where](const BlockFailure& b) { warn(engine::problemText(where, b)); };
        hooks.cursorFailed = [where](const CursorFailure& c) { warn(engine::problemText(where, c)); };
        slot.pictures = std::make_unique<engine::FullSizePictures>(*file->source, *payload, *file->access, overlays,
                                                                   pagePainter(), std::move(hooks));
    }
    if (auto sought = slot.pictures->seek(f - 1); !sought) {
        const std::string message = "section " + std::to_string(s) + ": " + sought.error().message;
        slot = {};
        return fail(message), nullptr;
    }
    return &slot.pictures->picture();
}

}  // namespace

const ByteSource* openSource() { return file ? file->source.get() : nullptr; }
const SectionPayload* openSection(int s) { return section(s); }
bool openUnlocked() { return file && file->access; }
void setError(const std::string& message) {
    try {
        lastError = message;
    } catch (const std::bad_alloc&) {
        lastError.clear();
    }
}
const ContainerInfo* openContainer() { return file ? &file->container : nullptr; }
const std::string& openName() {
    static const std::string none;
    return file ? file->name : none;
}
std::unique_ptr<ByteSource> newOpenSource() {
    if (!file) return nullptr;
    return std::make_unique<WorkerSource>(file->source->size());
}
const BlockAccess* openAccess() { return file && file->access ? &*file->access : nullptr; }

namespace {

// The work of the exported functions below, each run guarded.

int openFile(double size, const char* name) {
    closePlayer();
    file.reset();
    warnings.clear();
    warned.clear();
    auto opened = std::make_unique<OpenFile>();
    opened->name = name;
    opened->source = std::make_unique<WorkerSource>(static_cast<std::int64_t>(size));
    auto container = recognisePlayerFile(*opened->source);
    if (!container) return fail(notAPlayerFileText(name) + " (" + container.error().message + ")"), 0;
    opened->container = std::move(*container);
    for (std::int32_t i = 0; i < opened->container.sectionCount; ++i) {
        auto payload = readSection(*opened->source, opened->container.sections[static_cast<std::size_t>(i)].range);
        if (!payload)
            return fail(std::string(name) + ": section " + std::to_string(i + 1) + ": " + payload.error().message), 0;
        opened->sections.push_back(std::move(*payload));
    }
    opened->access = accessWithoutPassword(opened->container);
    file = std::move(opened);
    return 1;
}

int checkPassword(const char* typed) {
    if (!file) return 0;
    std::optional<BlockAccess> access = checkPlayPassword(typed, file->container.accessNumber);
    if (!access) return fail("wrong password"), 0;
    file->access = *access;
    file->current = {};
    file->preview = {};
    return 1;
}

const char* infoJson() {
    if (!file) return fail("no file is open");
    std::ostringstream out;
    JsonWriter json(out);
    json.beginObject();
    json.field("fileSize", file->container.fileSize);
    json.field("multiSection", file->container.multiSection);
    json.field("access", accessName(file->container.accessMode));
    json.key("sections").beginArray();
    for (std::size_t i = 0; i < file->sections.size(); ++i) {
        const auto& p = file->sections[i];
        json.beginObject();
        json.field("name", file->container.sections[i].name);
        json.field("width", p.header.frameWidth);
        json.field("height", p.header.frameHeight);
        json.field("frames", p.header.frameCount);
        json.field("period", p.header.framePeriod);
        json.field("cursor", p.header.hasCursor());
        json.field("sound", p.hasSound());
        json.field("caption", p.header.caption.text);
        json.field("clicks", p.clickLines.size() / 8);
        // What the player shows besides the frame: click marks and the play time.
        json.field("clickMarks", p.settings.clickMarks == 1);
        json.field("showTime", p.settings.showTime == 1);
        // What happens at the end: start again (loop) or close (exitAtEnd).
        json.field("loop", p.settings.loop != 0);
        json.field("exitAtEnd", p.settings.exitAtEnd != 0);
        // The key frames seeks start from, counted from 1: the section's index as checked against
        // its frame records (frame 1 alone when it cannot be used), never its raw lines, which a
        // small file may repeat by the million.
        json.key("keyFrames").beginArray();
        for (const KeyFrame& k : usableKeyFrames(*file->source, p).keyFrames) json.value(std::int64_t{k.frame} + 1);
        json.endArray();
        json.endObject();
    }
    json.endArray();
    json.endObject();
    text = out.str();
    return text.c_str();
}

const char* takeWarnings() {
    text.clear();
    for (const auto& w : warnings) text += w + "\n";
    warnings.clear();
    return text.c_str();
}

const std::uint8_t* picture(int s, int f, int bare, int clicks, int time) {
    engine::FullSizeOverlays overlays;
    overlays.cursor = !bare;
    overlays.clicks = clicks != 0;
    overlays.time = time != 0;
    const Bitmap* picture = file ? composed(file->current, s, f, overlays) : nullptr;
    if (!picture) {
        if (!file) fail("no file is open");
        return nullptr;
    }
    rgbaWidth = picture->width;
    rgbaHeight = picture->height;
    rgba.resize(picture->pixels.size() * 4);
    copyAsRgba(picture->pixels, rgba.data());
    return rgba.data();
}

const std::uint8_t* preview(int s, int f, int maxWidth) {
    engine::FullSizeOverlays overlays;
    const Bitmap* picture = file ? composed(file->preview, s, f, overlays) : nullptr;
    if (!picture) {
        if (!file) fail("no file is open");
        return nullptr;
    }
    const std::int32_t width = std::clamp(maxWidth, 1, std::max(picture->width, 1));
    const std::int32_t height =
        std::max<std::int32_t>(1, static_cast<std::int32_t>(std::int64_t{picture->height} * width / std::max(picture->width, 1)));
    rgbaWidth = width;
    rgbaHeight = height;
    rgba.resize(static_cast<std::size_t>(width) * height * 4);
    std::uint8_t* out = rgba.data();
    for (std::int32_t y = 0; y < height; ++y) {
        const std::int64_t sy = std::int64_t{y} * picture->height / height;
        for (std::int32_t x = 0; x < width; ++x) {
            const std::int64_t sx = std::int64_t{x} * picture->width / width;
            out = putRgba(picture->pixels[static_cast<std::size_t>(sy * picture->width + sx)], out);
        }
    }
    return rgba.data();
}

}  // namespace

}  // namespace sr::web

using namespace sr;
using namespace sr::web;

extern "C" {

// The text of the last error.
EMSCRIPTEN_KEEPALIVE const char* sr_error() { return lastError.c_str(); }

// Opens a file of `size` bytes called `name`: its container and every section's payload. 1 on
// success; the errors read as the command line's, with the name for the path.
EMSCRIPTEN_KEEPALIVE int sr_open(double size, const char* name) {
    return guarded([&] { return openFile(size, name); }, 0);
}

EMSCRIPTEN_KEEPALIVE void sr_close() {
    guardedVoid([] {
        closePlayer();
        file.reset();
        rgba = {};
    });
}

// 1 when the recording asks for a play password that has not been given yet.
EMSCRIPTEN_KEEPALIVE int sr_needs_password() { return file && !file->access ? 1 : 0; }

// Checks a typed play password (UTF-8); 1 when it is right, and the pictures can then be read.
EMSCRIPTEN_KEEPALIVE int sr_password(const char* typed) {
    return guarded([&] { return checkPassword(typed); }, 0);
}

EMSCRIPTEN_KEEPALIVE int sr_section_count() { return file ? static_cast<int>(file->sections.size()) : 0; }
EMSCRIPTEN_KEEPALIVE int sr_frame_count(int s) { auto p = section(s); return p ? p->header.frameCount : 0; }
EMSCRIPTEN_KEEPALIVE int sr_frame_period(int s) { auto p = section(s); return p ? p->header.framePeriod : 0; }
EMSCRIPTEN_KEEPALIVE int sr_frame_width(int s) { auto p = section(s); return p ? p->header.frameWidth : 0; }
EMSCRIPTEN_KEEPALIVE int sr_frame_height(int s) { auto p = section(s); return p ? p->header.frameHeight : 0; }

// What the page shows about the file, as JSON; null after an error.
EMSCRIPTEN_KEEPALIVE const char* sr_info_json() {
    return guarded([] { return infoJson(); }, static_cast<const char*>(nullptr));
}

// Broken blocks and cursor shapes met since the last call, one message a line.
EMSCRIPTEN_KEEPALIVE const char* sr_take_warnings() {
    return guarded([] { return takeWarnings(); }, "");
}

// The picture of frame `f` of section `s` as `screenreel frames` makes it, RGBA, frame width x
// height: the composed frame with its caption, the cursor unless `bare`, the click marks with
// `clicks` and the play time with `time`. Null after an error.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* sr_picture(int s, int f, int bare, int clicks, int time) {
    return guarded([&] { return picture(s, f, bare, clicks, time); }, static_cast<const std::uint8_t*>(nullptr));
}

// A small picture of frame `f` of section `s` for the seek bar's preview: the frame with its
// cursor, scaled down (nearest pixel) to at most `maxWidth` pixels across; RGBA, its size by
// sr_picture_width and _height. It is read apart from sr_picture's, so neither throws the other's
// reading back to a key frame. Null after an error.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* sr_preview(int s, int f, int maxWidth) {
    return guarded([&] { return preview(s, f, maxWidth); }, static_cast<const std::uint8_t*>(nullptr));
}

EMSCRIPTEN_KEEPALIVE int sr_picture_width() { return rgbaWidth; }
EMSCRIPTEN_KEEPALIVE int sr_picture_height() { return rgbaHeight; }

}  // extern "C"
