/*
 * Formats times and draws a status line that overwrites itself by means of a carriage return.
 * update records in drawn_ that something is on the line, and finish uses that to end it with a
 * single newline, however often it is called.
 */
#include "app/cli_progress.h"

#include <algorithm>
#include <cstdio>
#include <iomanip>
#include <sstream>

namespace sr::cli {

std::string clockText(double seconds) {
    // Rounding comes before the split into fields, so 3599.6 becomes 3600 and prints as 1:00:00.
    // Negative times print as 0:00.
    const auto s = static_cast<long long>(std::max(0.0, seconds) + 0.5);
    char buf[32];
    if (s >= 3600)
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(buf, sizeof buf, "%lld:%02lld", s / 60, s % 60);
    return buf;
}

ProgressLine::ProgressLine(std::ostream& err, bool enabled, std::string label, std::string unit)
    : err_(err), enabled_(enabled), label_(std::move(label)), unit_(std::move(unit)) {}

void ProgressLine::update(std::int64_t done, std::int64_t total, std::int64_t mediaMs, std::int64_t totalMs) {
    if (!enabled_ || total <= 0) return;
    const auto now = Clock::now();
    if (done < total && now - lastDrawn_ < std::chrono::milliseconds(250)) return;
    lastDrawn_ = now;
    std::ostringstream line;
    line << '\r' << label_ << ": ";
    if (unit_.empty())
        line << std::clamp<std::int64_t>(done * 100 / total, 0, 100) << '%';
    else
        line << done << '/' << total << ' ' << unit_;
    const double elapsed = std::chrono::duration<double>(now - started_).count();
    if (mediaMs > 0 && totalMs > 0 && elapsed > 0.2) {
        // 60000 ms of recording done in 3 s is 20.0x. With 120000 ms in total, the other 60 s need
        // 3 s more, shown as 0:03.
        const double speed = static_cast<double>(mediaMs) / 1000.0 / elapsed;
        const double left = speed > 0 ? static_cast<double>(totalMs - mediaMs) / 1000.0 / speed : 0;
        line << ", " << std::fixed << std::setprecision(1) << speed << "x real time, " << clockText(left) << " left";
    }
    line << "   ";  // covers the end of a longer earlier line
    err_ << line.str() << std::flush;
    drawn_ = true;
}

void ProgressLine::finish() {
    if (drawn_) err_ << '\n' << std::flush;
    drawn_ = false;
}

}  // namespace sr::cli
