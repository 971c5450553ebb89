#pragma once
// The playback object: everything the playback window plays with, from the opened player file to
// the teardown. Section preparation (repareplay1, repareplay2), the frame clock (FrameTimerProc,
// SubTickTimerProc), the frame step and the glide (FrameStep, GlideStep), the playback menu's
// operations (N1Click ... N12Click, FormResize, FormClose) and the seeks they need.
//
// Threads: everything runs on the UI thread except FrameTimerProc and SubTickTimerProc, which run
// on the timer thread and touch only the atomics below (playing, stepLock, subTick, subTickBusy
// and the fast-play mark) and the message delivery.
//
// stepLock: 0 free; 1 a frame step runs; k > 1 a step runs and k - 1 frame ticks arrived during
// it (the catch-up uses them); -1 held by the window (full-screen switch, resize, teardown): a step
// returns at once and ticks are lost.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "container/block_codec.h"
#include "container/byte_source.h"
#include "container/container.h"
#include "container/frame_reader.h"
#include "container/section.h"
#include "engine/command_line.h"
#include "engine/frame_cache.h"
#include "engine/messages.h"
#include "engine/play_marks.h"
#include "engine/presentation.h"
#include "engine/view.h"
#include "platform/start_event.h"
#include "platform/temp_files.h"
#include "platform/timer.h"
#include "platform/wave_audio.h"

namespace sr::engine {

// The operating-system services and the windows the playback object works through. All of them
// must outlive it.
struct PlaybackServices {
    platform::TimerService& timers;
    platform::WaveAudioDevice& sound;
    platform::StartEvent& startEvent;
    platform::TempFileStore& tempFiles;
    MessageDelivery& messages;
    PlaybackView& view;
};

// The player file with its container read: the frame stream reads through `source`.
struct PlayerFile {
    std::string path;
    std::unique_ptr<FileSource> source;
    ContainerInfo container;
};

Result<PlayerFile> openPlayerFile(const std::string& path);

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
    // Switches playback to section i (0-based) and starts it from its frame 0: sound closed, clocks
    // stopped, the section prepared anew (repareplay2). The sections menus call it, and the frame
    // step at the end of a section. Choosing the section that plays restarts it.
    void playdjexei(std::int32_t section);

    // --- the frame clock (timer thread) ---
    void FrameTimerProc();
    void SubTickTimerProc();

    // --- window messages (UI thread) ---
    void FrameStep() override;  // WM_FRAMESTEP
    void GlideStep() override;  // WM_SUBTICK
    void WMKeyDown(std::int32_t virtualKey);

    // --- the playback menu and window events (UI thread) ---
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
    void FormResize();
    // The teardown: timers killed, the running step awaited, sound closed, objects released,
    // temporary files deleted, program ended. Runs once.
    void FormClose();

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

    // --- the jumps of the windows (positioning bar, go-to-frame, previous frame; key-frame bar) ---
    // Shows frame t (0 <= t < frameCount) with one frame step: the picture of frame t - 1 is rebuilt,
    // nextCursorPos read, nextFrame = t, and the step runs now.
    void showFrame(std::int32_t t);
    // Plays on from key frame k: the key-frame bar marks it, the stream is placed at its record,
    // nextFrame = its frame number, the sound follows when it plays (neither paused nor fast), and
    // a frame step shows the key frame now.
    void restartAtKeyFrame(std::int32_t k);

    // The memory the seeks may keep to go faster (kept states and the working bitmap kept beside
    // the picture); 0 turns the keeping off. Default kDefaultSeekMemory.
    void setSeekMemoryBudget(std::size_t bytes);
    const FrameCache& seekCache() const { return cache_; }
    // Bytes of pixels the seeks keep: the states and the kept working bitmap.
    std::size_t seekMemory() const;

