// The indicator's parameters: the one table of their slots, defaults, limits and meaning.
//
// The library decodes its inputs with the limits written here (DecodeTrendInputs); the replay
// tool's options and help, the Python package's parameters and its documentation are made from
// it, so that a default is written once.
#pragma once

#include <cstddef>
#include <limits>
#include <string_view>

#include "series/bar_types.h"
#include "trend/record_slots.h"

// How a caller gives a parameter: a number as it stands, an integer, a flag, a colour (the
// platform's 24-bit value, red in bits 0 to 7), or a bar type (a name or a code of bar_types.h).
enum class ParameterKind { Float, Integer, Flag, Colour, BarType };

// The kind's name as the language packages show it.
constexpr const char* KindName(ParameterKind kind) {
    switch (kind) {
        case ParameterKind::Float: return "float";
        case ParameterKind::Integer: return "integer";
        case ParameterKind::Flag: return "flag";
        case ParameterKind::Colour: return "colour";
        case ParameterKind::BarType: return "bar_type";
    }
    return "unknown";
}

// No limit below: the value is used as it stands.
constexpr double kNoLimit = -std::numeric_limits<double>::infinity();

// One parameter. The library raises a value below `minimum` to `minimum`, and replaces a value of
// `unsetAtOrBelow` or less by `unsetValue` (before the minimum applies): a slot left at 0 thus
// gets a usable value. `sentByDefault` is what the replay tool and the Python package send when
// the user names no value; the library's own choice for an unset slot is unsetValue.
struct ParameterInfo {
    std::string_view name;  // the package's keyword; the tool's option is --name with '-' for '_'
    int slot;
    ParameterKind kind;
    double sentByDefault;
    double minimum;
    double unsetAtOrBelow;
    double unsetValue;
    std::string_view help;  // what it does, for the tool's help and the package's documentation
};

inline constexpr ParameterInfo kIndicatorParameters[] = {
    {"window", kSlotWindow, ParameterKind::Integer, 20, 3, kNoLimit, 0,
     "window length N: the bars the momentum compares with (below 3 counts as 3)"},
    {"smoothing", kSlotSmoothing, ParameterKind::Integer, 3, kNoLimit, kNoLimit, 0,
     "smoothing length: exponential smoothing of the momenta over this many bars, 1 or less for "
     "none"},
    {"weight_curve", kSlotWeightCurve, ParameterKind::Float, 0, kNoLimit, kNoLimit, 0,
     "shape of the window weights: 0 linear, above 0 flatter, below 0 steeper"},
    {"sensitivity", kSlotSensitivity, ParameterKind::Float, 25, 20, 0, 50,
     "normalised momentum per level step; 0 or less means 50, values below 20 count as 20"},
    {"close_weight", kSlotCloseWeight, ParameterKind::Float, 100, kNoLimit, kNoLimit, 0,
     "weight of the close momentum beside high and low, in percent"},
    {"up_colour", kSlotUpColour, ParameterKind::Colour, 0x3AA000, kNoLimit, kNoLimit, 0,
     "colour of the strongest up level"},
    {"neutral_colour", kSlotNeutralColour, ParameterKind::Colour, 0x909090, kNoLimit, kNoLimit, 0,
     "colour of levels -1 to 1"},
    {"down_colour", kSlotDownColour, ParameterKind::Colour, 0x2828E0, kNoLimit, kNoLimit, 0,
     "colour of the strongest down level"},
    {"bar_type", kSlotBarType, ParameterKind::BarType, kDailyBars, kNoLimit, kNoLimit, 0,
     "bar type, by name or code"},
    {"interval", kSlotInterval, ParameterKind::Integer, 1, kNoLimit, kNoLimit, 0,
     "bar interval: ticks or minutes per bar, box size..."},
    {"quiet", kSlotQuiet, ParameterKind::Flag, 0, kNoLimit, kNoLimit, 0,
     "keep the start and reload lines of each series out of the library's log"},
};

// The row of the parameter carried by slot, at compile time; a slot that carries none is a
// compile-time error.
consteval const ParameterInfo& ParameterAt(int slot) {
    for (const ParameterInfo& parameter : kIndicatorParameters) {
        if (parameter.slot == slot) return parameter;
    }
    throw "no parameter in this slot";
}

namespace indicator_parameters_detail {

// By index rather than through FindSlot: GCC's undefined-behaviour checks refuse a comparison of
// a pointer into the table with null in a constant expression.
constexpr bool IsInputNamed(int index, std::string_view name) {
    for (const SlotInfo& slot : kRecordSlots) {
        if (slot.index == index) return slot.role == SlotRole::Input && slot.column == name;
    }
    return false;
}

constexpr bool EachSlotIsAnInput() {
    for (const ParameterInfo& parameter : kIndicatorParameters) {
        // One name for a parameter and its slot.
        if (!IsInputNamed(parameter.slot, parameter.name)) return false;
    }
    return true;
}

}  // namespace indicator_parameters_detail

static_assert(indicator_parameters_detail::EachSlotIsAnInput(),
              "every parameter is an input slot of the same name");
