// The terminal's password prompt for a protected recording: three tries, as the player gives,
// then the recording is refused and nothing is written.

#include <gtest/gtest.h>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/cli.h"
#include "authoring/writer.h"
#include "cli_run.h"
#include "cli_test_directory.h"
#include "export_support.h"

namespace sr::cli {
namespace {

namespace fs = std::filesystem;

// Runs the subcommands that unlock a recording through the in-process command line with scripted
// password answers, and checks how often the prompt is asked, what reaches standard error and what
// is left on disk. The fixture makes one recording locked with s3cret, commands() supplies the
// argument lists, and TypedAnswers stands for the terminal. Both tests loop over one directory, so
// a round must leave nothing but locked.exe for the next.
class CliPasswordTriesTest : public CliDirectoryTest {
protected:
    void SetUp() override {
        CliDirectoryTest::SetUp();
        sr::testing::PictureSection s;
        s.frames = 3;
        s.wav = sr::testing::burstWav(300, 100, 22050);
        in_ = sr::testing::writeFile(path("locked.exe"),
                                     authoring::writeSingle(authoring::fakeProgramImage(), sr::testing::sectionSpec(s), 0,
                                                            authoring::digestOfPassword("s3cret")));
    }

    // Every subcommand that unlocks a recording on the terminal, writing into the test's directory.
    std::vector<std::vector<std::string>> commands() const {
        const std::string out = path("out");
        // Each list ends with its output path; the unlocking test relies on that when it looks for
        // args.back().
        return {{"frames", in_, "-o", out}, {"sound", in_, "-o", out + ".wav"}, {"export", in_, "-o", out + ".mp4"},
                {"sheet", in_, out + ".png"}};
    }

    std::string in_;
};

// Answers the prompts with `answers` in turn (nothing once they run out), counting them.
struct TypedAnswers {
    std::vector<std::string> answers;
    std::vector<std::string> prompts;

    PasswordPrompt prompt() {
        // The lambda holds a pointer to this object, so the TypedAnswers must outlive the run.
        return [this](const std::string& text) -> std::optional<std::string> {
            prompts.push_back(text);
            // The current prompt is already counted here: with three answers the third call sees
            // size 3 and gets answers[2], and a fourth gets nothing.
            if (prompts.size() > answers.size()) return std::nullopt;
            return answers[prompts.size() - 1];
        };
    }
};

TEST_F(CliPasswordTriesTest, AlwaysWrongIsAskedThreeTimesThenRefused) {
    for (const auto& args : commands()) {
        SCOPED_TRACE(args[0]);
        // The right password stands fourth, so one prompt too many would unlock the recording and
        // fail the test. The third answer differs only by its trailing space, which must count.
        TypedAnswers typed{{"guess", "Guess", "s3cret ", "s3cret"}, {}};
        const Outcome r = runCli(args, "", typed.prompt());
        EXPECT_EQ(r.code, kExitBadFile);
        EXPECT_EQ(typed.prompts, std::vector<std::string>(3, "Play password for " + in_ + ": "));
        EXPECT_EQ(r.err, "wrong password, try again\nwrong password, try again\nscreenreel: " + in_ + ": wrong password\n");
        EXPECT_EQ(names(), std::set<std::string>{"locked.exe"});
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
        EXPECT_TRUE(fs::exists(args.back())) << "what was made of the recording";
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path() != in_) fs::remove_all(e.path());
    }
}

}  // namespace
}  // namespace sr::cli
