// The result columns of compute(), filled call by call without the interpreter's lock: the float
// outputs as one block (one row per output, as pandas keeps a block), the whole-number outputs as
// Int32 values with a missing mask, the colours as codes into a short table of "#RRGGBB" texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// How compute() gives an output.
enum class ColumnKind : int { Float = 0, Integer = 1, Colour = 2 };

// Where each output goes; the arrays belong to the caller and hold `rows` entries per output.
struct ResultColumns {
    std::vector<ColumnKind> kinds;      // one per output, in slot order
    std::vector<int> columnOfOutput;    // the output's row in the block of its kind
    float* floats = nullptr;            // float outputs x rows
    std::int32_t* integers = nullptr;   // integer outputs x rows
    bool* missing = nullptr;            // integer outputs x rows
    std::int32_t* colourCodes = nullptr;  // colour outputs x rows; -1 for none
    std::int64_t rows = 0;
    // The colour values seen, per colour output, in the order first seen.
    std::vector<std::vector<std::uint32_t>> colours;

    // Every row empty: NaN, missing, no colour.
    void Clear();
    // The outputs of row (a call that produced a result).
    void Put(std::int64_t row, const float* outputs);
    // Codes renumbered so that they index each colour output's texts in sorted order; returns
    // those texts.
    std::vector<std::vector<std::string>> SortColours();
};

// The platform's colour value of a colour slot (red in the low byte), clamped to 24 bits.
std::uint32_t ColourValueOf(float slot);
// "#RRGGBB" of a colour value.
std::string HexColour(std::uint32_t value);
