#include "app/cli_progress.h"

#include <algorithm>

namespace sr::cli {

void ProgressBar::update(std::int64_t done, std::int64_t total) {
    if (!enabled_ || total <= 0) return;
    int percent = static_cast<int>(std::clamp<std::int64_t>(done * 100 / total, 0, 100));
    if (percent == lastPercent_) return;
    lastPercent_ = percent;
    constexpr int kWidth = 30;
    int filled = percent * kWidth / 100;
    err_ << '\r' << label_ << " [" << std::string(filled, '#') << std::string(kWidth - filled, ' ') << "] " << percent
         << "%" << std::flush;
    drawn_ = true;
}

void ProgressBar::finish() {
    if (drawn_) err_ << '\n' << std::flush;
    drawn_ = false;
}

}  // namespace sr::cli
