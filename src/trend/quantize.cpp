#include "trend/quantize.h"

#include <array>
#include <cmath>

#include "numeric/float_to_int.h"
#include "platform/compiler.h"

namespace {

constexpr std::int32_t kWhite = 0xFFFFFF;

std::int32_t LimitColour(std::int32_t colour) {
    if (colour < 0) return 0;
    if (colour > kWhite) return kWhite;
    return colour;
}

float LimitPercentage(float percentage) {
    if (percentage < 0.0f) return 0.0f;
    if (percentage > 100.0f) return 100.0f;
    return percentage;
}

std::uint32_t Channel(std::int32_t colour, int shift) {
    return (static_cast<std::uint32_t>(colour) >> shift) & 0xFFu;
}

// The channel at shift of from moved toward to by f, in place.
std::uint32_t BlendChannel(std::int32_t from, std::int32_t to, float f, int shift) {
    const std::int32_t d = static_cast<std::int32_t>(Channel(to, shift)) -
                           static_cast<std::int32_t>(Channel(from, shift));
    const std::int32_t step = RoundScaled(static_cast<float>(d) * f, 1);
    // Unsigned, so that no step can overflow; with f at most 1 the sum stays in 0 to 255.
    return ((Channel(from, shift) + static_cast<std::uint32_t>(step)) & 0xFFu) << shift;
}

}  // namespace

float RoundToStep(float x, float step) {
    if (!(step > 0.0f)) return x;
    const float q = x / step + 0.5f;
    // The integer part is taken in float, so that it is defined for every q (a float from
    // 2^23 on is already whole).
    return std::trunc(q) * step;
}

std::int32_t RoundScaled(float x, std::int32_t scale) {
    // The product wraps as the 32-bit multiplication would; scale is 1 in practice.
    const auto tenfold = static_cast<std::int32_t>(static_cast<std::uint32_t>(scale) * 10u);
    const float offset = 5.1f / static_cast<float>(tenfold);
    // x + offset above 0, else x + (0 - offset): offset is never zero nor NaN, so the second is
    // offset with its sign turned, which a test's bit does without a branch on the sign of x.
    const std::uint32_t turned = static_cast<std::uint32_t>(!(x > 0.0f)) << 31;
    const float v = x + platform::BitCast<float>(platform::BitCast<std::uint32_t>(offset) ^ turned);
    return FloatToInt32(static_cast<float>(scale) * v);
}

namespace {

// from moved toward to by the share f (0 to 1, or NaN).
std::int32_t BlendByShare(std::int32_t from, std::int32_t to, float f) {
    from = LimitColour(from);
    to = LimitColour(to);
    return static_cast<std::int32_t>(BlendChannel(from, to, f, 8) | BlendChannel(from, to, f, 16) |
                                     BlendChannel(from, to, f, 0));
}

// The levels a call gives lie within -10 to 10. For them level * 100 / 10 is 10 * level exactly
// (the product and its tenth are whole floats), and its share 10 * |level| / 100 is the quotient
// this table holds, rounded as the division rounds it: a call's chain of dependent divisions is
// two shorter.
constexpr std::int32_t kTopLevel = 10;
constexpr std::array<float, kTopLevel + 1> kLevelShares = [] {
    std::array<float, kTopLevel + 1> shares{};
    for (std::int32_t k = 0; k <= kTopLevel; ++k) shares[k] = static_cast<float>(10 * k) / 100.0f;
    return shares;
}();

}  // namespace

std::int32_t BlendColour(std::int32_t from, std::int32_t to, float percentage) {
    return BlendByShare(from, to, LimitPercentage(percentage) / 100.0f);
}

BarColour ChooseBarColour(std::int32_t level, std::int32_t upColour, std::int32_t neutralColour,
                          std::int32_t downColour) {
    BarColour colour{};
    colour.rgb0 = neutralColour;
    colour.rgb1 = level > 1 ? upColour : (level < -1 ? downColour : neutralColour);
    if (level >= -kTopLevel && level <= kTopLevel) {
        colour.per = static_cast<float>(10 * level);
        colour.rgbBar = BlendByShare(colour.rgb0, colour.rgb1, kLevelShares[level < 0 ? -level : level]);
    } else {
        colour.per = static_cast<float>(level) * 100.0f / 10.0f;
        colour.rgbBar = BlendColour(colour.rgb0, colour.rgb1, std::fabs(colour.per));
    }
    return colour;
}

std::int32_t LevelFromStrength(float t) {
    const float rounded = RoundToStep(t, 1.0f);
    std::int32_t level = 0;  // also for a t that is not a number
    if (rounded < -10.0f) {
        level = -10;
    } else if (rounded > 10.0f) {
        level = 10;
    } else if (rounded == rounded) {
        level = static_cast<std::int32_t>(rounded);  // whole and within -10 to 10
    }
    if (level == 0) {
        if (t > 0.0f) level = 1;
        if (t < 0.0f) level = -1;
    }
    return level;
}

float ReportedStrength(float t) {
    // The ranges around 0 chosen by the tests' bits: a strength's sign changes from call to
    // call, and a branch on it would often be mispredicted. Every test is made (a NaN raises at
    // the first either way).
    const std::uint32_t upper = 0u - static_cast<std::uint32_t>((t >= 0.0f) & (t <= 1.0f));
    const std::uint32_t lower = 0u - static_cast<std::uint32_t>((t >= -1.0f) & (t <= 0.0f));
    const std::uint32_t one = platform::BitCast<std::uint32_t>(1.0f);
    std::uint32_t bits = platform::BitCast<std::uint32_t>(t);
    bits = (bits & ~upper) | (one & upper);
    bits = (bits & ~lower) | ((one | 0x80000000u) & lower);
    float s = platform::BitCast<float>(bits);
    if (t > 10.0f) s = 10.0f;
    if (t < -10.0f) s = -10.0f;
    return s;
}
