#pragma once
// Numbers the page hands to the core. They cross as JavaScript numbers (doubles): exact integers
// only up to 2^53, and any double can arrive, NaN and infinities too. Converting one that does not
// fit an int64_t is undefined behaviour, so each is checked as a double first.

#include <cmath>
#include <cstdint>
#include <optional>

namespace sr::web {

// The largest integer every number below it is exact for: 2^53.
inline constexpr double kLargestExactInteger = 9007199254740992.0;

// A count of bytes (a file's size): a whole number from 0 to 2^53; nothing for any other double.
inline std::optional<std::int64_t> byteCountFromPage(double n) {
    if (!std::isfinite(n) || n < 0 || n > kLargestExactInteger || n != std::floor(n)) return std::nullopt;
    return static_cast<std::int64_t>(n);
}

}  // namespace sr::web
