// Playback in the browser: the desktop's playback object (engine/playback.h) runs in the worker with
// the page's services (page_services.h); the worker calls sr_play_tick when the next timer is due.
//
// Sections and frames are counted from 1 here, as the page counts them.

#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/json_writer.h"
#include "base/rgba_pixels.h"
#include "engine/playback.h"
#include "page_services.h"
#include "web_core.h"
#include "web_painter.h"
#include "web_wave_audio.h"

// The page's text for `source` (a window text of the player, in Chinese) in the page's language,
// written to `out` (UTF-8, at most `size` bytes with its NUL); its length, or -1 when the page keeps
// the Chinese text.
EM_JS(int, sr_web_translate, (const char* source, char* out, int size), {
    const text = typeof Module.srTranslate === 'function' ? Module.srTranslate(UTF8ToString(source)) : null;
    if (typeof text !== 'string') return -1;
    if (lengthBytesUTF8(text) + 1 > size) return -1;
    stringToUTF8(text, out, size);
    return lengthBytesUTF8(text);
});

namespace sr::web {

namespace {

// What the page shows of the playback window and its control window: the display image, the frame
// label, the key-frame bar, the messages. The window's own size and place are the page's: the
// client area is what the page gives (sr_play_resize), in full screen as well.
class PageView final : public engine::PlaybackView {
public:
    explicit PageView(std::function<void()> repainted) : repainted_(std::move(repainted)) {}

    void applyWindowSettings(const engine::WindowSettings& settings) override { caption = settings.title; }
    void setCaption(const std::string& text) override { caption = text; }
    void setBordered(bool) override {}
    void setMaximized(bool) override {}
    void setClientSize(std::int32_t, std::int32_t) override {}
    void moveWindow(std::int32_t, std::int32_t) override {}
    void centreWindow() override {}
    engine::Size clientSize() const override { return client; }
    engine::Size outerSize() const override { return client; }
    engine::Size screenSize() const override { return client; }
    void displayAreaChanged(const engine::DisplayArea&) override { dirty = true; }
    void repaintDisplay() override {
        dirty = true;
        ++repaints;
        if (repainted_) repainted_();
    }
    void setMenuAllowed(bool) override {}
    void setMenuChecked(engine::MenuItem, bool) override {}
    void setMenuEnabled(engine::MenuItem, bool) override {}
    void setToolButton(engine::ToolButton, bool, bool) override {}
    void setFrameLabel(const std::string& text) override { label = text; }
    void refreshdingwei(std::int32_t) override {}
    void drawKeyFrameBar(std::int32_t, std::int32_t current) override { keyFrame = current; }
    void setSectionsButton(bool, const std::string&) override {}
    void addSectionItems(const std::vector<std::string>&) override {}
    void drawCatchUpProgress(std::int32_t) override {}
    bool controlWindowVisible() const override { return true; }
    void showControlWindow() override {}
    void closeControlWindow() override {}
    engine::Size controlWindowSize() const override { return {}; }
    void moveControlWindow(std::int32_t, std::int32_t) override {}
    // The page shows the message beside the picture; playback does not wait for it to be read.
    void showMessage(const std::string& text) override { messages.push_back(text); }
    void beginProgress(std::int32_t, const std::string&) override {}
    void stepProgress(std::int32_t) override {}
    void endProgress() override {}
    void exitProgram() override { ended = true; }
    std::string translate(const char* source) const override {
        char out[512];
        const int n = sr_web_translate(source, out, sizeof out);
        return n < 0 ? std::string(source) : std::string(out, static_cast<std::size_t>(n));
    }

    engine::Size client{640, 480};
    std::string caption;
    std::string label;
    std::int32_t keyFrame = 0;
    std::vector<std::string> messages;  // not yet handed to the page
    bool dirty = false;                 // the display image changed since the page last took it
    bool ended = false;
    std::int64_t repaints = 0;

private:
    std::function<void()> repainted_;
};

// The seeks keep less than on the desktop: a page shares its memory with the browser's.
constexpr std::size_t kPageSeekMemory = std::size_t{32} << 20;

struct PagePlayer {
    PageTimers timers{[] { return emscripten_get_now(); }};
    WebWaveAudio sound;
    NoStartEvent startEvent;
    MemoryTempFiles tempFiles;
    PageMessages messages;
    // A frame step that has drawn its picture looks at the clock (see page_services.h).
    PageView view{[this] { timers.fire(); }};
    engine::Playback playback{{timers, sound, startEvent, tempFiles, messages, view, pagePainter()}};

