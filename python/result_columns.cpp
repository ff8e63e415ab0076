/*
 * Turns the float outputs of each call into typed columns: floats, whole numbers with a missing
 * mask, and colour codes. Clear must run before the first Put, since it also creates the colour
 * tables that Put appends to. SortColours comes once, after the last Put: it rewrites the codes
 * but leaves the tables in first-seen order, so later codes would not match.
 */
#include "result_columns.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>

std::uint32_t ColourValueOf(float slot) {
    // Both bounds are tested before the cast, so it stays in range; NaN fails both comparisons and
    // gives 0.
    if (slot >= 16777215.0f) return 0xFFFFFF;
    if (slot > 0.0f) return static_cast<std::uint32_t>(slot);
    return 0;
}

std::string HexColour(std::uint32_t value) {
    // Exactly "#", six digits and the terminator; 0x112233 gives "#332211", as red is the low
    // byte.
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", value & 0xFF, value >> 8 & 0xFF,
                  value >> 16 & 0xFF);
    return text;
}

namespace {

// A slot that holds a whole number an Int32 carries; anything else is missing rather than
// converted out of range.
bool IsWhole(float value) {
    return std::isfinite(value) && std::fabs(value) < 2147483648.0f && value == std::floor(value);
}

std::int32_t CodeOf(std::vector<std::uint32_t>& seen, std::uint32_t value) {
    // A chart has only a few colours: the newest one first, then a short search.
    for (std::size_t i = seen.size(); i-- > 0;) {
        if (seen[i] == value) return static_cast<std::int32_t>(i);
    }
    // Appending keeps the codes already handed out valid.
    seen.push_back(value);
    return static_cast<std::int32_t>(seen.size() - 1);
}

}  // namespace

void ResultColumns::Clear() {
    std::size_t counts[3] = {0, 0, 0};
    for (ColumnKind kind : kinds) ++counts[static_cast<int>(kind)];
    const auto n = static_cast<std::size_t>(rows);
    std::fill_n(floats, counts[0] * n, std::numeric_limits<float>::quiet_NaN());
    std::fill_n(integers, counts[1] * n, 0);
    std::fill_n(missing, counts[1] * n, true);
    std::fill_n(colourCodes, counts[2] * n, -1);
    colours.assign(counts[2], {});
}

void ResultColumns::Put(std::int64_t row, const float* outputs) {
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        // The product is 64-bit; column 2 of 100 rows, row 5, lands at 205.
        const std::int64_t at = columnOfOutput[i] * rows + row;
        const float value = outputs[i];
        switch (kinds[i]) {
            case ColumnKind::Float: floats[at] = value; break;
            case ColumnKind::Integer:
                // Otherwise the cell keeps what Clear put there: 0, marked missing.
                if (IsWhole(value)) {
                    integers[at] = static_cast<std::int32_t>(value);
                    missing[at] = false;
                }
                break;
            case ColumnKind::Colour:
                colourCodes[at] = CodeOf(colours[static_cast<std::size_t>(columnOfOutput[i])],
                                         ColourValueOf(value));
                break;
        }
    }
}

std::vector<std::vector<std::string>> ResultColumns::SortColours() {
    std::vector<std::vector<std::string>> texts(colours.size());
    for (std::size_t c = 0; c < colours.size(); ++c) {
        const std::vector<std::uint32_t>& seen = colours[c];
        std::vector<std::string> unsorted;
        for (std::uint32_t value : seen) unsorted.push_back(HexColour(value));
        std::vector<std::int32_t> order(seen.size());
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(),
                  [&](std::int32_t a, std::int32_t b) { return unsorted[a] < unsorted[b]; });
        std::vector<std::int32_t> newCode(seen.size());
        for (std::size_t k = 0; k < order.size(); ++k) {
            // Inverts the order: texts C, A, B give order 1, 2, 0 and new codes 2, 0, 1.
            newCode[static_cast<std::size_t>(order[k])] = static_cast<std::int32_t>(k);
            texts[c].push_back(unsorted[static_cast<std::size_t>(order[k])]);
        }
        std::int32_t* codes = colourCodes + static_cast<std::int64_t>(c) * rows;
        for (std::int64_t r = 0; r < rows; ++r) {
            // Rows without a colour keep -1, which would index outside newCode.
            if (codes[r] >= 0) codes[r] = newCode[static_cast<std::size_t>(codes[r])];
        }
    }
    return texts;
}
