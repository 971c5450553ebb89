#include "container/format_keys.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace sr {

namespace {

// The built-in constants. The format leaves them to the implementer; they only have to agree with
// the authoring tool, which takes them from here as well. The caption step is odd so that the 40 key
// bytes are all different; the weights are distinct odd numbers spread over the 32 bits, so that two
// passwords differing in one position always differ in their digest.
constexpr FormatKeys kDefaults{
    /*captionKey0=*/0xA7,
    /*captionStep=*/0x1D,
    /*digestStart=*/0x3C6EF372u,
    /*digestWeights=*/{0x9E3779B1u, 0x85EBCA77u, 0xC2B2AE3Du, 0x27D4EB2Fu, 0x165667B1u, 0xD3A2646Du, 0xFD7046C5u,
                       0xB55A4F09u, 0x01000193u, 0x7FEB352Du, 0x846CA68Bu, 0x68E31DA5u, 0x5BD1E995u, 0xCC9E2D51u,
                       0x1B873593u, 0xE6546B65u, 0x4CF5AD43u, 0x2545F491u, 0x94D049BBu, 0xBF58476Du, 0x8CB92BA7u},
};

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Decimal or 0x-prefixed hexadecimal, no sign, at most `max`.
std::optional<std::uint64_t> parseNumber(std::string_view text, std::uint64_t max) {
    text = trim(text);
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return std::nullopt;
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        if (value > max) return std::nullopt;
    }
    return value;
}

void warn(const char* variable, const char* value, const char* expected) {
    std::fprintf(stderr, "screenreel: ignoring %s=\"%s\": expected %s\n", variable, value, expected);
}

FormatKeys withOverrides() {
    FormatKeys keys = kDefaults;
    if (const char* v = std::getenv("SCREENREEL_CAPTION_KEY0")) {
        if (auto n = parseNumber(v, 0xFF)) keys.captionKey0 = static_cast<std::uint8_t>(*n);
        else warn("SCREENREEL_CAPTION_KEY0", v, "a number 0..255");
    }
    if (const char* v = std::getenv("SCREENREEL_CAPTION_STEP")) {
        if (auto n = parseNumber(v, 0xFF)) keys.captionStep = static_cast<std::uint8_t>(*n);
        else warn("SCREENREEL_CAPTION_STEP", v, "a number 0..255");
    }
    if (const char* v = std::getenv("SCREENREEL_DIGEST_START")) {
        if (auto n = parseNumber(v, 0xFFFFFFFFu)) keys.digestStart = static_cast<std::uint32_t>(*n);
        else warn("SCREENREEL_DIGEST_START", v, "a 32-bit number");
    }
    if (const char* v = std::getenv("SCREENREEL_DIGEST_WEIGHTS")) {
        std::array<std::uint32_t, 21> weights{};
        std::string_view rest(v);
        std::size_t count = 0;
        bool good = true;
        while (good) {
            std::size_t comma = rest.find(',');
            auto n = parseNumber(rest.substr(0, comma), 0xFFFFFFFFu);
            if (!n || count == weights.size()) {
                good = false;
                break;
            }
            weights[count++] = static_cast<std::uint32_t>(*n);
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
        if (good && count == weights.size()) keys.digestWeights = weights;
        else warn("SCREENREEL_DIGEST_WEIGHTS", v, "21 comma-separated 32-bit numbers");
    }
    return keys;
}

}  // namespace

const FormatKeys& FormatKeys::defaults() { return kDefaults; }

const FormatKeys& FormatKeys::current() {
    static const FormatKeys keys = withOverrides();
    return keys;
}

}  // namespace sr
