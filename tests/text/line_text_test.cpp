/*
 * Checks three helpers against tables of literal inputs and results: tidying a line of text,
 * splitting a language list and naming a language's package. The cases are independent of each
 * other.
 */
#include "text/line_text.h"

#include <gtest/gtest.h>

namespace sr::text {
namespace {

TEST(LineText, CleanedLine) {
    const std::pair<const char*, const char*> cases[] = {
        {"  Settings  \n", "Settings"},
        {"git   commit\t-m", "git commit -m"},
        {"打 开 设 置", "打开设置"},
        {"打开 Settings 窗口", "打开 Settings 窗口"},
        {"第 1 课", "第 1 课"},
        {"，  。", "，。"},
        {"\xff abc", "\xff abc"},  // not UTF-8: kept as it is
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(cleanedLine(in), out) << in;
}

TEST(LineText, LanguageListRefusesWhatCouldNameAnotherFile) {
    EXPECT_EQ(languageList("eng+chi_sim"), (std::vector<std::string>{"eng", "chi_sim"}));
    EXPECT_EQ(languageList("deu"), (std::vector<std::string>{"deu"}));
    // An empty vector is the refusal, and one bad part spoils the whole list: "eng+" does not
    // leave "eng".
    for (const char* bad : {"", "+", "eng+", "../eng", "eng chi_sim", "eng/x"}) EXPECT_TRUE(languageList(bad).empty()) << bad;
}

TEST(LineText, LanguagePackage) {
    EXPECT_EQ(languagePackage("chi_sim"), "tesseract-ocr-chi-sim");
    EXPECT_EQ(languagePackage("eng"), "tesseract-ocr-eng");
}

}  // namespace
}  // namespace sr::text
