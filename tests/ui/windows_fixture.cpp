/*
 * Builds recordings from a few options and plays them in a real TPlayForm that is driven by fake
 * timers, a fake sound device and a fake start event. start() encodes the options to bytes, writes
 * them into the harness's own temporary directory, opens that file and shows the window.
 * runFrames() then moves the fake clock and lets Qt handle its events after each step.
 * MessageCatcher polls from a real Qt timer, so it works inside the nested event loop of a modal
 * box. start() must succeed before playback is driven, and the destructor takes the window down
 * before it removes the directory.
 */
#include "windows_fixture.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "authoring/screen_recording.h"
#include "authoring/wav_writer.h"

namespace sr::ui::test {

// Qt allows one application object per process, so later calls return at the first check.
void ensureWidgetsApplication() {
    if (QCoreApplication::instance()) return;
    // QApplication keeps a reference to argc and uses argv for its whole life, so both are static,
    // like the application itself.
    static int argc = 1;
    static char arg0[] = "ui_tests";
    static char* argv[] = {arg0, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

void processEvents() {
    // Handling an event can queue further ones, so several passes are made. The fixed count keeps
    // a timer that keeps rearming from holding the loop forever.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

DisplaySettings RecordingOptions::defaults() {
    DisplaySettings s = authoring::defaultSettings("UI test");
    s.bordered = 1;
    s.maximized = 0;
    s.fullScreen = 0;
    s.menuAllowed = 1;
    s.controlWindowAllowed = 1;
    s.controlWindowAtStart = 1;
    return s;
}

namespace {

// A 16-bit mono WAV of `ms` milliseconds at 8000 samples per second.
Bytes makeWav(std::int32_t ms) { return authoring::toneWav(ms, 8000); }

}  // namespace

authoring::SectionSpec makeSection(const RecordingOptions& options) {
    authoring::ScreenRecordingParams params;
    params.width = options.width;
    params.height = options.height;
    params.frameCount = options.frameCount;
    params.framePeriod = options.framePeriod;
    params.keyFrameInterval = options.keyFrameInterval;
    authoring::SectionSpec section = authoring::screenRecordingSection(params);
    section.settings = options.settings;
    // Set after the settings are copied in, which would otherwise overwrite it. The settings have
    // to name the codec the frames were encoded with.
    section.settings.blockCodec = static_cast<std::int32_t>(params.codec);
    // Coding 1 stores the WAV as it is. A soundMs of 0 leaves the section without a sound.
    if (options.soundMs > 0) section.sound = authoring::SoundSpec{makeWav(options.soundMs), 1};
    return section;
}

Bytes makeSingle(const RecordingOptions& options) {
    return authoring::writeSingle(authoring::fakeProgramImage(), makeSection(options));
}

Bytes makeMulti(const std::vector<std::pair<std::string, RecordingOptions>>& sections) {
    std::vector<authoring::NamedSection> named;
    for (const auto& [name, options] : sections) named.push_back({name, makeSection(options), std::nullopt});
    return authoring::writeMulti(authoring::fakeProgramImage(), named);
}

MessageCatcher::MessageCatcher() {
    // A QTimer needs the application's event dispatcher before it can start.
    ensureWidgetsApplication();
    timer_.setInterval(1);
    timer_.callOnTimeout([this] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = dynamic_cast<QMessageBox*>(w);
            // done() hides the box but does not destroy it, so without the visibility test a later
            // tick could record the same box again.
            if (!box || !box->isVisible()) continue;
            texts.push_back(box->text().toStdString());
            titles.push_back(box->windowTitle().toStdString());
            formats.push_back(box->textFormat());
            box->done(QMessageBox::Ok);
        }
    });
    timer_.start();
}

UiHarness::UiHarness() {
    // The messages member is constructed before this body runs and has already made the
    // application, so this call finds it there.
    ensureWidgetsApplication();
    std::string pattern = (std::filesystem::temp_directory_path() / "sr-ui-XXXXXX").string();
    // mkdtemp replaces the X's inside the string itself, so afterwards pattern holds the name of
    // the new directory.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir = pattern;
    tempFiles = std::make_unique<platform::FakeTempFileStore>(dir);
    // The store has to exist first, because the form's services are given the object that
    // tempFiles points to.
    form = std::make_unique<TPlayForm>(PlayFormServices{timers, sound, startEvent, *tempFiles});
}

UiHarness::~UiHarness() {
    // Read before the reset, since the playback state goes away with the form.
    const bool ended = form->playback().state().closed();
    form.reset();
    // The teardown asked the application to quit, which makes every later event loop (a message
    // box's) return at once; running the main loop once clears that for the next test.
    if (ended) {
        QTimer::singleShot(0, [] { QCoreApplication::quit(); });
        QCoreApplication::exec();
    }
    std::filesystem::remove_all(dir);
}

void UiHarness::start(const Bytes& bytes) {
    const std::string path = dir + "/player.bin";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    auto file = engine::openPlayerFile(path);
    if (!file) throw std::runtime_error(file.error().message);
    form->playback().FormCreate(std::move(*file), BlockAccess::open(), "");
    form->show();
    processEvents();
    // Showing the window only queues the preparation, and the event passes above carry it out.
    // Failing here keeps a test from running against half-prepared playback.
    if (pb().state().initialising()) throw std::runtime_error("the first showing did not prepare playback");
}

void UiHarness::start(const RecordingOptions& options) { start(makeSingle(options)); }

void UiHarness::runFrames(std::int32_t frames) {
    // With nextFrame at 4 and frames at 3 the target is 7. The loop also ends when playback is
    // closing or after 10,000 clock steps, so a stalled recording cannot hang the test.
    const std::int32_t target = pb().state().nextFrame + frames;
    for (int i = 0; i < 10'000 && pb().state().nextFrame < target && !pb().state().closing(); ++i) {
        timers.advance(1);
        processEvents();
    }
}

// Looks at the menu's own entries; the items inside a submenu such as VolumeMenu are not searched.
QAction* UiHarness::item(const QString& caption) const {
    for (QAction* a : form->PopupMenu1->actions()) {
        if (a->text() == caption) return a;
    }
    return nullptr;
}

}  // namespace sr::ui::test
