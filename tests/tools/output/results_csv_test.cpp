// The results CSV follows the slot table: every result row is a column, in slot order, and a
// column shows its slot as the row's kind asks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "calls/parameters.h"
#include "input/fields.h"
#include "output/results_csv.h"
#include "trend/record_slots.h"

namespace wyx {
namespace {

// The fields of one CSV line without quotes, empty ones included.
std::vector<std::string> Fields(std::string line) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
    std::vector<std::string> fields;
    for (std::size_t start = 0;;) {
        std::size_t comma = line.find(',', start);
        fields.push_back(line.substr(start, comma - start));
        if (comma == std::string::npos) return fields;
        start = comma + 1;
    }
}

TEST(ResultsCsvTest, EveryResultSlotIsAColumnInSlotOrderShownByItsKind) {
    for (bool withTime : {false, true}) {
        SCOPED_TRACE(withTime);
        std::vector<std::string> header = Fields(ResultsCsvHeader(withTime));
        ASSERT_GE(header.size(), kResultSlots.size());
        const std::size_t first = header.size() - kResultSlots.size();
        EXPECT_EQ(header[first - 1], "error");
        for (std::size_t i = 0; i < kResultSlots.size(); ++i) {
            EXPECT_EQ(kResultSlots[i].index, kFirstResultSlot + static_cast<int>(i));
            EXPECT_EQ(header[first + i], kResultSlots[i].column);
        }
        // The inputs sent are under their slots' columns as well.
        for (int slot : {kSlotBarNumber, kSlotDate, kSlotOpen, kSlotClose, kSlotValue5}) {
            EXPECT_NE(std::find(header.begin(), header.end(), FindSlot(slot)->column), header.end())
                << FindSlot(slot)->column;
        }
        EXPECT_EQ(std::find(header.begin(), header.end(), FindSlot(kSlotTime)->column) !=
                      header.end(),
                  withTime);

        Call call;
        call.values.date = 20190111;
        call.values.time = 93000;
        Outcome outcome;
        outcome.result = 1.0;
        // A value per slot that reads differently as a float and as a colour.
        for (const SlotInfo& slot : kResultSlots) {
            outcome.outputs[static_cast<std::size_t>(slot.index - kTrendFirstOutputSlot)] =
                static_cast<float>(slot.index * 1000 + 7);
        }
        std::string line;
        AppendResultsCsvRow(call, outcome, withTime, line);
        std::vector<std::string> row = Fields(line);
        ASSERT_EQ(row.size(), header.size()) << line;
        for (std::size_t i = 0; i < kResultSlots.size(); ++i) {
            const SlotInfo& slot = kResultSlots[i];
            float value = outcome.Output(slot.index);
            std::string shown = slot.kind == SlotKind::Colour ? FormatHexColour(ToColourValue(value))
                                                              : FloatText(value);
            EXPECT_EQ(row[first + i], shown) << slot.column;
        }

        // A call without a result leaves every result column empty.
        outcome.result = 0.0;
        line.clear();
        AppendResultsCsvRow(call, outcome, withTime, line);
        row = Fields(line);
        ASSERT_EQ(row.size(), header.size()) << line;
        for (std::size_t i = first; i < row.size(); ++i) EXPECT_EQ(row[i], "") << header[i];
    }
}

}  // namespace
}  // namespace wyx
