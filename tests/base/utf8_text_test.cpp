// Text from a file on its way to the terminal, and the same text in JSON.

#include <gtest/gtest.h>

#include "base/json_writer.h"
#include "base/utf8_text.h"

namespace sr {
namespace {

TEST(ShownText, ControlCharactersAndBrokenUtf8AreShownAsEscapesOrLeftOut) {
    struct Case {
        std::string text;
        std::string shown;
        std::string json;
        std::string withoutControls;  // as written into another file's text (a chapter title)
    };
    const Case cases[] = {
        {"plain 演示", "plain 演示", "plain 演示", "plain 演示"},
        {std::string("nul\0end", 7), "nul\\x00end", "nul\\u0000end", "nulend"},
        {"\x1b]0;title\x07", "\\x1B]0;title\\x07", "\\u001b]0;title\\u0007", "]0;title"},
        {"tab\tline\n", "tab\\x09line\\x0A", "tab\\tline\\n", "tabline"},
        {"del\x7f", "del\\x7F", "del\\u007f", "del"},
        {"csi\xc2\x9b" "2J", "csi\\x9B2J", "csi\\u009b2J", "csi2J"},  // C1 control, as UTF-8
        {"nbsp\xc2\xa0", "nbsp\xc2\xa0", "nbsp\xc2\xa0", "nbsp\xc2\xa0"},  // U+00A0 is no control
        {"raw\x9b" "2J", "raw\\x9B2J", "raw\\ufffd2J", "raw\xEF\xBF\xBD" "2J"},  // a lone byte, not UTF-8
        {"cut\xe6\xbc", "cut\\xE6\\xBC", "cut\\ufffd\\ufffd", "cut\xEF\xBF\xBD\xEF\xBF\xBD"},  // a character cut short
        {"long\xc0\x80", "long\\xC0\\x80", "long\\ufffd\\ufffd", "long\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong NUL
        {"quote\"back\\", "quote\"back\\", "quote\\\"back\\\\", "quote\"back\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(shownText(c.text), c.shown);
        EXPECT_EQ(jsonEscape(c.text), c.json);
        EXPECT_EQ(withoutControls(c.text), c.withoutControls);
    }
}

}  // namespace
}  // namespace sr
