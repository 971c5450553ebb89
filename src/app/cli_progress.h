#pragma once
// The command line's progress line on stderr, drawn only when stderr is a terminal and redrawn at
// most four times a second (and once more when the work is done):
//
//   sound: 45%
//   frames: 120/600 frames
//   export: 120/600 frames, 23.4x real time, 0:14 left
//
// Every subcommand reports its progress through this one class.

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

namespace sr::cli {

class ProgressLine {
public:
    // `unit` names what is counted ("frames"); empty shows a percentage instead of the count.
    ProgressLine(std::ostream& err, bool enabled, std::string label, std::string unit = {});
    ~ProgressLine() { finish(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // `done` of `total` units. With `mediaMs` of `totalMs` (how far into the recording's time the
    // work has come), also the speed as a multiple of real time and the time left.
    void update(std::int64_t done, std::int64_t total, std::int64_t mediaMs = -1, std::int64_t totalMs = -1);
    // Ends the line (before an error message or at the end); the next update starts a new one.
    void finish();

private:
    using Clock = std::chrono::steady_clock;
    std::ostream& err_;
    bool enabled_;
    std::string label_;
    std::string unit_;
    bool drawn_ = false;
    Clock::time_point started_ = Clock::now();
    Clock::time_point lastDrawn_{};
};

// "m:ss", or "h:mm:ss" from an hour on; rounded to whole seconds.
std::string clockText(double seconds);

}  // namespace sr::cli
