// Numbers from the page's script reach the core as doubles; only those an int64_t holds exactly get
// through the check (a conversion of any other is undefined behaviour).

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "page_numbers.h"

namespace sr::web {
namespace {

TEST(PageNumbers, AByteCountIsAWholeNumberFromZeroTo2To53) {
    struct Case {
        const char* name;
        double given;
        std::optional<std::int64_t> taken;
    };
    const Case cases[] = {
        {"zero", 0.0, 0},
        {"a file's size", 2'400'000.0, 2'400'000},
        {"2^53 - 1", 9007199254740991.0, 9007199254740991},
        {"2^53", 9007199254740992.0, 9007199254740992},
        {"2^53 + 2", 9007199254740994.0, std::nullopt},
        {"2^63", 9223372036854775808.0, std::nullopt},
        {"1e300", 1e300, std::nullopt},
        {"infinity", std::numeric_limits<double>::infinity(), std::nullopt},
        {"NaN", std::nan(""), std::nullopt},
        {"negative", -1.0, std::nullopt},
        {"a fraction", 10.5, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(byteCountFromPage(c.given), c.taken);
    }
}

}  // namespace
}  // namespace sr::web
