// A progress bar on standard error for long replays, drawn only when that is a terminal.
#pragma once

#include <cstddef>
#include <ostream>

namespace wyx {

class ProgressBar {
public:
    // Replays of fewer calls finish too fast for a bar to help.
    static constexpr std::size_t kMinimumCalls = 20000;

    // Draws nothing unless enabled and total is at least kMinimumCalls.
    ProgressBar(std::ostream& out, std::size_t total, bool enabled);
    ~ProgressBar() { Finish(); }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void Update(std::size_t done);
    // Clears the bar's line; later calls draw nothing.
    void Finish();

private:
    std::ostream& out_;
    std::size_t total_;
    bool active_;
    int lastPercent_ = -1;
};

}  // namespace wyx
