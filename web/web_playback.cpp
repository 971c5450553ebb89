// Playback in the browser: the desktop's playback (engine/playback_contract.h) runs in the worker with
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
#include "engine/player_keys.h"
#include "engine/playback_contract.h"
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

// sr_play_tick's answer when the playback failed: below every time, and apart from "no timer" (-1).
constexpr double kPlaybackFailed = -2.0;

// The page's drawing surface and message boxes: the display image, repainted on the worker's
// canvas, and the messages, shown beside the picture. The client area is what the page gives
// (sr_play_resize), in full screen as well; the page has no windows to place and shows no progress
// window, so it gives the playback object no such ports, and it reads the rest of what it shows
// (label, key frame, marks, caption) from the playback's state when it polls.
class PageView final : public engine::DrawingSurface, public engine::MessageBoxes {
public:
    explicit PageView(std::function<void()> repainted) : repainted_(std::move(repainted)) {}

    engine::Size clientSize() const override { return client; }
    void displayAreaChanged(const engine::DisplayArea&) override { dirty = true; }
    void repaintDisplay() override {
        dirty = true;
        ++repaints;
        if (repainted_) repainted_();
    }
    // The page shows the message beside the picture; playback does not wait for it to be read.
    void showMessage(const std::string& text) override { messages.push_back(text); }
    std::string translate(const char* source) const override {
        char out[512];
        const int n = sr_web_translate(source, out, sizeof out);
        return n < 0 ? std::string(source) : std::string(out, static_cast<std::size_t>(n));
    }

