#pragma once
// The playback object: everything the playback window plays with, from the opened player file to
// the teardown. Section preparation (repareplay1, repareplay2), the frame clock (FrameTimerProc,
// SubTickTimerProc), the frame step and the glide (FrameStep, GlideStep), the playback menu's
// operations (N1Click ... N12Click, FormResize, FormClose) and the seeks they need.
//
// Front ends hold it through the playback contract (playback_contract.h: PlaybackSession), which
// gives them the commands (run), the state (state()) and the ports of view.h; the engine's tests
// drive it directly.
//
// The names of the handlers are those of the windows they serve: `FormCreate`, `FormShow`,
// `FormResize` and `FormClose` are the playback window's events (created, first shown, resized,
// closed); `N1Click` ... `N12Click` the items of its popup menu (see view.h's MenuItem);
// `repareplay1` applies a section's window settings, `repareplay2` prepares a section and starts
// it, `playdjexei` switches to another section (play section i).
//
// Threads: everything runs on the UI thread except FrameTimerProc and SubTickTimerProc, which run
// on the timer thread and touch only the frame clock's atomics (frame_clock.h) and the message
// delivery.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "container/block_codec.h"
#include "container/byte_source.h"
#include "container/container.h"
#include "container/frame_reader.h"
#include "container/key_frame_index.h"
#include "container/player_file.h"
#include "container/section.h"
#include "engine/command_line.h"
#include "engine/frame_cache.h"
#include "engine/frame_clock.h"
#include "engine/frame_view.h"
#include "engine/held_work.h"
#include "engine/kept_seek_states.h"
#include "engine/messages.h"
#include "engine/play_marks.h"
#include "engine/playback_command.h"
#include "engine/playback_contract.h"
#include "engine/playback_state.h"
#include "engine/presentation.h"
#include "engine/detached_ports.h"
#include "engine/view.h"
#include "platform/start_event.h"
#include "platform/temp_files.h"
#include "platform/timer.h"
#include "platform/wave_audio.h"

namespace sr::engine {

using sr::openPlayerFile;
using sr::PlayerFile;

// A window whose settings say neither full screen nor bordered but maximised is a full screen.
void applyFullScreenRule(DisplaySettings& settings);

// The reference client area of a window that is neither full screen nor maximised.
inline constexpr std::int32_t kWindowedClientWidth = 600;
inline constexpr std::int32_t kWindowedClientHeight = 400;
// Where the control window stands: this far from the screen's right and bottom edges.
inline constexpr std::int32_t kControlWindowRightGap = 50;
inline constexpr std::int32_t kControlWindowBottomGap = 100;
// The glide moves the cursor about every this many milliseconds.
inline constexpr std::int32_t kSubTickTargetMs = 40;
// A cursor position that stands for "no cursor on the screen": no glide starts or ends there.
inline constexpr float kNoCursor = -1000.0f;

class Playback final : public MessageHandler {
public:
    explicit Playback(PlaybackServices services);
    // Kills timers that are still set (a playback object dropped without its teardown).
    ~Playback() override;

    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;

    // --- start-up ---
    // Takes the opened player file, the key for its blocks and the command line (cut to the
    // 1023 characters of its buffer), and applies the first section's window settings.
    void FormCreate(PlayerFile file, BlockAccess access, std::string commandLine);
    // The first showing of the window: prepares section 0 and starts playback. Later calls do nothing.
    void FormShow();
    // Applies a section's window settings: check marks, colour, title, border, state, position.
    bool repareplay1(SectionRange range);
    // Prepares the section in `range` and starts its playback; false when nothing was prepared.
    bool repareplay2(SectionRange range);

    // --- commands (UI thread) ---
    // Runs one command; `argument` as the command says (playback_command.h), ignored by the others.
    // A command that does not apply now (a frame out of range, pause while fast play runs, anything
    // after the teardown) does nothing.
    void run(PlaybackCommand command, std::int32_t argument = 0);

    // --- the frame clock (timer thread) ---
    void FrameTimerProc();
    void SubTickTimerProc();

    // --- window messages (UI thread) ---
    void FrameStep() override;  // WM_FRAMESTEP
    void GlideStep() override;  // WM_SUBTICK

