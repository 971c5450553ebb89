// GBK texts of the file to UTF-8 and back.

#include "container/text_encoding.h"

#include <gtest/gtest.h>

namespace sr {
namespace {

std::vector<std::uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

TEST(GbkToUtf8, AsciiPassesThrough) { EXPECT_EQ(gbkToUtf8(bytesOf("Hello, 123")), "Hello, 123"); }

TEST(GbkToUtf8, ChineseText) {
    EXPECT_EQ(gbkToUtf8(bytesOf("\xCB\xCE\xCC\xE5")), "宋体");
    EXPECT_EQ(gbkToUtf8(bytesOf("\xD5\xFD\xD4\xDA\xB4\xF2\xBF\xAA\xB5\xDA")), "正在打开第");
}

TEST(GbkToUtf8, StopsAtTheFirstZeroByte) {
    EXPECT_EQ(gbkToUtf8(bytesOf(std::string("ab\0\xCB\xCE", 5))), "ab");
    EXPECT_EQ(gbkToUtf8(bytesOf(std::string("\0ab", 3))), "");
    EXPECT_EQ(gbkToUtf8({}), "");
}

TEST(GbkToUtf8, CodePage936EuroSign) { EXPECT_EQ(gbkToUtf8(bytesOf("\x80")), "€"); }

TEST(GbkToUtf8, InvalidBytesBecomeReplacementCharacters) {
    // 0xFF is never valid; a lead byte at the very end has no second byte.
    EXPECT_EQ(gbkToUtf8(bytesOf("a\xFF" "b")), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(gbkToUtf8(bytesOf("ab\xCB")), "ab\xEF\xBF\xBD");
    // A lead byte followed by a byte that cannot be a trail byte: the next character survives.
    EXPECT_EQ(gbkToUtf8(bytesOf("\xCB\x0A" "c")), "\xEF\xBF\xBD\nc");
}

TEST(GbkToUtf8, LongText) {
    std::string gbk;
    std::string utf8;
    for (int i = 0; i < 500; ++i) {
        gbk += "\xCB\xCE" "x";
        utf8 += "宋x";
    }
    EXPECT_EQ(gbkToUtf8(bytesOf(gbk)), utf8);
}

TEST(Utf8ToGbk, RoundTrip) {
    for (std::string s : {"", "abc", "宋体", "录屏 demo", "第一节", "密码不对,请重新输入"}) {
        EXPECT_EQ(gbkToUtf8(utf8ToGbk(s)), s) << s;
    }
    EXPECT_EQ(utf8ToGbk("宋体"), bytesOf("\xCB\xCE\xCC\xE5"));
}

TEST(Utf8ToGbk, CharactersGbkLacksBecomeQuestionMarks) {
    EXPECT_EQ(utf8ToGbk("a😀b"), bytesOf("a?b"));
    EXPECT_EQ(utf8ToGbk("😀😀"), bytesOf("??"));
}

TEST(Utf8ToGbk, InvalidUtf8BecomesQuestionMarks) {
    EXPECT_EQ(utf8ToGbk("a\xFF" "b"), bytesOf("a?b"));
    // A broken three-byte sequence does not swallow the letter after it.
    EXPECT_EQ(utf8ToGbk("\xE5\xAE" "c"), bytesOf("?c"));
}

TEST(UntilZero, BytesBeforeTheFirstZero) {
    auto b = bytesOf(std::string("ab\0cd", 5));
    EXPECT_EQ(untilZero(b).size(), 2u);
    auto all = bytesOf("abc");
    EXPECT_EQ(untilZero(all).size(), 3u);
    EXPECT_TRUE(untilZero({}).empty());
}

TEST(QuotedFileText, EscapesEveryByteThatIsNotPrintableAscii) {
    struct Case {
        std::string text;
        std::string quoted;
    };
    const Case cases[] = {
        {"160", "\"160\""},
        {"", "\"\""},
        {"<img src=\"/dev/zero\">", "\"<img src=\\\"/dev/zero\\\">\""},
        {"a\\b", "\"a\\\\b\""},
        {"\x1B]0;title\x07\x1B[2J", "\"\\x1B]0;title\\x07\\x1B[2J\""},
        {"\x7F\x9B" "1m", "\"\\x7F\\x9B1m\""},          // DEL and the one-byte CSI
        {"\xB2\xE2\xCA\xD4", "\"\\xB2\\xE2\\xCA\\xD4\""},  // GBK text
        {std::string("1\0" "2", 3), "\"1\\x002\""},
    };
    for (const Case& c : cases) EXPECT_EQ(quotedFileText(c.text), c.quoted) << c.quoted;
}

TEST(QuotedFileText, CutsALongTextAfterTheGivenBytes) {
    EXPECT_EQ(quotedFileText(std::string(1'000'000, 'x'), 5), "\"xxxxx\"...");
    EXPECT_EQ(quotedFileText("12345", 5), "\"12345\"");
    // The cut counts the file's bytes, not the escaped text's.
    EXPECT_EQ(quotedFileText("\x01\x02\x03", 2), "\"\\x01\\x02\"...");
    EXPECT_EQ(quotedFileText(std::string(kQuotedTextBytes + 1, '7')).size(), kQuotedTextBytes + 5);
}

}  // namespace
}  // namespace sr
