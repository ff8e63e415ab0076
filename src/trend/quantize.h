// The trend's rounding of its strength t into a level and a reported strength, and the bar
// colour blended from the level.
//
// The rounding rules are the indicator's own (not the textbook ones) and part of its output.
// Colours are 24-bit values with channel 0 in bits 0 to 7, channel 1 in bits 8 to 15 and
// channel 2 in bits 16 to 23; bits 24 to 31 are 0.
#pragma once

#include <cstdint>

// x rounded to a multiple of step: the integer part of x / step + 0.5, times step, all in
// single precision (so -2.0 gives -1.0 with step 1). x unchanged when step is not above 0.
float RoundToStep(float x, float step);

// The integer part of scale * (x moved 5.1 / (scale * 10) away from zero): with scale 1,
// 0.49 gives 1, 0.48 gives 0, -2.5 gives -3. Scale is at least 1.
std::int32_t RoundScaled(float x, std::int32_t scale);

// from moved channel by channel toward to by percentage (0 gives from, 100 exactly to).
// Colours are limited to 0 to 0xFFFFFF and the percentage to 0 to 100 first.
std::int32_t BlendColour(std::int32_t from, std::int32_t to, float percentage);

// The level of strength t, -10 to 10: the integer part of RoundToStep(t, 1.0), limited to -10
// and 10; a level of 0 becomes 1 for t above 0 and -1 for t below 0. 0 for a t that is no number.
std::int32_t LevelFromStrength(float t);

// t limited to -10 to 10, with every t from 0 to 1 reported as 1 and every t from -1 to 0 as -1
// (t = 0 gives -1). A t that is no number comes back unchanged.
float ReportedStrength(float t);

// The colour of a bar at a level of -10 to 10.
struct BarColour {
    float per;           // level * 100 / 10: the share of the blend, signed
    std::int32_t rgb0;   // colour at 0 %: always the neutral colour
    std::int32_t rgb1;   // colour at 100 %: up above level 1, down below -1, else neutral
    std::int32_t rgbBar; // the blended colour
};

// Blends from the neutral colour toward the up or the down colour by the level's share.
BarColour ChooseBarColour(std::int32_t level, std::int32_t upColour, std::int32_t neutralColour,
                          std::int32_t downColour);
