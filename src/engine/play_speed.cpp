#include "engine/play_speed.h"

#include <array>
#include <algorithm>
#include <charconv>
#include <cmath>

namespace sr::engine {

namespace {

constexpr std::array<std::int32_t, 8> kSpeeds{50, 75, 100, 125, 150, 175, 200, 300};

}  // namespace

std::span<const std::int32_t> playSpeeds() { return kSpeeds; }

bool validSpeed(std::int32_t speed) { return speed >= kMinSpeed && speed <= kMaxSpeed; }

Result<std::int32_t> parseSpeed(std::string_view text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    if (text.empty() || error != std::errc{} || stop != end || !std::isfinite(value)) {
        return makeError("the speed \"" + std::string(text) + "\" is not a number (for example 1.5)");
    }
    const auto speed = static_cast<std::int64_t>(std::llround(value * 100));
    if (value < kMinSpeed / 100.0 || value > kMaxSpeed / 100.0 || !validSpeed(static_cast<std::int32_t>(speed))) {
        return makeError("the speed " + std::string(text) + " lies outside 0.25 to 4");
    }
    return static_cast<std::int32_t>(speed);
}

std::string speedText(std::int32_t speed) {
    std::string text = std::to_string(speed / 100);
    if (const std::int32_t hundredths = speed % 100; hundredths != 0) {
        text += '.';
        text += static_cast<char>('0' + hundredths / 10);
        if (hundredths % 10 != 0) text += static_cast<char>('0' + hundredths % 10);
    }
    return text + "x";
}

std::uint32_t frameTickPeriod(std::int32_t framePeriod, std::int32_t speed) {
    // P / s = scaled / speed milliseconds.
    const std::int64_t scaled = static_cast<std::int64_t>(framePeriod) * kNormalSpeed;
    if (scaled % speed == 0) return static_cast<std::uint32_t>(std::max<std::int64_t>(scaled / speed, 1));
    const std::int64_t parts = (scaled + speed * kFineFrameTickMs - 1) / (speed * kFineFrameTickMs);
    return static_cast<std::uint32_t>(std::max<std::int64_t>(scaled / (speed * parts), 1));
}

std::uint32_t subTickPeriod(std::int32_t framePeriod, std::int32_t speed, std::int32_t subTicksPerFrame) {
    const std::int64_t scaled = static_cast<std::int64_t>(framePeriod) * kNormalSpeed;
    return static_cast<std::uint32_t>(std::max<std::int64_t>(scaled / (static_cast<std::int64_t>(speed) * subTicksPerFrame), 1));
}

bool frameDueAtTick(std::int64_t tick, std::int32_t framePeriod, std::int32_t speed) {
    if (speed == kNormalSpeed || framePeriod <= 0) return true;
    // Frames due by the time of tick k: k × tick period × s / P, whole frames.
    const std::int64_t period = frameTickPeriod(framePeriod, speed);
    const std::int64_t per = static_cast<std::int64_t>(framePeriod) * kNormalSpeed;
    return tick * period * speed / per > (tick - 1) * period * speed / per;
}

}  // namespace sr::engine
