// A progress bar on standard error for long replays, drawn only when that is a terminal. It
// counts the bytes of the input read; the results are written as the input is read.
#pragma once

#include <cstdint>
#include <ostream>

namespace wyx {

class ProgressBar {
public:
    // Replays of smaller files finish too fast for a bar to help.
    static constexpr std::uint64_t kMinimumBytes = 1 << 20;

    // Draws nothing unless enabled and total is at least kMinimumBytes.
    ProgressBar(std::ostream& out, std::uint64_t total, bool enabled);
    ~ProgressBar() { Finish(); }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void Update(std::uint64_t done);
    // Clears the bar's line; later calls draw nothing.
    void Finish();

private:
    std::ostream& out_;
    std::uint64_t total_;
    bool active_;
    int lastPercent_ = -1;
};

}  // namespace wyx
