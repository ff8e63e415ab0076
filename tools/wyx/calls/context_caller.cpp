// QEN_WY64 as the platform calls it: the script's array "arrVal" of the simulated host holds
// the input band in its first kTrendInputSlots elements, and the adapter writes the output band
// (the results among it) from element kTrendFirstOutputSlot on.
#include <cmath>
#include <limits>

#include "calls/callers.h"
#include "harness/host_simulator.h"

namespace wyx {
namespace {

class ContextCaller : public Caller {
public:
    explicit ContextCaller(EntryPoints::ContextEntry entry) : entry_(entry) {
        // A replay makes millions of host calls; nobody reads their record.
        simulator_.SetRecording(false);
    }

    Outcome Call(const std::string& symbol, TrendVector& record) override {
        for (int i = 0; i < kTrendInputSlots; ++i) simulator_.SetElementFloat(i, GetSlot(record, i));
        errorText_.front() = '\0';
        Outcome outcome;
        auto start = std::chrono::steady_clock::now();
        outcome.result = entry_(symbol.c_str(), errorText_.data(), simulator_.Context());
        outcome.seconds = SecondsSince(start);
        outcome.error = TakeErrorText(errorText_);
        for (int i = 0; i < kTrendOutputSlots; ++i) {
            std::optional<float> value = simulator_.ElementFloat(kTrendFirstOutputSlot + i);
            outcome.outputs[static_cast<std::size_t>(i)] =
                value ? *value : std::numeric_limits<float>::quiet_NaN();
        }
        return outcome;
    }

private:
    EntryPoints::ContextEntry entry_;
    hostsim::HostSimulator simulator_;
    std::vector<char> errorText_ = std::vector<char>(kErrorTextRoom, '\0');
};

}  // namespace

std::unique_ptr<Caller> MakeContextCaller(EntryPoints::ContextEntry entry) {
    return std::make_unique<ContextCaller>(entry);
}

}  // namespace wyx
