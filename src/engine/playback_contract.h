#pragma once
// The playback contract: all a front end (the Qt windows, the page's worker) sees of the engine.
//
//   commands   run(PlaybackCommand, argument)                        playback_command.h
//              the speeds a front end offers and takes                play_speed.h
//   state      state(): the marks, the frame, the section, the stage  playback_state.h
//   ports      what the front end gives the engine: drawing surface,  view.h
//              message boxes, progress, windows, a state observer
//   services   the operating-system stand-ins and the painter         PlaybackServices below
//
// A front end holds a PlaybackSession and includes this header only: the playback object behind it
// (engine/playback.h: the frame clock, the seeks, the section's reader and lists) stays the engine's,
// so that a change inside the engine rebuilds no window and no front end can reach past the
// commands into the engine's inner state. The engine's own tests and benchmarks use the playback
// object directly.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "container/bitmap.h"
#include "container/block_codec.h"
#include "container/player_file.h"
#include "engine/messages.h"
#include "engine/overlay_painter.h"
#include "engine/play_speed.h"
#include "engine/playback_command.h"
#include "engine/playback_state.h"
#include "engine/view.h"
#include "platform/start_event.h"
#include "platform/temp_files.h"
#include "platform/timer.h"
#include "platform/wave_audio.h"

namespace sr::engine {

class Playback;

// The operating-system services, the front end's painter and ports the playback works through.
// All of them must outlive it.
struct PlaybackServices {
    platform::TimerService& timers;
    platform::WaveAudioDevice& sound;
    platform::StartEvent& startEvent;
    platform::TempFileStore& tempFiles;
    MessageDelivery& messages;
    OverlayPainter& painter;  // the caption, the time display and the click marks
    PlaybackPorts ports;
};

// One playback of one player file, from its opening to its teardown, as a front end drives it.
class PlaybackSession {
public:
    explicit PlaybackSession(PlaybackServices services);
    ~PlaybackSession();
    PlaybackSession(const PlaybackSession&) = delete;
    PlaybackSession& operator=(const PlaybackSession&) = delete;

    // Takes the opened player file, the key for its blocks and the command line, and applies the
    // first section's window settings (the playback window's creation).
    void FormCreate(PlayerFile file, BlockAccess access, std::string commandLine);
    // The window's first showing: prepares section 0 and starts playback. Later calls do nothing.
    void FormShow();
    // Runs one command (see playback_command.h); one that does not apply now does nothing.
    void run(PlaybackCommand command, std::int32_t argument = 0);

    // What the front end shows.
    const PlaybackState& state() const;
    // The picture to put on the screen, at the display area's size.
    const Bitmap& displayImage() const;
    // Whether a section was prepared (false when the first one could not be: the program ends).
    bool sectionPrepared() const;

    // The memory the seeks may keep to go faster; 0 turns the keeping off.
    void setSeekMemoryBudget(std::size_t bytes);

    // The playback object itself, for the windows' tests that check the engine's inner state
    // through a real window (the frame clock, the presentation). Front ends never use it.
    Playback& playbackForTests() { return *playback_; }

private:
    std::unique_ptr<Playback> playback_;
};

}  // namespace sr::engine
