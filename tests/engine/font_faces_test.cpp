// The face table both painters use: a face is listed once (lookups are case-insensitive, so a second
// entry would be shadowed by the first), and every look has families to try.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

#include "engine/font_faces.h"

namespace sr::engine {
namespace {

std::string folded(std::string_view name) {
    std::string out(name);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

TEST(FontFacesTest, EveryFaceIsListedOnceAndItsLookHasFamilies) {
    std::set<std::string> seen;
    for (const FaceAlias& face : windowsFaces()) {
        EXPECT_TRUE(seen.insert(folded(face.windowsName)).second) << face.windowsName << " is listed twice";
        EXPECT_FALSE(lookAlikeFamilies(face.kind).empty()) << face.windowsName;
    }
    EXPECT_FALSE(seen.empty());
}

}  // namespace
}  // namespace sr::engine
