// A first section that cannot be prepared: after its message the program ends with exit code 1,
// instead of leaving an empty window. Unattended (no screen), the message goes to stderr only.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <string>

#include "ui/play_form.h"
#include "windows_fixture.h"

namespace sr::ui::test {
namespace {

TEST(PlayFormStartTest, AFirstSectionThatCannotBePreparedEndsTheProgramWithOne) {
    // L1 (just before the DisplaySettings) claims more bytes than the section holds: the container
    // reads, the section does not.
    Bytes bytes = makeSingle(RecordingOptions{});
    const std::size_t l1 = bytes.size() - 228;
    bytes[l1] = 0xFF, bytes[l1 + 1] = 0xFF, bytes[l1 + 2] = 0xFF, bytes[l1 + 3] = 0x7F;  // 2147483647

    for (const bool unattended : {false, true}) {
        SCOPED_TRACE(unattended ? "unattended" : "with a screen");
        UiHarness h;
        const std::string path = h.dir + "/bad.player";
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        auto file = engine::openPlayerFile(path);
        ASSERT_TRUE(file) << file.error().message;

        h.form->setUnattended(unattended);
        h.form->playback().FormCreate(std::move(*file), BlockAccess::open(), "");
        testing::internal::CaptureStderr();
        h.form->show();
        QEventLoop loop;
        QTimer::singleShot(10'000, &loop, [&] { loop.exit(99); });
        const int code = loop.exec();
        const std::string err = testing::internal::GetCapturedStderr();

        EXPECT_EQ(code, 1);
        EXPECT_EQ(h.pb().section(), nullptr);
        EXPECT_NE(err.find("screenreel-player: KeyFrameIndex length 2147483647 runs past"), std::string::npos) << err;
        // With a screen the message box was shown (and confirmed); without one, none opened.
        EXPECT_EQ(h.messages.texts.size(), unattended ? 0u : 1u);

        // The exit asked every event loop to end; running the main loop once clears that for the
        // tests that follow.
        QTimer::singleShot(0, [] { QCoreApplication::quit(); });
        QCoreApplication::exec();
    }
}

}  // namespace
}  // namespace sr::ui::test