    // --- seeks ---
    // Places the frame stream at key frame k's record and, with a recorded cursor, reads its
    // coordinates into nextCursorPos: the position the next frame step reads from.
    Result<void> seekkeyframe(std::int32_t k);
    // Decodes key frame k's record by itself into `target`, which takes the picture's size (empty
    // when its block fails); cursor shape and position follow the record, and the stream stands at
    // the first byte of the next record. False for k outside the index (nothing touched) or when
    // the record cannot be read.
    bool decodekeyframe(std::int32_t k, Bitmap& target);
    // Makes the FrameBitmap show frame n, rebuilt on a working bitmap from the key frame at or
    // before it (or from a kept state of that run, with the same result), and drawn onto the
    // FrameBitmap at (0, 0); sets the key-frame bar to the segment of frame n + 1 and leaves the
    // stream at the first byte of frame n + 1's record. With `progress`, the positioning bar shows
    // the catch-up. n = -1 only places the stream at frame 0. Neither nextCursorPos nor nextFrame is
    // changed. False for n >= frameCount (nothing changed) or when the records cannot be read.
    bool decodetoframe(std::int32_t n, bool progress = false);

    // The memory the seeks may keep to go faster (kept states and the working bitmap kept beside
    // the picture); 0 turns the keeping off. Default kDefaultSeekMemory.
    void setSeekMemoryBudget(std::size_t bytes);
    const FrameCache& seekCache() const { return seeks_.cache(); }
    // Bytes of pixels the seeks keep: the states and the kept working bitmap.
    std::size_t seekMemory() const { return seeks_.memory(); }

    // --- what a front end shows ---
    const PlaybackState& state() const { return state_; }

    // --- the engine's inner state, for the tests and the windows' painting ---
    const FrameClock& clock() const { return clock_; }
    bool clickHold() const { return clickHold_; }
    // The click entry the last frame step found for its frame (clickHold), or null.
    const ClickEntry* clickShown() const { return clickShown_; }
    const PlayRange& playRange() const { return sec_.range; }
    const std::string& commandLine() const { return commandLine_; }
    // The in-memory DisplaySettings of the current section, as the menu has changed them.
    const DisplaySettings& settings() const { return settings_; }
    const SectionPayload* section() const { return sec_.payload.get(); }
    const FrameReader* reader() const { return sec_.reader.get(); }
    const Presentation& presentation() const { return presentation_; }
    const std::vector<KeyFrame>& keyFrames() const { return sec_.keyFrames.keyFrames; }
    const PlayerFile& playerFile() const { return file_; }

private:
    // What a section's preparation makes; replaced by every preparation.
    struct PreparedSection {
        std::unique_ptr<SectionPayload> payload;
        std::unique_ptr<FrameReader> reader;
        KeyFrameIndex keyFrames;  // the usable key frames (frame 0 alone when the index is not)
        std::vector<ClickEntry> clicks;
        PlayRange range;
    };

    // Failures while reading frame records: a broken record stops the reading until the stream is
    // placed again (restart, seek); a message of our own is shown once per section.
    struct ReadFaults {
        bool broken = false;
        bool reported = false;
    };

    // The playback menu's operations and the window events behind the commands
    // (playback_menu.cpp).
    void N1Click();   // full screen / window
    void N2Click();   // auto scale
    void N3Click();   // loop
    void N4Click();   // restart
    void N6Click();   // pause / resume (also a click on the picture)
    void N7Click();   // exit at end
    void N8Click();   // exit
    void N10Click();  // show time
    void N11Click();  // control window
    void N12Click();  // fast play
    // Plays on at `speed` (hundredths, play_speed.h): the frame clock's periods and the sound's
    // tempo follow; ignored during fast play and for speeds outside 0.25 to 4.
    void setSpeed(std::int32_t speed);
    // The sound's loudness in percent (0 to 100; others ignored) and its mute, kept for every
    // section's sound from now on.
    void setVolume(std::int32_t percent);
    void setMuted(bool muted);
    // The control window was closed by its close box: "控制窗体" (N11) loses its check mark,
    // whether or not the section allows the item.
    void controlWindowClosed();
    void FormResize();
    // The teardown: timers killed, the running step awaited, sound closed, objects released,
    // temporary files deleted, program ended. Runs once.
    void FormClose();
    void WMKeyDown(std::int32_t virtualKey);
    // One frame step now, as the control window's next-frame button runs it, while frames remain.
    void stepOnce();
    // Switches playback to section i (0-based) and starts it from its frame 0: sound closed, clocks
    // stopped, the section prepared anew (repareplay2). The sections menus run it (Section), and the frame
    // step at the end of a section. Choosing the section that plays restarts it.
    void playdjexei(std::int32_t section);
    // The jumps of the windows (positioning bar, go-to-frame, previous frame; key-frame bar).
    // Shows frame t (0 <= t < frameCount) with one frame step: the picture of frame t - 1 is rebuilt,
    // nextCursorPos read, nextFrame = t, and the step runs now.
    void showFrame(std::int32_t t);
    // Plays on from key frame k: the key-frame bar marks it, the stream is placed at its record,
    // nextFrame = its frame number, the sound follows when it plays (neither paused nor fast), and
    // a frame step shows the key frame now.
    void restartAtKeyFrame(std::int32_t k);


