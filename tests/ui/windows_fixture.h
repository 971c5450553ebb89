#pragma once
// The windows around a playback object with the fake clock, sound device, start event and
// temporary files, on Qt's offscreen platform; frame steps come through the Qt event loop. Modal
// message boxes are caught, recorded and closed.

#include <QTimer>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "authoring/writer.h"
#include "engine/playback.h"
#include "support/fake_start_event.h"
#include "support/fake_temp_files.h"
#include "support/fake_timer.h"
#include "support/fake_wave_audio.h"
#include "ui/control_form.h"
#include "ui/play_form.h"

namespace sr::ui::test {

void ensureWidgetsApplication();
void processEvents();

// A screen-like recording in a bordered 600 x 400 window (the control window shown at start).
struct RecordingOptions {
    std::int32_t width = 160;
    std::int32_t height = 120;
    std::int32_t frameCount = 30;
    std::int32_t framePeriod = 100;
    std::int32_t keyFrameInterval = 10;  // 0: frame 0 only
    std::int32_t soundMs = 0;            // 0: no sound
    DisplaySettings settings = defaults();

    static DisplaySettings defaults();
};

authoring::SectionSpec makeSection(const RecordingOptions& options);
Bytes makeSingle(const RecordingOptions& options);
// A multi-section file, one section per name.
Bytes makeMulti(const std::vector<std::pair<std::string, RecordingOptions>>& sections);

// While it lives, every modal message box that opens is recorded and closed at once.
class MessageCatcher {
public:
    MessageCatcher();
    std::vector<std::string> texts;
    std::vector<std::string> titles;
    std::vector<Qt::TextFormat> formats;  // each box's text format, in the order of `texts`

private:
    QTimer timer_;
};

class UiHarness {
public:
    UiHarness();
    ~UiHarness();

    // Writes the file, FormCreate, shows the window and lets the first showing prepare playback.
    void start(const Bytes& file);
    void start(const RecordingOptions& options = {});
    // Lets the frame clock run until `frames` more frame steps have run.
    void runFrames(std::int32_t frames);
    // The playback window's menu item with this caption (null when none).
    QAction* item(const QString& caption) const;

    engine::Playback& pb() { return form->playback().playbackForTests(); }
    TControlForm& control() { return form->controlForm(); }

    std::string dir;
    platform::FakeTimerService timers;
    platform::FakeWaveAudio sound;
    platform::FakeStartEvent startEvent;
    std::unique_ptr<platform::FakeTempFileStore> tempFiles;
    std::unique_ptr<TPlayForm> form;
    MessageCatcher messages;
};

}  // namespace sr::ui::test
