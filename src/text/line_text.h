#pragma once
// The small rules around the OCR engine that need no engine: a line's text as it is reported, and
// which Debian package brings a language's data.

#include <string>
#include <string_view>
#include <vector>

namespace sr::text {

// The reader's line as shown to people: surrounding white space and line breaks gone, runs of
// spaces made one, and no space between two Chinese, Japanese or Korean characters (the Chinese
// models put one between every pair of characters, where the screen showed none).
std::string cleanedLine(std::string_view text);

// "eng+chi_sim" as its languages; empty when the list is empty or a name holds anything but
// letters, digits and '_' (a name becomes a file name).
std::vector<std::string> languageList(std::string_view languages);

// The Debian package with a language's data: chi_sim -> tesseract-ocr-chi-sim.
std::string languagePackage(std::string_view language);

}  // namespace sr::text
