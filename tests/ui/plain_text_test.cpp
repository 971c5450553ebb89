// Texts from the file reach the windows as plain text: a message quoting a key-frame line that
// looks like HTML, and a window title.

#include <gtest/gtest.h>

#include <QWindow>

#include "windows_fixture.h"

namespace sr::ui::test {
namespace {

TEST(PlainText, AKeyFrameLineThatLooksLikeHtmlReachesTheMessageBoxAsPlainText) {
    struct Case {
        std::string line;    // the KeyFrameIndex's second line, where frame 0's offset belongs
        std::string quoted;  // as the message quotes it
    };
    const Case cases[] = {
        {R"(<img src="/dev/zero">)", R"("<img src=\"/dev/zero\">")"},
        {R"(<a href="https://example.org/">Click</a>)", R"("<a href=\"https://example.org/\">Click</a>")"},
        {"<h1>Password expired</h1>", R"("<h1>Password expired</h1>")"},
        // Controls escaped, and cut after 40 bytes of the line: 9 before the y's.
        {"<b>\x1B]0;x\x07" + std::string(100, 'y'), R"("<b>\x1B]0;x\x07)" + std::string(31, 'y') + R"("...)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quoted);
        RecordingOptions options;
        authoring::SectionSpec section = makeSection(options);
        section.keyFrameIndexText = "0\r\n" + c.line + "\r\n";
        UiHarness h;
        h.start(authoring::writeSingle(authoring::fakeProgramImage(), section));
        ASSERT_EQ(h.messages.texts.size(), 1u);
        EXPECT_NE(h.messages.texts[0].find("KeyFrameIndex line 2: " + c.quoted + " is not a decimal number"),
                  std::string::npos)
            << h.messages.texts[0];
        EXPECT_EQ(h.messages.formats[0], Qt::PlainText);
    }
}

TEST(PlainText, TheWindowTitleFromTheFileIsShownAsWritten) {
    RecordingOptions options;
    authoring::setTitle(options.settings, "<h1>T</h1>[*] x[*][*]");  // 23 bytes at most
    UiHarness h;
    h.start(options);
    ASSERT_NE(h.form->windowHandle(), nullptr);
    EXPECT_EQ(h.form->windowHandle()->title().toStdString(), "<h1>T</h1>[*] x[*][*]");
}

}  // namespace
}  // namespace sr::ui::test
