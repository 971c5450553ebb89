// The one progress line of the command line.

#include "app/cli_progress.h"

#include <gtest/gtest.h>

#include <sstream>

namespace sr::cli {
namespace {

TEST(ProgressLine, CountsOrPercentagesOnATerminalOnly) {
    struct Case {
        const char* label;
        const char* unit;
        bool terminal;
        const char* last;  // the line drawn when the work is done; empty: nothing at all
    };
    const Case cases[] = {
        {"sound", "", true, "\rsound: 100%   \n"},
        {"frames", "frames", true, "\rframes: 7/7 frames   \n"},
        {"section 2", "frames", true, "\rsection 2: 7/7 frames   \n"},
        {"frames", "frames", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::ostringstream err;
        {
            ProgressLine line(err, c.terminal, c.label, c.unit);
            for (int done = 1; done <= 7; ++done) line.update(done, 7);
        }
        const std::string text = err.str();
        // The first update is drawn, later ones at most four times a second, the last one always.
        if (!*c.last) {
            EXPECT_EQ(text, "");
            continue;
        }
        ASSERT_GE(text.size(), std::string(c.last).size());
        EXPECT_EQ(text.substr(text.size() - std::string(c.last).size()), c.last);
        EXPECT_EQ(text.find('\r'), 0u);
    }
}

TEST(ProgressLine, ClockText) {
    EXPECT_EQ(clockText(0), "0:00");
    EXPECT_EQ(clockText(59.6), "1:00");
    EXPECT_EQ(clockText(3599), "59:59");
    EXPECT_EQ(clockText(3661), "1:01:01");
    EXPECT_EQ(clockText(-3), "0:00");
}

}  // namespace
}  // namespace sr::cli
