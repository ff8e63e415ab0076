/*
 * Redraws a one-line bar in place, starting with a carriage return and writing only when the whole
 * percentage changes, so frequent updates cost little output.
 */
#include "output/progress.h"

#include <algorithm>
#include <string>

namespace wyx {
namespace {
constexpr int kWidth = 40;
}

ProgressBar::ProgressBar(std::ostream& out, std::uint64_t total, bool enabled)
    : out_(out), total_(total), active_(enabled && total >= kMinimumBytes) {}

void ProgressBar::Update(std::uint64_t done) {
    if (!active_) return;
    // The total is at least kMinimumBytes here, so the division is defined, and capping done keeps
    // the bar at 100%.
    int percent = static_cast<int>(std::min(done, total_) * 100 / total_);
    if (percent == lastPercent_) return;
    lastPercent_ = percent;
    int filled = percent * kWidth / 100;
    out_ << "\r  [" << std::string(static_cast<std::size_t>(filled), '#')
         << std::string(static_cast<std::size_t>(kWidth - filled), '.') << "] " << percent << "% of "
         << (total_ + 500000) / 1000000 << " MB read" << std::flush;
}

void ProgressBar::Finish() {
    if (!active_) return;
    active_ = false;
    out_ << "\r" << std::string(kWidth + 40, ' ') << "\r" << std::flush;
}

}  // namespace wyx
