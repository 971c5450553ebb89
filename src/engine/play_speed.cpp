#include "engine/play_speed.h"

#include <array>
#include <algorithm>

namespace sr::engine {

namespace {

constexpr std::array<std::int32_t, 8> kSpeeds{50, 75, 100, 125, 150, 175, 200, 300};

}  // namespace

std::span<const std::int32_t> playSpeeds() { return kSpeeds; }

bool validSpeed(std::int32_t speed) { return speed >= kMinSpeed && speed <= kMaxSpeed; }

// By hand rather than with strtod (which follows the locale the windows set, where "1.5" may be no
// number) or from_chars for floating point (which the browser build's library lacks).
Result<std::int32_t> parseSpeed(std::string_view text) {
    std::string_view rest = text;
    const bool negative = !rest.empty() && rest.front() == '-';
    if (negative) rest.remove_prefix(1);
    const std::size_t point = rest.find('.');
    std::string_view whole = rest.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : rest.substr(point + 1);
    const auto digits = [](std::string_view part) {
        return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if ((whole.empty() && fraction.empty()) || !digits(whole) || !digits(fraction)) {
        return makeError("the speed \"" + std::string(text) + "\" is not a number (for example 1.5)");
    }
    const Error outside = makeError("the speed " + std::string(text) + " lies outside 0.25 to 4");
    while (whole.size() > 1 && whole.front() == '0') whole.remove_prefix(1);
    if (negative || whole.size() > 1) return outside;
    // Thousandths, so that 0.249 and 4.001 are refused rather than rounded into the range.
    std::int32_t thousandths = whole.empty() ? 0 : (whole.front() - '0') * 1000;
    for (std::size_t i = 0; i < 3 && i < fraction.size(); ++i) {
        static constexpr std::int32_t kPlace[] = {100, 10, 1};
        thousandths += (fraction[i] - '0') * kPlace[i];
    }
    const bool beyond = fraction.size() > 3 && fraction.substr(3).find_first_not_of('0') != std::string_view::npos;
    if (thousandths < kMinSpeed * 10 || thousandths > kMaxSpeed * 10 || (thousandths == kMaxSpeed * 10 && beyond)) return outside;
    return (thousandths + 5) / 10;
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

std::int32_t neighbourSpeed(std::int32_t speed, std::int32_t steps) {
    const std::span<const std::int32_t> speeds = playSpeeds();
    // The place of `speed` in the list, or of the first listed speed above it, counted as half a step.
    std::ptrdiff_t at = std::lower_bound(speeds.begin(), speeds.end(), speed) - speeds.begin();
    const bool listed = at < static_cast<std::ptrdiff_t>(speeds.size()) && speeds[static_cast<std::size_t>(at)] == speed;
    if (!listed && steps > 0) --at;  // from between two speeds, one step up is the upper one
    const std::ptrdiff_t target =
        std::clamp<std::ptrdiff_t>(at + steps, 0, static_cast<std::ptrdiff_t>(speeds.size()) - 1);
    const std::int32_t next = speeds[static_cast<std::size_t>(target)];
    // Beyond the list's ends (0.25x, 4x from the command line) there is nothing further that way.
    return (steps < 0 && next > speed) || (steps > 0 && next < speed) ? speed : next;
}

}  // namespace sr::engine
