/*
 * Fetches the library's two entries from a file and wraps the record entry as a Caller that times
 * each call and gathers its answer. LoadEntryPoints fills the pointers, and MakeRecordCaller takes
 * the record one. The library has to stay loaded for as long as a caller built on it is used.
 */
#include "calls/callers.h"

#include <chrono>
#include <vector>

namespace wyx {

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string TakeErrorText(std::vector<char>& buffer) {
    buffer.back() = '\0';
    return buffer.data();
}

namespace {

class RecordCaller : public Caller {
public:
    explicit RecordCaller(EntryPoints::RecordEntry entry) : entry_(entry) {}
    Outcome Call(const std::string& symbol, TrendVector& record) override {
        // The buffer is reused from call to call; emptying it first keeps an earlier message from
        // reappearing when the entry writes none.
        errorText_.front() = '\0';
        Outcome outcome;
        auto start = std::chrono::steady_clock::now();
        outcome.result = entry_(symbol.c_str(), &record, errorText_.data());
        outcome.seconds = SecondsSince(start);
        outcome.error = TakeErrorText(errorText_);
        for (int i = 0; i < kTrendOutputSlots; ++i) {
            outcome.outputs[static_cast<std::size_t>(i)] = GetSlot(record, kTrendFirstOutputSlot + i);
        }
        return outcome;
    }

private:
    EntryPoints::RecordEntry entry_;
    std::vector<char> errorText_ = std::vector<char>(kErrorTextRoom, '\0');
};

}  // namespace

bool LoadEntryPoints(const std::string& path, LoadedLibrary& library, EntryPoints& entries,
                     std::string& error) {
    if (!library.Open(path, error)) return false;
    entries.record = reinterpret_cast<EntryPoints::RecordEntry>(library.Symbol("QEN_WY"));
    entries.context = reinterpret_cast<EntryPoints::ContextEntry>(library.Symbol("QEN_WY64"));
    // Both entries are required, even if only one will be called; when both are absent the message
    // names QEN_WY.
    if (entries.record == nullptr || entries.context == nullptr) {
        error = path + " does not export " +
                (entries.record == nullptr ? std::string("QEN_WY") : std::string("QEN_WY64"));
        return false;
    }
    return true;
}

std::unique_ptr<Caller> MakeRecordCaller(EntryPoints::RecordEntry entry) {
    return std::make_unique<RecordCaller>(entry);
}

}  // namespace wyx
