// The terminal's password prompt for a protected recording: three tries, as the player gives,
// then the recording is refused and nothing is written.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/cli.h"
#include "authoring/writer.h"
#include "cli_run.h"
#include "export_support.h"

namespace sr::cli {
namespace {

namespace fs = std::filesystem;

class CliPasswordTriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("screenreel-cli-password-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        sr::testing::PictureSection s;
        s.frames = 3;
        s.wav = sr::testing::burstWav(300, 100, 22050);
        in_ = sr::testing::writeFile((dir_ / "locked.exe").string(),
                                     authoring::writeSingle(authoring::fakeProgramImage(), sr::testing::sectionSpec(s), 0,
                                                            authoring::digestOfPassword("s3cret")));
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Every subcommand that unlocks a recording on the terminal, writing into the test's directory.
    std::vector<std::vector<std::string>> commands() const {
        const std::string out = (dir_ / "out").string();
        return {{"frames", in_, "-o", out}, {"sound", in_, "-o", out + ".wav"}, {"export", in_, "-o", out + ".mp4"},
                {"sheet", in_, out + ".png"}};
    }
    std::size_t entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {})); }

    fs::path dir_;
    std::string in_;
};

// Answers the prompts with `answers` in turn (nothing once they run out), counting them.
struct TypedAnswers {
    std::vector<std::string> answers;
    std::vector<std::string> prompts;

    PasswordPrompt prompt() {
        return [this](const std::string& text) -> std::optional<std::string> {
            prompts.push_back(text);
            if (prompts.size() > answers.size()) return std::nullopt;
            return answers[prompts.size() - 1];
        };
    }
};

TEST_F(CliPasswordTriesTest, AlwaysWrongIsAskedThreeTimesThenRefused) {
    for (const auto& args : commands()) {
        SCOPED_TRACE(args[0]);
        TypedAnswers typed{{"guess", "Guess", "s3cret ", "s3cret"}, {}};
        const Outcome r = runCli(args, "", typed.prompt());
        EXPECT_EQ(r.code, kExitBadFile);
        EXPECT_EQ(typed.prompts, std::vector<std::string>(3, "Play password for " + in_ + ": "));
        EXPECT_EQ(r.err, "wrong password, try again\nwrong password, try again\nscreenreel: " + in_ + ": wrong password\n");
        EXPECT_EQ(entries(), 1u) << "only the recording";
    }
}

TEST_F(CliPasswordTriesTest, TheThirdTryStillUnlocks) {
    for (const auto& args : commands()) {
        SCOPED_TRACE(args[0]);
        TypedAnswers typed{{"guess", "Guess", "s3cret"}, {}};
        const Outcome r = runCli(args, "", typed.prompt());
        EXPECT_EQ(r.code, kExitOk) << r.err;
        EXPECT_EQ(typed.prompts.size(), 3u);
        EXPECT_EQ(r.err, "wrong password, try again\nwrong password, try again\n");
        EXPECT_EQ(entries(), 2u) << "the recording and what was made of it";
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path() != in_) fs::remove_all(e.path());
    }
}

}  // namespace
}  // namespace sr::cli
