// The playback window: the first section's window settings, the first picture on the window
// colour, frame steps through the Qt event loop, a click on the picture, Escape and the close box.

#include "ui/play_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "authoring/screen_recording.h"
#include "authoring/writer.h"
#include "platform/fake_start_event.h"
#include "platform/fake_temp_files.h"
#include "platform/fake_timer.h"
#include "platform/fake_wave_audio.h"

namespace sr::ui {
namespace {

void ensureWidgetsApplication() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char arg0[] = "ui_tests";
    static char* argv[] = {arg0, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

void processEvents() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

struct FormHarness {
    FormHarness() {
        ensureWidgetsApplication();
        char pattern[] = "/tmp/sr-ui-XXXXXX";
        dir = ::mkdtemp(pattern);
        tempFiles = std::make_unique<platform::FakeTempFileStore>(dir);
        form = std::make_unique<TPlayForm>(PlayFormServices{timers, sound, startEvent, *tempFiles});
    }
    ~FormHarness() {
        form.reset();
        std::filesystem::remove_all(dir);
    }

    void start() {
        authoring::ScreenRecordingParams params;
        params.width = 320;
        params.height = 200;
        params.frameCount = 20;
        params.framePeriod = 100;
        authoring::SectionSpec section = authoring::screenRecordingSection(params);
        section.settings = authoring::defaultSettings("UI test");
        section.settings.windowColour = 0x0000FF00;  // green
        section.settings.bordered = 1;
        section.settings.maximized = 0;
        section.settings.fullScreen = 0;
        section.settings.blockCodec = static_cast<std::int32_t>(params.codec);
        const Bytes bytes = authoring::writeSingle(authoring::fakeProgramImage(), section);
        const std::string path = dir + "/player.bin";
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        auto file = engine::openPlayerFile(path);
        ASSERT_TRUE(file);
        form->playback().FormCreate(std::move(*file), BlockAccess::open(), "");
        form->show();
        processEvents();
    }

    engine::Playback& pb() { return form->playback(); }

    std::string dir;
    platform::FakeTimerService timers;
    platform::FakeWaveAudio sound;
    platform::FakeStartEvent startEvent;
    std::unique_ptr<platform::FakeTempFileStore> tempFiles;
    std::unique_ptr<TPlayForm> form;
};

TEST(PlayFormTest, ShowsTheFirstPictureCentredOnTheWindowColour) {
    FormHarness h;
    h.start();
    ASSERT_FALSE(h.pb().initialising());
    EXPECT_EQ(h.form->windowTitle(), "UI test");
    EXPECT_FALSE(h.form->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(h.form->size(), QSize(600, 400));
    const engine::DisplayArea area = h.pb().presentation().displayArea();
    EXPECT_EQ(area, (engine::DisplayArea{140, 100, 320, 200}));

    const QImage shot = h.form->grab().toImage();
    EXPECT_EQ(shot.pixelColor(5, 5), QColor(0, 255, 0));
    const Bitmap& display = h.pb().presentation().displayImage();
    for (auto [x, y] : {std::pair{0, 0}, {160, 100}, {319, 199}}) {
        EXPECT_EQ(shot.pixel(area.left + x, area.top + y) | 0xFF000000u, display.at(x, y) | 0xFF000000u)
            << x << ", " << y;
    }
}

TEST(PlayFormTest, FrameStepsArriveThroughTheEventLoop) {
    FormHarness h;
    h.start();
    ASSERT_EQ(h.pb().nextFrame(), 1);
    h.timers.advance(100);
    processEvents();
    EXPECT_EQ(h.pb().nextFrame(), 2);
    EXPECT_EQ(h.form->windowTitle(), "0:0/0:2 UI test");
}

TEST(PlayFormTest, ALeftClickOnThePicturePausesAndResumes) {
    FormHarness h;
    h.start();
    auto click = [&](QPoint at, Qt::MouseButton button) {
        QMouseEvent release(QEvent::MouseButtonRelease, at, h.form->mapToGlobal(at), button, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(h.form.get(), &release);
    };
    click(QPoint(5, 5), Qt::LeftButton);  // beside the picture
    EXPECT_TRUE(h.pb().playing());
    click(QPoint(200, 150), Qt::RightButton);
    EXPECT_TRUE(h.pb().playing());
    click(QPoint(200, 150), Qt::LeftButton);
    EXPECT_FALSE(h.pb().playing());
    EXPECT_TRUE(h.pb().marks().checked(engine::MenuItem::N6));
    click(QPoint(200, 150), Qt::LeftButton);
    EXPECT_TRUE(h.pb().playing());
}

TEST(PlayFormTest, EscapeTearsDown) {
    FormHarness h;
    h.start();
    QKeyEvent other(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
    QCoreApplication::sendEvent(h.form.get(), &other);
    EXPECT_FALSE(h.pb().closed());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(h.form.get(), &escape);
    EXPECT_TRUE(h.pb().closed());
    EXPECT_EQ(h.timers.runningCount(), 0u);
}

TEST(PlayFormTest, TheCloseBoxTearsDown) {
    FormHarness h;
    h.start();
    h.form->close();
    EXPECT_TRUE(h.pb().closed());
    EXPECT_EQ(h.pb().stepLock(), -1);
}

}  // namespace
}  // namespace sr::ui