    // Tells the observer that a part of the state changed.
    void publish(StateChange change);
    // Sets a check mark, enabled state or button state and publishes it.
    void setChecked(MenuItem item, bool checked);
    void setEnabled(MenuItem item, bool enabled);
    void setButton(ToolButton button, bool down, bool enabled);
    void drawKeyFrameBar();
    void setKeyFrameBar(std::int32_t current);
    // A modal message box; what arrives while it is open waits (held_).
    void showMessage(const std::string& text);
    // The window text `source` in the interface's language, with %1, %2, ... replaced by `args`.
    std::string text(const char* source, std::initializer_list<std::string> args = {}) const;
    // Runs `work` as a busy operation, then what was held back if nothing else is busy.
    void whileBusy(const std::function<void()>& work);
    void runHeldWork();

    // repareplay2's steps (section_start.cpp).
    std::unique_ptr<SectionPayload> readSectionModes(const ByteSource& own, SectionRange range);
    void readLists(const ByteSource& own, const SectionPayload& section);
    void prepareSound(const ByteSource& own, const SectionPayload& section);
    int writeSoundFile(const ByteSource& file, const SectionPayload& section, const std::string& name);
    void layOut();
    void resetControls();
    void placeAtStart();
    void startClockAndSound();
    void placeControlWindow();
    std::unique_ptr<FrameReader> makeReader(const SectionPayload& section);
    void showFirstPicture();
    // The frame clock's timers.
    void startTimers();
    void killTimers(bool reportFailures);
    // Sets the frame timer with a fresh count of its ticks.
    void setFrameTimer(std::uint32_t periodMs);
    platform::TimerCallback frameTimerCallback();
    platform::TimerCallback subTickTimerCallback();

    // FrameStep parts (frame_step.cpp).
    bool stepHeldBack();
    void runStep();
    void endAction();
    void readNextRecord();
    void catchUp();
    void finishStep();
    // The view of the frame the step composes (nextFrame), with its click entry looked up when
    // `lookUpClick` and the section asks for it.
    FrameView frameView(bool lookUpClick) const;
    std::string timeText(std::int32_t shownFrames) const;

    // Seek parts (seek.cpp).
    std::int32_t keyFrameCount() const { return static_cast<std::int32_t>(sec_.keyFrames.keyFrames.size()); }
    const KeyFrame& keyFrame(std::int32_t k) const { return sec_.keyFrames.keyFrames[static_cast<std::size_t>(k)]; }
    bool placeBeforeFrame0();
    std::int64_t keyRecordPos(std::int32_t k) const;

    // Sections (section_switch.cpp).
    void addSectionItems();
    std::string sectionCounter(std::int32_t section) const;
    void reportKeyFrameIndex(const std::string& problem);

    bool multiSection() const { return file_.container.multiSection; }
    std::int32_t sectionCount() const { return file_.container.sectionCount; }
    std::int32_t framePeriod() const { return sec_.payload ? sec_.payload->header.framePeriod : 0; }
    bool closing() const { return state_.closing(); }

    void reportReadError(const Error& error);
    void reportOnce(const std::string& message);
    void blockFailed(const BlockFailure& failure);

    PlaybackServices s_;
    // The absent ports' stand-ins, and the ports the engine works through.
    NoProgressDisplay noProgress_;
    DetachedWindows detached_;
    DrawingSurface& surface_;
    MessageBoxes& boxes_;
    ProgressDisplay& progress_;
    PlaybackWindow& window_;
    ControlWindow& controlWindow_;

    Presentation presentation_;
    // What the front ends see: the marks, the frame, the section, the stage, ...
    PlaybackState state_;
    FrameClock clock_;
    HeldWork held_;

    PlayerFile file_;
    BlockAccess access_;
    std::string commandLine_;
    // Sections whose unusable key frame index was reported (once each).
    std::vector<bool> indexReported_;

    // The section that plays, and what the frame steps have made of it.
    DisplaySettings settings_;  // as the menu has changed them
    PreparedSection sec_;
    KeptSeekStates seeks_;
    bool clickHold_ = false;
    const ClickEntry* clickShown_ = nullptr;
    ReadFaults faults_;

    // The full-screen switch runs (its resize events need no hold of their own), and whether it
    // has run before (the first switch to a window places it).
    bool modeSwitching_ = false;
    bool firstModeSwitch_ = true;
    // A frame step is between its lock and its release.
    bool stepRunning_ = false;
};

}  // namespace sr::engine