    // --- state, for the windows and the tests ---
    bool playing() const { return playing_.load() != 0; }
    std::int32_t stepLock() const { return stepLock_.load(); }
    std::int32_t subTickBusy() const { return subTickBusy_.load(); }
    std::int32_t subTick() const { return subTick_.load(); }
    std::int32_t subTicksPerFrame() const { return subTicksPerFrame_; }
    std::int32_t glideSteps() const { return glideSteps_; }
    bool clickHold() const { return clickHold_; }
    // The click entry the last frame step found for its frame (clickHold), or null.
    const ClickEntry* clickShown() const { return clickShown_; }
    std::int32_t nextFrame() const { return nextFrame_; }
    std::int32_t frameCount() const { return frameCount_; }
    std::int32_t framePeriod() const { return section_ ? section_->header.framePeriod : 0; }
    bool soundOpen() const { return soundOpen_; }
    bool stretchActive() const { return presentation_.stretchActive(); }
    platform::TimerId frameTimer() const { return frameTimer_; }
    platform::TimerId subTickTimer() const { return subTickTimer_; }
    bool multiSection() const { return multiSection_; }
    std::int32_t sectionCount() const { return sectionCount_; }
    std::int32_t currentSection() const { return currentSection_; }
    const PlayRange& playRange() const { return range_; }
    const std::string& commandLine() const { return commandLine_; }
    const PlayMarks& marks() const { return marks_; }
    PlayState playState() const;
    std::int32_t markCount() const { return markCount_; }
    std::int32_t keyFrameBarCurrent() const { return barCurrent_; }
    // The in-memory DisplaySettings of the current section, as the menu has changed them.
    const DisplaySettings& settings() const { return settings_; }
    const SectionPayload* section() const { return section_.get(); }
    const FrameReader* reader() const { return reader_.get(); }
    const Presentation& presentation() const { return presentation_; }
    const std::vector<KeyFrame>& keyFrames() const { return keyFrames_; }
    const PlayerFile& playerFile() const { return file_; }
    bool initialising() const { return initialising_; }
    // The teardown has begun (closing) or is done (closed).
    bool closing() const { return closing_; }
    bool closed() const { return closed_; }

private:
    // Sets a check mark, enabled state or button state and mirrors it into the view.
    void setChecked(MenuItem item, bool checked);
    void setEnabled(MenuItem item, bool enabled);
    void setButton(ToolButton button, bool down, bool enabled);
    void drawKeyFrameBar();

    // stepLock operations. The timer thread only adds 1 while the value is above 0, so the UI
    // thread's changes are compare-and-swap loops that never lose one of its additions.
    bool takeStepLock();     // FrameStep: 0 or more -> 1; false when held (-1)
    void releaseStepLock();  // 0 or more -> 0; a hold stays
    void holdStepLock();     // waits for 0, delivering messages, then -1

    // repareplay2 parts.
    int extractsound(const ByteSource& file, const SectionPayload& section, const std::string& name);
    void startTimers();
    void killTimers(bool reportFailures);
    platform::TimerCallback frameTimerCallback();
    platform::TimerCallback subTickTimerCallback();
    std::unique_ptr<FrameReader> makeReader(const SectionPayload& section);
    void showFirstPicture();

    // FrameStep parts.
    void endAction();
    void readNextRecord();
    const ClickEntry* lookUpClick();
    void catchUp();
    void finishStep();
    FrameView frameView(const ClickEntry* click) const;
    std::string timeText(std::int32_t shownFrames) const;

    // Seek parts (seek.cpp).
    std::int32_t keyFrameAt(std::int32_t frame) const;  // index of the key frame numbered `frame`, or -1
    std::int32_t runOf(std::int32_t frame) const;       // the key frame a seek to `frame` starts from
    void setKeyFrameBar(std::int32_t current);
    void resetSeekState();
    void rememberSeekPoint(std::int32_t frame, std::int64_t nextRecord, const Bitmap& picture);
    // The working bitmap kept beside the FrameBitmap while the frame step reads (seek.cpp).
    void beginStepRecord(std::int32_t frame);
    void endStepRecord(std::int32_t frame);
    void onBlockDrawn(const DrawnBlock& block);
    void onRecordRead(const RecordRead& record);

