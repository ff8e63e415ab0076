/*
 * Turns one call's bar and the parameters into the record the library reads, and converts colours
 * and bar types between text and numbers. FillInputs gathers everything into TrendInputs and
 * leaves the slot layout to the encoder. The text functions share no state, and both parsers leave
 * their output argument untouched when they return false.
 */
#include "calls/parameters.h"

#include <charconv>

#include "harness/trend_record.h"
#include "series/bar_types.h"

namespace wyx {

// The symbol is not written here; Replayer::Send hands it to the caller beside the record.
void FillInputs(const Parameters& p, const Call& call, TrendVector& record) {
    const Bar& bar = call.values;
    TrendInputs in{};
    in.date = bar.date;
    in.time = bar.time;
    in.open = bar.open;
    in.high = bar.high;
    in.low = bar.low;
    in.close = bar.close;
    in.value5 = bar.volume;
    in.barNumber = call.barNumber;
    in.interval = p.interval;
    in.barType = p.barType;
    in.window = p.window;
    in.smoothing = p.smoothing;
    in.quiet = p.quiet;
    in.weightCurve = p.weightCurve;
    in.sensitivity = p.sensitivity;
    in.upColour = p.upColour;
    in.neutralColour = p.neutralColour;
    in.downColour = p.downColour;
    in.closeWeight = p.closeWeight;
    trend_record::Encode(trend_record::InputsFor(in), record);
}

bool ParseHexColour(std::string_view text, std::int32_t& value) {
    if (!text.empty() && text.front() == '#') {
        text.remove_prefix(1);
    } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
    }
    if (text.size() != 6) return false;
    unsigned rgb = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rgb, 16);
    // from_chars stops at the first character that is no hex digit, so "12G456" ends early and is
    // refused.
    if (error != std::errc() || end != text.data() + text.size()) return false;
    unsigned red = rgb >> 16 & 0xFF;
    unsigned green = rgb >> 8 & 0xFF;
    unsigned blue = rgb & 0xFF;
    // The text has red first, the value has red lowest: "FF8000" becomes 255 + 128 * 256 = 33023,
    // or 0x0080FF.
    value = static_cast<std::int32_t>(red | green << 8 | blue << 16);
    return true;
}

std::int32_t ToColourValue(float slot) {
    // Written as a negation so that NaN, which fails every comparison, lands here too. Both limits
    // come before the cast because converting a float beyond the integer's range is undefined.
    if (!(slot > 0.0f)) return 0;
    if (slot >= 16777215.0f) return 0xFFFFFF;
    return static_cast<std::int32_t>(slot);
}

std::string FormatHexColour(std::int32_t value) {
    unsigned bits = static_cast<unsigned>(value);
    char text[8];
    static constexpr char kDigits[] = "0123456789ABCDEF";
    unsigned channels[3] = {bits & 0xFF, bits >> 8 & 0xFF, bits >> 16 & 0xFF};
    text[0] = '#';
    for (int i = 0; i < 3; ++i) {
        text[1 + 2 * i] = kDigits[channels[i] >> 4];
        text[2 + 2 * i] = kDigits[channels[i] & 0xF];
    }
    text[7] = '\0';
    return text;
}

bool ParseBarType(std::string_view text, int& code) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (const BarTypeInfo* type = FindBarTypeNamed(lower)) {
        code = type->code;
        return true;
    }
    // Table names go first. A whole number is then taken as it stands, negative or without a table
    // row, while trailing characters, as in "5x", refuse it.
    int number = 0;
    auto [end, error] = std::from_chars(lower.data(), lower.data() + lower.size(), number);
    if (lower.empty() || error != std::errc() || end != lower.data() + lower.size()) return false;
    code = number;
    return true;
}

std::string BarTypeName(int code) {
    if (const BarTypeInfo* type = FindBarType(code)) return std::string(type->names.front());
    return "type " + std::to_string(code);
}

std::string BarTypeTitle(const Parameters& p) {
    const BarTypeInfo* type = FindBarType(p.barType);
    bool interval = type != nullptr ? type->hasInterval : p.barType >= 0;
    std::string title = BarTypeName(p.barType);
    if (interval) title += " " + std::to_string(p.interval);
    return title;
}

}  // namespace wyx
