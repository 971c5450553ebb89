// Playback with the real timer service, the real wave-audio device (SDL's dummy output) and both
// message deliveries. A shared machine keeps no time, so the checks are on what happened, with
// generous deadlines, never on how punctual it was.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "engine_fixture.h"
#include "platform/sdl_wave_audio.h"
#include "platform/system_timer.h"
#include "qt/font_mapping.h"
#include "qt/qt_messages.h"

namespace sr::engine {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::RecordingSpec;

// The real services around the fakes that stand for the windows.
struct RealHarness {
    explicit RealHarness(MessageDelivery& messages) : messages(messages), tempFiles(inner.dir) {}

    Playback& start(const RecordingSpec& recording) {
        auto file = openPlayerFile(inner.writeFile(test::makeSingle(recording)));
        if (!file) throw std::runtime_error(file.error().message);
        playback = std::make_unique<Playback>(
            PlaybackServices{timers, inner.sound, inner.startEvent, tempFiles, messages, *inner.painter, inner.view.ports()});
        playback->FormCreate(std::move(*file), BlockAccess::open(), "");
        playback->FormShow();
        return *playback;
    }

    test::Harness inner;  // the temporary directory and the fake view
    MessageDelivery& messages;
    platform::FakeTempFileStore tempFiles;
    platform::SystemTimerService timers;
    std::unique_ptr<Playback> playback;  // destroyed first
};

// Delivers messages on this thread until `done` or the deadline.
template <class Deliver, class Done>
bool deliverUntil(Deliver deliver, Done done, std::chrono::milliseconds limit = 20s) {
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end) return false;
        deliver();
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(RealDevicesTest, QueuedMessagesPlayARecordingToItsEnd) {
    QueuedMessages messages;
    RealHarness h(messages);
    RecordingSpec recording;
    recording.frameCount = 10;
    recording.period = 80;  // two sub-ticks a frame
    Playback& pb = h.start(recording);
    ASSERT_TRUE(deliverUntil([&] { messages.deliverAll(); }, [&] { return h.inner.view.exits > 0; }));
    // Every frame carries a block, so none is passed over: frames 1 to 9, each by one step.
    EXPECT_EQ(h.inner.view.frameLabels.size(), 9u);
    EXPECT_EQ(pb.state().nextFrame, 10);
    EXPECT_GT(messages.subTicksSent(), 0);
    const auto posted = messages.frameStepsPosted();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(messages.frameStepsPosted(), posted) << "no timer runs after the teardown";
}

// The sub-tick timer's thread waits in its send while the UI thread kills that timer: the kill must
// not wait for the send, which waits for the UI thread.
template <class Delivery, class Deliver>
void closeWhileASubTickWaits(Delivery& messages, Deliver deliver) {
    RealHarness h(messages);
    RecordingSpec recording;
    recording.frameCount = 200;
    recording.period = 333;  // a sub-tick every 41 ms
    Playback& pb = h.start(recording);
    ASSERT_TRUE(deliverUntil(deliver, [&] { return h.inner.view.frameLabels.size() >= 1; }));
    std::this_thread::sleep_for(120ms);  // not delivering: a sub-tick send is waiting now
    const auto begin = Clock::now();
    pb.run(PlaybackCommand::Close);
    EXPECT_LT(Clock::now() - begin, 5s);
    EXPECT_TRUE(pb.state().closed());
    EXPECT_EQ(pb.clock().subTickBusy.load(), 0);
    deliver();  // what was left in the queue finds everything released
}

TEST(RealDevicesTest, CloseWhileASubTickWaitsWithQueuedMessages) {
    QueuedMessages messages;
    closeWhileASubTickWaits(messages, [&] { messages.deliverAll(); });
}

TEST(RealDevicesTest, QtEventLoopDeliversStepsAndGlides) {
    ASSERT_TRUE(qt::ensureGuiApplication());
    qt::QtMessageDelivery messages;
    RealHarness h(messages);
    RecordingSpec recording;
    recording.frameCount = 12;
    recording.period = 120;  // three sub-ticks a frame
    recording.frames = {{true, false, 0, 0}};
    for (int i = 1; i < 12; ++i) recording.frames.push_back({true, false, 10 * i, 5 * i});
    Playback& pb = h.start(recording);
    ASSERT_TRUE(deliverUntil([] { QCoreApplication::processEvents(QEventLoop::AllEvents); },
                             [&] { return h.inner.view.exits > 0; }));
    EXPECT_EQ(h.inner.view.frameLabels.size(), 11u);
    EXPECT_EQ(pb.state().nextFrame, 12);
    // Glides drew between frames: more repaints than frames.
    EXPECT_GT(h.inner.view.repaints, 12);
}

TEST(RealDevicesTest, CloseWhileASubTickWaitsWithTheQtEventLoop) {
    ASSERT_TRUE(qt::ensureGuiApplication());
    qt::QtMessageDelivery messages;
    closeWhileASubTickWaits(messages, [] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
}

TEST(RealDevicesTest, SoundOnTheDummyOutputFollowsPauseAndTeardown) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    QueuedMessages messages;
    platform::SdlWaveAudio audio;
    test::Harness inner;
    platform::SystemTimerService timers;
    RecordingSpec recording;
    recording.frameCount = 100;
    recording.period = 50;
    recording.soundMs = 6000;
    auto file = openPlayerFile(inner.writeFile(test::makeSingle(recording)));
    ASSERT_TRUE(file);
    Playback pb(PlaybackServices{timers, audio, inner.startEvent, inner.tempFiles, messages, *inner.painter, inner.view.ports()});
    pb.FormCreate(std::move(*file), BlockAccess::open(), "");
    pb.FormShow();
    ASSERT_TRUE(inner.view.messages.empty()) << inner.view.messages.front();
    ASSERT_TRUE(pb.state().soundOpen);
    EXPECT_EQ(audio.lengthMs(), 6000);
    ASSERT_TRUE(deliverUntil([&] { messages.deliverAll(); }, [&] { return pb.state().nextFrame >= 10; }));

    pb.run(PlaybackCommand::Pause);  // stop: the position stays where it stopped
    const std::int64_t stoppedAt = audio.positionMs();
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(audio.positionMs(), stoppedAt);
    EXPECT_LE(stoppedAt, 6000);

    pb.run(PlaybackCommand::Pause);  // plays on from the frame where playback stands
    EXPECT_GE(audio.positionMs(), static_cast<std::int64_t>(pb.state().nextFrame) * 50 - 50);
    pb.run(PlaybackCommand::Close);
    EXPECT_FALSE(audio.isOpen());
    EXPECT_TRUE(inner.tempFiles.files().empty());
}

}  // namespace
}  // namespace sr::engine
