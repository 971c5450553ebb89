// The browser player's core: the C functions the worker calls, each a call on the one session (the
// open file and what the page has asked of it). One file is open at a time; its bytes are read
// through the worker (sr_web_read), which takes them from a File by slices or from a URL by range
// requests, so the file is never held whole.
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
#include "container/file_summary.h"
#include "container/password.h"
#include "container/section.h"
#include "engine/export_plan.h"
#include "engine/full_size_view.h"
#include "engine/resume_positions.h"
#include "page_numbers.h"
#include "platform/recording_identity.h"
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

// The names the page knows the kinds of failure by (sr_error_kind).
const char* kindName(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::Malformed: return "malformed";
    case ErrorKind::Io: return "io";
    case ErrorKind::Inflate: return "inflate";
    case ErrorKind::Capacity: return "capacity";
    case ErrorKind::Unsupported: return "unsupported";
    }
    return "failed";
}

const char* kindName(PageError kind) {
    switch (kind) {
    case PageError::Password: return "password";
    case PageError::Usage: return "usage";
    case PageError::Memory: return "memory";
    case PageError::Failed: return "failed";
    }
    return "failed";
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
    std::unique_ptr<engine::FullSizePictures> pictures;
};

struct OpenFile {
    std::string name;
    std::unique_ptr<WorkerSource> source;
    ContainerInfo container;
    // What the file holds, every section read (their payloads are the ones played), and its JSON
    // for the page's info: the same fields as `screenreel info --json`.
    FileSummary summary;
    std::string summaryJson;
    std::optional<BlockAccess> access;  // none until the play password is given
    std::string identity;               // size and hash of the last bytes, once asked for
    SectionPictures current;  // sr_picture's
    SectionPictures preview;  // sr_preview's
};

// The open file and what the page has asked of it: the last error, the last text and picture
// handed out (their memory stays the core's until the next call), the problems met while reading
// pictures.
class Session {
public:
    int open(double size, const char* name);
    void close();
    bool needsPassword() const { return file_ && !file_->access; }
    int checkPassword(const char* typed);
    const char* infoJson();
    const char* takeWarnings();
    const char* resumeLatest(const char* store);
    const char* resumeKeep(const char* store, int s, int f, int frames, int period);
    const std::uint8_t* picture(int s, int f, int bare, int clicks, int time);
    const std::uint8_t* preview(int s, int f, int maxWidth);
    std::int32_t pictureWidth() const { return rgbaWidth_; }
    std::int32_t pictureHeight() const { return rgbaHeight_; }

    const char* error() const { return lastError_.c_str(); }
    const char* errorKind() const { return lastErrorKind_; }
    void setError(const std::string& message, const char* kind) {
        lastErrorKind_ = kind;
        try {
            lastError_ = message;
        } catch (const std::bad_alloc&) {
            lastError_.clear();
        }
    }
    const OpenFile* file() const { return file_.get(); }
    const SectionPayload* section(int s) const {
        if (!file_ || s < 1 || s > static_cast<int>(file_->summary.sections.size())) return nullptr;
        return &file_->summary.sections[static_cast<std::size_t>(s - 1)].payload;
    }

private:
    const char* fail(const std::string& message, PageError kind) {
        setError(message, kindName(kind));
        return nullptr;
    }
    const char* fail(const Error& error, const std::string& where = {}) {
        setError(where + error.message, kindName(error.kind));
        return nullptr;
    }
    // A seek may meet a broken block again: each is reported once.
    void warn(const std::string& message) {
        if (warned_.insert(message).second) warnings_.push_back(message);
    }
    const Bitmap* composed(SectionPictures& slot, int s, int f, const engine::FullSizeOverlays& overlays);

    std::unique_ptr<OpenFile> file_;
    std::string lastError_;
    const char* lastErrorKind_ = "failed";
    std::string text_;                  // the last string handed out
    std::vector<std::string> warnings_;  // broken blocks and cursor shapes not yet handed out
    std::set<std::string> warned_;       // every one reported since the file was opened
    std::vector<std::uint8_t> rgba_;     // the last picture, RGBA
    std::int32_t rgbaWidth_ = 0;
    std::int32_t rgbaHeight_ = 0;
};

Session& session() {
    static Session one;
    return one;
}