    PagePlayer() {
        sound.refused = [this](const std::string& why) {
            view.showMessage(replaceFirst(view.translate("声音无法解压: %1"), "%1", why));
        };
    }

    static std::string replaceFirst(std::string text, const std::string& what, const std::string& with) {
        if (auto at = text.find(what); at != std::string::npos) text.replace(at, what.size(), with);
        return text;
    }
};

std::unique_ptr<PagePlayer> player;
std::string state;
std::vector<std::uint8_t> display;  // the display image, RGBA

// The commands of the page's controls (sr_play_command).
enum Command : int {
    kPause = 1,         // pause / resume (N6), as a click on the picture
    kRestart = 2,       // N4
    kFast = 3,          // N12
    kLoop = 4,          // N3
    kExitAtEnd = 5,     // N7
    kAutoScale = 6,     // N2
    kShowTime = 7,      // N10
    kShowFrame = 8,     // the positioning bar, go to frame, previous frame: frame `arg`
    kNextFrame = 9,     // the control window's next-frame button
    kKeyFrame = 10,     // play on from key frame `arg` (from 0), as the key-frame bar does
    kSection = 11,      // section `arg`, from its start
};

// Runs the work of a playback function the worker calls (see guarded). After an exception the
// playback object may stand anywhere in a frame step: it is ended, and sr_error says why.
template <typename Work, typename Answer = std::invoke_result_t<Work>>
Answer playbackGuarded(Work&& work, Answer failed) noexcept {
    bool threw = true;
    const Answer answer = guarded(
        [&] {
            Answer done = work();
            threw = false;
            return done;
        },
        failed);
    if (threw) player.reset();
    return answer;
}

// The work of the exported functions below, each run guarded.

int startPlaying(const char* commandLine, int clientWidth, int clientHeight) {
    player.reset();
    const ContainerInfo* container = openContainer();
    const BlockAccess* access = openAccess();
    if (!container || !access) {
        setError(container ? "the recording is protected by a play password" : "no file is open");
        return 0;
    }
    auto opened = std::make_unique<PagePlayer>();
    opened->view.client = {std::max(clientWidth, 1), std::max(clientHeight, 1)};
    opened->playback.setSeekMemoryBudget(kPageSeekMemory);
    PlayerFile file;
    file.path = openName();
    file.source = newOpenSource();
    file.container = *container;
    file.reopen = []() -> Result<std::unique_ptr<ByteSource>> { return newOpenSource(); };
    player = std::move(opened);
    player->playback.FormCreate(std::move(file), *access, commandLine);
    player->playback.FormShow();
    return 1;
}

int runCommand(int command, int arg) {
    if (!player || player->playback.closing()) return 1;
    engine::Playback& p = player->playback;
    switch (command) {
        case kPause: p.N6Click(); break;
        case kRestart: p.N4Click(); break;
        case kFast: p.N12Click(); break;
        case kLoop: p.N3Click(); break;
        case kExitAtEnd: p.N7Click(); break;
        case kAutoScale: p.N2Click(); p.FormResize(); break;
        case kShowTime: p.N10Click(); break;
        case kShowFrame:
            if (arg >= 1 && arg <= p.frameCount()) p.showFrame(arg - 1);
            break;
        case kNextFrame:
            // One frame step, run now as the control window runs it.
            if (p.nextFrame() < p.frameCount()) p.FrameStep();
            break;
        case kKeyFrame: p.restartAtKeyFrame(arg); break;
        case kSection: p.playdjexei(arg - 1); break;
        default: break;
    }
    player->messages.processPendingMessages();
    return 1;
}

const char* playState() {
    std::ostringstream out;
    JsonWriter json(out);
    json.beginObject();
    if (player) {
        const engine::Playback& p = player->playback;
        const engine::PlayMarks& marks = p.marks();
        json.field("section", std::int64_t{p.currentSection()} + 1);
        // The frame shown: the step that showed it has moved on to the next.
        json.field("frame", std::int64_t{std::max(p.nextFrame(), 1)});
        json.field("frames", p.frameCount());
        json.field("period", p.framePeriod());
        json.field("paused", marks.checked(engine::MenuItem::N6));
        json.field("fast", marks.checked(engine::MenuItem::N12));
        json.field("fastEnabled", marks.enabled(engine::MenuItem::N12));
        json.field("loop", marks.checked(engine::MenuItem::N3));
        json.field("exitAtEnd", marks.checked(engine::MenuItem::N7));
        json.field("autoScale", marks.checked(engine::MenuItem::N2));
        json.field("showTime", marks.checked(engine::MenuItem::N10));
        json.field("ended", player->view.ended);
        json.field("label", player->view.label);
        json.field("caption", player->view.caption);
        json.field("keyFrame", player->view.keyFrame);
        json.field("repaints", player->view.repaints);
        json.field("soundOpen", p.soundOpen());
        json.field("soundMs", player->sound.positionMs());
        json.key("messages").beginArray();
        for (const std::string& m : player->view.messages) json.value(m);
        json.endArray();
        player->view.messages.clear();
    }
    json.endObject();
    state = out.str();
    return state.c_str();
}

const std::uint8_t* displayImage(int always) {
    if (!player || (!player->view.dirty && !always)) return nullptr;
    player->view.dirty = false;
    const Bitmap& image = player->playback.presentation().displayImage();
    display.resize(image.pixels.size() * 4);
    copyAsRgba(image.pixels, display.data());
    return display.empty() ? nullptr : display.data();
}

}  // namespace

void closePlayer() { player.reset(); }

}  // namespace sr::web