    // Section switch parts (section_switch.cpp).
    void addSectionItems();
    std::string sectionCounter(std::int32_t section) const;
    void reportKeyFrameIndex(const std::string& problem);

    // Failures while reading frame records: a broken record stops the reading until the stream is
    // placed again (restart, seek); a message of our own is shown once per section.
    void reportReadError(const Error& error);
    void reportOnce(const std::string& message);
    void blockFailed(const BlockFailure& failure);

    PlaybackServices s_;
    Presentation presentation_;
    PlayMarks marks_;

    PlayerFile file_;
    BlockAccess access_;
    std::string commandLine_;
    bool multiSection_ = false;
    std::int32_t sectionCount_ = 1;
    std::int32_t currentSection_ = 0;
    // Sections whose unusable key frame index was reported (once each).
    std::vector<bool> indexReported_;
    // A switch asked for while a step waits in its message box: done when the step ends.
    std::int32_t heldSection_ = -1;

    // Per section (replaced by every preparation).
    DisplaySettings settings_;
    std::unique_ptr<SectionPayload> section_;
    std::unique_ptr<FrameReader> reader_;
    std::vector<KeyFrame> keyFrames_;
    std::vector<bool> keyFrameSized_;  // per key frame: its one block covers exactly the frame
    std::vector<ClickEntry> clicks_;
    PlayRange range_;
    std::int32_t frameCount_ = 0;
    std::int32_t nextFrame_ = 0;
    std::int32_t subTicksPerFrame_ = 1;
    std::int32_t glideSteps_ = 0;
    bool clickHold_ = false;
    const ClickEntry* clickShown_ = nullptr;
    bool soundOpen_ = false;
    platform::TimerId frameTimer_ = 0;
    platform::TimerId subTickTimer_ = 0;
    std::int32_t markCount_ = 1;   // KeyFrameBar
    std::int32_t barCurrent_ = 0;  // KeyFrameBar
    bool readBroken_ = false;
    bool faultReported_ = false;

    // Seeks going faster (seek.cpp). The kept working bitmap is what a seek to frame
    // seekFrame_ would have built from key frame seekRun_, while seekPictureValid_: the frame step
    // keeps it in step through the reader's hooks, and states of it go into the cache.
    std::size_t seekBudget_ = kDefaultSeekMemory;
    FrameCache cache_;
    std::int32_t rememberEvery_ = 1;  // frames between the states the frame step keeps
    bool seeking_ = false;             // a seek reads: the hooks leave the kept bitmap alone
    bool runCursorLoaded_ = false;     // a record of the seek's run loaded a cursor shape
    Bitmap seekPicture_;
    TileChanges changes_;  // of the picture being built (the seek's working bitmap, or the kept one)
    bool seekPictureValid_ = false;
    bool seekKeyPending_ = false;      // the key frame's picture is the next block drawn
    std::int32_t seekFrame_ = -1;
    std::int32_t seekRun_ = 0;
    bool seekCursorLoaded_ = false;
    std::int32_t stepRecordKey_ = -1;  // the record the frame step reads is key frame ... (or -1)
    std::int32_t stepRecordFrame_ = -1;

    // Shared with the timer thread.
    std::atomic<std::uint8_t> playing_{0};
    std::atomic<std::int32_t> stepLock_{0};
    std::atomic<std::int32_t> subTick_{0};
    std::atomic<std::int32_t> subTickBusy_{0};
    std::atomic<bool> fastPlay_{false};  // N12's check mark, as the timer thread reads it

    // Window state.
    bool initialising_ = true;
    bool modeSwitching_ = false;
    bool firstModeSwitch_ = true;
    bool closing_ = false;
    bool closed_ = false;
    // A frame step is between its lock and its release. Only a modal message box inside it lets
    // other messages through; what arrives then is held back until the step ends.
    bool stepRunning_ = false;
    std::int32_t heldFrameSteps_ = 0;
    bool resizeHeld_ = false;
    bool closeHeld_ = false;
};

}  // namespace sr::engine