    engine::Size client{640, 480};
    std::vector<std::string> messages;  // not yet handed to the page
    bool dirty = false;                 // the display image changed since the page last took it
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
    engine::PlaybackSession playback{{timers, sound, startEvent, tempFiles, messages, pagePainter(), {view, view}}};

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
        if (container) setError("the recording is protected by a play password", PageError::Password);
        else setError("no file is open", PageError::Usage);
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

// A frame or section number as the page counts it (from 1) as the engine counts it (from 0);
// -1, which no command takes, for a number below 1.
std::int32_t fromOne(int number) { return number >= 1 ? number - 1 : -1; }

int runCommand(int command, int arg) {
    if (!player || player->playback.state().closing()) return 1;
    if (command < 0 || static_cast<std::size_t>(command) >= engine::playbackCommandNames().size()) return 1;
    engine::PlaybackSession& p = player->playback;
    switch (const auto c = static_cast<engine::PlaybackCommand>(command)) {
        case engine::PlaybackCommand::ShowFrame:
        case engine::PlaybackCommand::Section: p.run(c, fromOne(arg)); break;
        case engine::PlaybackCommand::AutoScale:
            // No window is resized by the switch here: the picture is laid out anew at once.
            p.run(c);
            p.run(engine::PlaybackCommand::Resize);
            break;
        default: p.run(c, arg); break;
    }
    player->messages.processPendingMessages();
    return 1;
}

const char* playState() {
    std::ostringstream out;
    JsonWriter json(out);
    json.beginObject();
    if (player) {
        const engine::PlaybackState& p = player->playback.state();
        const engine::PlayMarks& marks = p.marks;
        json.field("section", std::int64_t{p.section} + 1);
        // The frame shown: the step that showed it has moved on to the next.
        json.field("frame", std::int64_t{std::max(p.nextFrame, 1)});
        json.field("frames", p.frameCount);
        json.field("period", p.framePeriod);
        json.field("paused", marks.checked(engine::MenuItem::N6));
        json.field("fast", marks.checked(engine::MenuItem::N12));
        json.field("fastEnabled", marks.enabled(engine::MenuItem::N12));
        json.field("loop", marks.checked(engine::MenuItem::N3));
        json.field("exitAtEnd", marks.checked(engine::MenuItem::N7));
        json.field("autoScale", marks.checked(engine::MenuItem::N2));
        json.field("showTime", marks.checked(engine::MenuItem::N10));
        json.field("ended", p.closed());
        json.field("label", p.frameLabel);
        json.field("caption", p.caption);
        json.field("keyFrame", p.keyFrameBar.current);
        json.field("repaints", player->view.repaints);
        json.field("soundOpen", p.soundOpen);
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
    const Bitmap& image = player->playback.displayImage();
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
// posted; answers when the next timer is due, -1 when none runs, or kPlaybackFailed when the
// playback failed and ended (sr_error tells why).
EMSCRIPTEN_KEEPALIVE double sr_play_tick() {
    return playbackGuarded(
        [] {
            if (!player) return -1.0;
            runDue(player->timers, player->messages);
            return player->timers.nextDue();
        },
        kPlaybackFailed);
}

// What sr_play_tick answers when the playback failed; the worker asks once, when the core starts.
EMSCRIPTEN_KEEPALIVE double sr_play_failed_code() { return kPlaybackFailed; }

EMSCRIPTEN_KEEPALIVE double sr_play_now() { return emscripten_get_now(); }

// One of the controls: a command by its number in sr_play_commands' table; `arg` as the command
// says, frames and sections counted from 1. 0 when the playback failed and ended (sr_error tells
// why).
EMSCRIPTEN_KEEPALIVE int sr_play_command(int command, int arg) {
    return playbackGuarded([&] { return runCommand(command, arg); }, 0);
}

// A key pressed while the player has the focus, named as KeyboardEvent.key names it: as JSON,
// {"action": "seek", "amount": -5000, "done": true} when it is one of the keys media players
// share, done when the playback did it with its own commands (seeks, frame steps, sections), not
// done when the page does it itself (speed, volume, mute, full screen, the list of keys); "null"
// for any other key, which the page leaves alone. The same table and rules as the desktop's.
EMSCRIPTEN_KEEPALIVE const char* sr_play_key(const char* key) {
    static std::string answer;
    return guarded(
        [&] {
            const std::optional<engine::KeyCommand> command = engine::keyCommand(key ? key : "");
            if (!command) return "null";
            bool done = false;
            if (player && !player->playback.state().closing()) {
                engine::PlaybackSession& p = player->playback;
                done = engine::runPlayerKey(*command, p.state(),
                                            [&](engine::PlaybackCommand c, std::int32_t a) { p.run(c, a); });
                player->messages.processPendingMessages();
            }
            std::ostringstream out;
            JsonWriter json(out);
            json.beginObject();
            json.field("action", engine::keyActionName(command->action));
            json.field("amount", std::int64_t{command->amount});
            json.field("done", done);
            json.endObject();
            answer = out.str();
            return answer.c_str();
        },
        "null");
}

// The names sr_play_key answers, as a JSON array; the worker asks once, when the core starts, so
// that the page knows at once which keys are the player's.
EMSCRIPTEN_KEEPALIVE const char* sr_play_key_names() {
    static const std::string names = [] {
        std::ostringstream out;
        JsonWriter json(out);
        json.beginArray();
        for (std::string_view name : engine::playerKeyNames()) json.value(std::string(name));
        json.endArray();
        return out.str();
    }();
    return names.c_str();
}

// The list of keys the page shows (`?`): [[keys, what], ...], the second in Chinese as the
// desktop's source texts are; the page translates it as it does the desktop's other texts.
EMSCRIPTEN_KEEPALIVE const char* sr_play_key_help() {
    static const std::string rows = [] {
        std::ostringstream out;
        JsonWriter json(out);
        json.beginArray();
        for (const engine::KeyHelpRow& row : engine::keyHelp()) {
            json.beginArray();
            json.value(std::string(row.keys));
            json.value(std::string(row.what));
            json.endArray();
        }
        json.endArray();
        return out.str();
    }();
    return rows.c_str();
}

// The page's room for the picture changed (a resize, full screen). 0 when the playback failed.
EMSCRIPTEN_KEEPALIVE int sr_play_resize(int width, int height) {
    return playbackGuarded(
        [&] {
            if (!player) return 1;
            player->view.client = {std::max(width, 1), std::max(height, 1)};
            player->playback.run(engine::PlaybackCommand::Resize);
            return 1;
        },
        0);
}

// The commands sr_play_command takes, as JSON: {"pause": n, ...}, from the engine's table. The
// worker asks once, when the core starts.
EMSCRIPTEN_KEEPALIVE const char* sr_play_commands() {
    static const std::string table = [] {
        std::ostringstream out;
        JsonWriter json(out);
        json.beginObject();
        for (const engine::PlaybackCommandName& entry : engine::playbackCommandNames())
            json.field(entry.name, static_cast<std::int64_t>(entry.command));
        json.endObject();
        return out.str();
    }();
    return table.c_str();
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
    return player ? player->playback.displayImage().width : 0;
}
EMSCRIPTEN_KEEPALIVE int sr_play_display_height() {
    return player ? player->playback.displayImage().height : 0;
}

}  // extern "C"