const char* Session::resumeLatest(const char* store) {
    if (!file_) return "null";
    if (file_->identity.empty()) {
        auto identity = platform::recordingIdentity(*file_->source);
        if (!identity) return "null";  // unreadable: nothing to continue, the file plays from the start
        file_->identity = std::move(*identity);
    }
    const auto point = engine::ResumePositions::parse(store).findLatest(file_->identity);
    if (!point || point->section >= file_->container.sectionCount) return "null";
    std::ostringstream out;
    JsonWriter json(out);
    json.beginObject();
    json.field("section", std::int64_t{point->section} + 1);
    json.field("frame", std::int64_t{point->frame} + 1);
    json.field("text", engine::clockText(point->ms));
    json.endObject();
    text_ = out.str();
    return text_.c_str();
}

const char* Session::resumeKeep(const char* store, int s, int f, int frames, int period) {
    if (!file_) return nullptr;
    if (file_->identity.empty()) {
        auto identity = platform::recordingIdentity(*file_->source);
        if (!identity) return nullptr;
        file_->identity = std::move(*identity);
    }
    engine::ResumePositions positions = engine::ResumePositions::parse(store);
    const std::int32_t shown = std::max(f - 1, 0);
    positions.remember(file_->identity, {std::max(s - 1, 0), shown, std::int64_t{shown} * period},
                       std::int64_t{frames} * period);
    text_ = positions.text();
    return text_.c_str();
}

// Frame `f` of section `s` composed full size in `slot`, read on from where the slot stands or
// from the nearest key frame. Null after an error (sr_error tells it).
const Bitmap* Session::composed(SectionPictures& slot, int s, int f, const engine::FullSizeOverlays& overlays) {
    const SectionPayload* payload = section(s);
    if (!payload) return fail("no section " + std::to_string(s), PageError::Usage), nullptr;
    if (f < 1 || f > payload->header.frameCount)
        return fail("section " + std::to_string(s) + " has " + std::to_string(payload->header.frameCount) +
                        " frames; asked for " + std::to_string(f),
                    PageError::Usage),
               nullptr;
    if (!file_->access) return fail("the recording is protected by a play password", PageError::Password), nullptr;
    const std::int64_t pixels = std::int64_t{payload->header.frameWidth} * payload->header.frameHeight;
    if (pixels > kMaxPicturePixels)
        return fail(makeError("section " + std::to_string(s) + ": the frame is " +
                                  std::to_string(payload->header.frameWidth) + " x " +
                                  std::to_string(payload->header.frameHeight) +
                                  " pixels; the page makes pictures of at most " + std::to_string(kMaxPicturePixels) +
                                  " pixels (8192 x 8192)",
                              ErrorKind::Capacity)),
               nullptr;
    const bool sameOverlays = slot.overlays.cursor == overlays.cursor && slot.overlays.clicks == overlays.clicks &&
                              slot.overlays.time == overlays.time;
    if (!slot.pictures || slot.index != s || !sameOverlays) {
        slot = {};
        slot.index = s;
        slot.overlays = overlays;
        const std::string where = "section " + std::to_string(s);
        FrameReaderHooks hooks;
        hooks.blockFailed = [this, where](const BlockFailure& b) { warn(engine::problemText(where, b)); };
        hooks.cursorFailed = [this, where](const CursorFailure& c) { warn(engine::problemText(where, c)); };
        slot.pictures = std::make_unique<engine::FullSizePictures>(*file_->source, *payload, *file_->access, overlays,
                                                                   pagePainter(), std::move(hooks));
    }
    if (auto sought = slot.pictures->seek(f - 1); !sought) {
        const Error error = sought.error();
        slot = {};
        return fail(error, "section " + std::to_string(s) + ": "), nullptr;
    }
    return &slot.pictures->picture();
}