using namespace sr;
using namespace sr::web;

extern "C" {

// Starts playing the open file as the player does when it is opened: the first section from its
// first frame, with the recording's settings. `commandLine` is the player's ("nowav": no sound).
// 1 on success.
EMSCRIPTEN_KEEPALIVE int sr_play_start(const char* commandLine, int clientWidth, int clientHeight) {
    return playbackGuarded([&] { return startPlaying(commandLine, clientWidth, clientHeight); }, 0);
}

EMSCRIPTEN_KEEPALIVE void sr_play_stop() { player.reset(); }

// Fires what is due by now on the worker's clock (performance.now()) and runs the frame steps it
// posted; answers when the next timer is due, -1 when none runs, or -2 when the playback failed
// and ended (sr_error tells why).
EMSCRIPTEN_KEEPALIVE double sr_play_tick() {
    return playbackGuarded(
        [] {
            if (!player) return -1.0;
            runDue(player->timers, player->messages);
            return player->timers.nextDue();
        },
        -2.0);
}

EMSCRIPTEN_KEEPALIVE double sr_play_now() { return emscripten_get_now(); }

// One of the controls (Command); `arg` as the command says. 0 when the playback failed and ended
// (sr_error tells why).
EMSCRIPTEN_KEEPALIVE int sr_play_command(int command, int arg) {
    return playbackGuarded([&] { return runCommand(command, arg); }, 0);
}

// The page's room for the picture changed (a resize, full screen). 0 when the playback failed.
EMSCRIPTEN_KEEPALIVE int sr_play_resize(int width, int height) {
    return playbackGuarded(
        [&] {
            if (!player) return 1;
            player->view.client = {std::max(width, 1), std::max(height, 1)};
            player->playback.FormResize();
            return 1;
        },
        0);
}

// Where playback stands, as JSON; the messages shown since the last call go with it.
EMSCRIPTEN_KEEPALIVE const char* sr_play_state() {
    return guarded([] { return playState(); }, "{\"messages\":[]}");
}

// The display image when it changed since the last call (RGBA, its size by sr_play_display_width
// and _height), else null.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* sr_play_display(int always) {
    return guarded([&] { return displayImage(always); }, static_cast<const std::uint8_t*>(nullptr));
}

EMSCRIPTEN_KEEPALIVE int sr_play_display_width() {
    return player ? player->playback.presentation().displayImage().width : 0;
}
EMSCRIPTEN_KEEPALIVE int sr_play_display_height() {
    return player ? player->playback.presentation().displayImage().height : 0;
}

}  // extern "C"
