#pragma once
// A one-line progress bar on stderr, drawn only when stderr is a terminal.

#include <cstdint>
#include <ostream>
#include <string>

namespace sr::cli {

class ProgressBar {
public:
    ProgressBar(std::ostream& err, bool enabled, std::string label)
        : err_(err), enabled_(enabled), label_(std::move(label)) {}
    ~ProgressBar() { finish(); }

    // done of total units; redraws only when the shown percentage changes.
    void update(std::int64_t done, std::int64_t total);
    void finish();

private:
    std::ostream& err_;
    bool enabled_;
    std::string label_;
    int lastPercent_ = -1;
    bool drawn_ = false;
};

}  // namespace sr::cli