int Session::open(double size, const char* name) {
    endExport();
    closePlayer();
    file_.reset();
    warnings_.clear();
    warned_.clear();
    const std::optional<std::int64_t> bytes = byteCountFromPage(size);
    if (!bytes)
        return fail(std::string(name) + ": the file's size is not a number of bytes the page can read (0 to 2^53)",
                    PageError::Usage),
               0;
    auto opened = std::make_unique<OpenFile>();
    opened->name = name;
    opened->source = std::make_unique<WorkerSource>(*bytes);
    auto container = recognisePlayerFile(*opened->source);
    if (!container)
        return fail(makeError(notAPlayerFileText(name) + " (" + container.error().message + ")", container.error().kind)), 0;
    opened->container = std::move(*container);
    opened->summary = summariseFile(*opened->source, opened->container, KeyFrameList::Checked);
    for (const SectionSummary& s : opened->summary.sections) {
        if (s.ok) continue;
        // The summary keeps the text of a section's failure: its kind is that of reading it again.
        auto again = readSection(*opened->source, s.range);
        const ErrorKind kind = again ? ErrorKind::Malformed : again.error().kind;
        return fail(makeError(std::string(name) + ": section " + std::to_string(s.index) + ": " + s.error, kind)), 0;
    }
    std::ostringstream json;
    writeFileSummaryJson(json, opened->summary);
    opened->summaryJson = json.str();
    opened->access = accessWithoutPassword(opened->container);
    file_ = std::move(opened);
    return 1;
}

void Session::close() {
    endExport();
    closePlayer();
    file_.reset();
    rgba_ = {};
}

int Session::checkPassword(const char* typed) {
    if (!file_) return 0;
    std::optional<BlockAccess> access = checkPlayPassword(typed, file_->container.accessNumber);
    if (!access) return fail("wrong password", PageError::Password), 0;
    file_->access = *access;
    file_->current = {};
    file_->preview = {};
    return 1;
}

const char* Session::infoJson() {
    if (!file_) return fail("no file is open", PageError::Usage);
    return file_->summaryJson.c_str();
}

const char* Session::takeWarnings() {
    text_.clear();
    for (const auto& w : warnings_) text_ += w + "\n";
    warnings_.clear();
    return text_.c_str();
}

const std::uint8_t* Session::picture(int s, int f, int bare, int clicks, int time) {
    if (!file_) return fail("no file is open", PageError::Usage), nullptr;
    engine::FullSizeOverlays overlays;
    overlays.cursor = !bare;
    overlays.clicks = clicks != 0;
    overlays.time = time != 0;
    const Bitmap* picture = composed(file_->current, s, f, overlays);
    if (!picture) return nullptr;
    rgbaWidth_ = picture->width;
    rgbaHeight_ = picture->height;
    rgba_.resize(picture->pixels.size() * 4);
    copyAsRgba(picture->pixels, rgba_.data());
    return rgba_.data();
}

const std::uint8_t* Session::preview(int s, int f, int maxWidth) {
    if (!file_) return fail("no file is open", PageError::Usage), nullptr;
    const Bitmap* picture = composed(file_->preview, s, f, engine::FullSizeOverlays{});
    if (!picture) return nullptr;
    const std::int32_t width = std::clamp(maxWidth, 1, std::max(picture->width, 1));
    const std::int32_t height =
        std::max<std::int32_t>(1, static_cast<std::int32_t>(std::int64_t{picture->height} * width / std::max(picture->width, 1)));
    rgbaWidth_ = width;
    rgbaHeight_ = height;
    rgba_.resize(static_cast<std::size_t>(width) * height * 4);
    std::uint8_t* out = rgba_.data();
    for (std::int32_t y = 0; y < height; ++y) {
        const std::int64_t sy = std::int64_t{y} * picture->height / height;
        for (std::int32_t x = 0; x < width; ++x) {
            const std::int64_t sx = std::int64_t{x} * picture->width / width;
            out = putRgba(picture->pixels[static_cast<std::size_t>(sy * picture->width + sx)], out);
        }
    }
    return rgba_.data();
}

}  // namespace

const ByteSource* openSource() { return session().file() ? session().file()->source.get() : nullptr; }
const SectionPayload* openSection(int s) { return session().section(s); }
bool openUnlocked() { return session().file() && session().file()->access; }
void setError(const std::string& message, PageError kind) { session().setError(message, kindName(kind)); }
void setError(const Error& error, const std::string& where) { session().setError(where + error.message, kindName(error.kind)); }
const ContainerInfo* openContainer() { return session().file() ? &session().file()->container : nullptr; }
const std::string& openName() {
    static const std::string none;
    return session().file() ? session().file()->name : none;
}
std::unique_ptr<ByteSource> newOpenSource() {
    if (!session().file()) return nullptr;
    return std::make_unique<WorkerSource>(session().file()->source->size());
}
const BlockAccess* openAccess() {
    const OpenFile* file = session().file();
    return file && file->access ? &*file->access : nullptr;
}

}  // namespace sr::web

