// The callers of the library's entries: the entries taken from the copy linked into the tool or
// from a library file loaded at run time, and called either on a record (QEN_WY) or, as the
// platform does, on a simulated host context (QEN_WY64).
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "calls/parameters.h"
#include "system/system.h"

struct IQenContext;

namespace wyx {

struct EntryPoints {
    using RecordEntry = float (*)(const char* symbol, TrendVector* vector, char* errorText);
    using ContextEntry = int (*)(const char* symbol, char* errorText, IQenContext* context);
    RecordEntry record = nullptr;
    ContextEntry context = nullptr;
};

// The linked copy of the library's entries.
EntryPoints LinkedEntryPoints();

// Loads QEN_WY and QEN_WY64 from the library file at path into entries; library keeps it loaded.
// Returns false with a reason in error when the file cannot be loaded or lacks either entry.
bool LoadEntryPoints(const std::string& path, LoadedLibrary& library, EntryPoints& entries,
                     std::string& error);

// What one call answered.
struct Outcome {
    double result = 0.0;   // QEN_WY's float or QEN_WY64's integer result
    std::string error;     // the error text, when the call wrote one
    // The output band after the call: slots kTrendFirstOutputSlot on, the results among them.
    std::array<float, kTrendOutputSlots> outputs{};
    double seconds = 0.0;  // time spent inside the entry
    bool Produced() const { return result > 0.0; }
    // The float of a slot of the output band, such as kSlotLevel.
    float Output(int slot) const {
        return outputs[static_cast<std::size_t>(slot - kTrendFirstOutputSlot)];
    }
    bool Failed() const { return result < 0.0; }
};

// Makes calls of one entry, each on a freshly zeroed record (ZeroedRecord).
class Caller {
public:
    virtual ~Caller() = default;
    // Sends the input band of record (its first kTrendInputSlots slots) and reads back its
    // output band.
    virtual Outcome Call(const std::string& symbol, TrendVector& record) = 0;
};

// Helpers shared by the callers: seconds elapsed since start, and the text an entry left in its
// error buffer (cut at the buffer's end should it have no terminating zero there).
double SecondsSince(std::chrono::steady_clock::time_point start);
std::string TakeErrorText(std::vector<char>& buffer);

// Room for the longest message an entry can write: its texts hold the symbol (which the tool
// keeps to kMaxSymbolLength bytes) and a series key of a few numbers.
constexpr std::size_t kErrorTextRoom = 4096;
constexpr std::size_t kMaxSymbolLength = 255;

// QEN_WY on the record itself.
std::unique_ptr<Caller> MakeRecordCaller(EntryPoints::RecordEntry entry);
// QEN_WY64 on a simulated context whose array "arrVal" holds the record's input band.
std::unique_ptr<Caller> MakeContextCaller(EntryPoints::ContextEntry entry);

}  // namespace wyx