using namespace sr;
using namespace sr::web;

extern "C" {

// The text of the last error.
EMSCRIPTEN_KEEPALIVE const char* sr_error() { return session().error(); }

// The kind of the last error: the core's ErrorKind ("malformed", "io", "inflate", "capacity",
// "unsupported") or the page's own ("password", "usage", "memory", "failed").
EMSCRIPTEN_KEEPALIVE const char* sr_error_kind() { return session().errorKind(); }

// Opens a file of `size` bytes called `name`: its container and every section's payload. 1 on
// success; the errors read as the command line's, with the name for the path.
EMSCRIPTEN_KEEPALIVE int sr_open(double size, const char* name) {
    return guarded([&] { return session().open(size, name); }, 0);
}

EMSCRIPTEN_KEEPALIVE void sr_close() {
    guardedVoid([] { session().close(); });
}

// 1 when the recording asks for a play password that has not been given yet.
EMSCRIPTEN_KEEPALIVE int sr_needs_password() { return session().needsPassword() ? 1 : 0; }

// Checks a typed play password (UTF-8); 1 when it is right, and the pictures can then be read.
EMSCRIPTEN_KEEPALIVE int sr_password(const char* typed) {
    return guarded([&] { return session().checkPassword(typed); }, 0);
}

// How many play passwords the page's own field takes before the opening fails, as the player's
// dialog and the command line take.
EMSCRIPTEN_KEEPALIVE int sr_password_tries() { return kPasswordTries; }

// Where the open file was last left, from the page's stored positions (`store`, what
// sr_resume_keep gave before, or anything else: a damaged store reads as far as it makes sense):
// {"section": s, "frame": f, "text": "23:10"} (both from 1), or "null". The same rule and store
// as the desktop's; the recording is known by its contents, not its name.
EMSCRIPTEN_KEEPALIVE const char* sr_resume_latest(const char* store) {
    return guarded([&] { return session().resumeLatest(store ? store : ""); }, "null");
}

// The stored positions with where the open file is left now: section `s` and frame `f` (from 1)
// of `frames` frames of `period` ms. Forgotten near the start or the end. Null when no file is open.
EMSCRIPTEN_KEEPALIVE const char* sr_resume_keep(const char* store, int s, int f, int frames, int period) {
    return guarded([&] { return session().resumeKeep(store ? store : "", s, f, frames, period); },
                   static_cast<const char*>(nullptr));
}

// The file name a saved picture of frame `f` of section `s` (both from 1) gets, as `screenreel
// frames` names it.
EMSCRIPTEN_KEEPALIVE const char* sr_picture_name(int s, int f) {
    static std::string name;
    name = engine::framePictureName(s, f);
    return name.c_str();
}

// What the file holds, as `screenreel info --json` tells it (the key frames those seeks start
// from); null after an error.
EMSCRIPTEN_KEEPALIVE const char* sr_info_json() {
    return guarded([] { return session().infoJson(); }, static_cast<const char*>(nullptr));
}

// Broken blocks and cursor shapes met since the last call, one message a line.
EMSCRIPTEN_KEEPALIVE const char* sr_take_warnings() {
    return guarded([] { return session().takeWarnings(); }, "");
}

// The picture of frame `f` of section `s` as `screenreel frames` makes it, RGBA, frame width x
// height: the composed frame with its caption, the cursor unless `bare`, the click marks with
// `clicks` and the play time with `time`. Null after an error.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* sr_picture(int s, int f, int bare, int clicks, int time) {
    return guarded([&] { return session().picture(s, f, bare, clicks, time); }, static_cast<const std::uint8_t*>(nullptr));
}

// A small picture of frame `f` of section `s` for the seek bar's preview: the frame with its
// cursor, scaled down (nearest pixel) to at most `maxWidth` pixels across; RGBA, its size by
// sr_picture_width and _height. It is read apart from sr_picture's, so neither throws the other's
// reading back to a key frame. Null after an error.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* sr_preview(int s, int f, int maxWidth) {
    return guarded([&] { return session().preview(s, f, maxWidth); }, static_cast<const std::uint8_t*>(nullptr));
}

EMSCRIPTEN_KEEPALIVE int sr_picture_width() { return session().pictureWidth(); }
EMSCRIPTEN_KEEPALIVE int sr_picture_height() { return session().pictureHeight(); }

}  // extern "C"
