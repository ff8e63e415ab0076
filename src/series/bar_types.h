// The host's bar types: the one table of their codes and names.
//
// The library names a series' bars from it (FormatBarType), qen_wyx.h's QEN_WYX_BAR_* constants
// are checked against it, and the replay tool's options and help and the Python package's names
// are made from it. A new bar type is one row here.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// One row per bar type: code (the integer part of the bar type slot), name (k<Name>Bars in the
// library and the tool), name in qen_wyx.h (QEN_WYX_BAR_<PUBLIC>), the name in series keys (a
// printf format with the interval when it counts, "%04d": at least four digits, zero-padded),
// whether the interval counts, the names a user may type (the first is the one shown), and
// whether the replay tool can build such bars from ticks.
#define QEN_BAR_TYPES(X)                                                                           \
    X(0, Tick, TICK, "Tick%04d", true, ("tick"), true)                                             \
    X(1, Intraday, INTRADAY, "Intra%04d", true, ("intraday", "intra", "minute"), true)             \
    X(2, Daily, DAILY, "Daily", false, ("daily"), true)                                            \
    X(3, Weekly, WEEKLY, "Weekly", false, ("weekly"), true)                                        \
    X(4, Monthly, MONTHLY, "Monthly", false, ("monthly"), true)                                    \
    X(5, PointAndFigure, POINT_AND_FIGURE, "PF%04d", true, ("pointfigure", "pf"), false)           \
    X(9, Kase, KASE, "KASE%04d", true, ("kase"), false)                                            \
    X(10, LineBreak, LINE_BREAK, "LinBrk%04d", true, ("linebreak", "linbrk"), false)               \
    X(11, Momentum, MOMENTUM, "Mom%04d", true, ("momentum", "mom"), false)                         \
    X(12, Range, RANGE, "Range%04d", true, ("range"), false)

// The most names one bar type has.
constexpr std::size_t kMaxBarTypeNames = 3;

struct BarTypeInfo {
    int code;
    std::string_view name;        // as in k<Name>Bars
    std::string_view publicName;  // as in QEN_WYX_BAR_<PUBLIC>
    const char* keyName;          // in series keys; a format with the interval when hasInterval
    bool hasInterval;
    std::array<std::string_view, kMaxBarTypeNames> names;  // lower case; unused ones empty
    bool fromTicks;
};

#define QEN_BAR_TYPE_NAMES(...) \
    { __VA_ARGS__ }
inline constexpr BarTypeInfo kBarTypes[] = {
#define QEN_BAR_TYPE_ROW(code, name, publicName, keyName, hasInterval, names, fromTicks) \
    {code, #name, #publicName, keyName, hasInterval, QEN_BAR_TYPE_NAMES names, fromTicks},
    QEN_BAR_TYPES(QEN_BAR_TYPE_ROW)
#undef QEN_BAR_TYPE_ROW
};
#undef QEN_BAR_TYPE_NAMES

// The codes by name, for the code that treats some bar types apart (ticks and the calendar
// periods that the replay tool builds from ticks).
enum BarTypeCode : int {
#define QEN_BAR_TYPE_ENUMERATOR(code, name, publicName, keyName, hasInterval, names, fromTicks) \
    k##name##Bars = code,
    QEN_BAR_TYPES(QEN_BAR_TYPE_ENUMERATOR)
#undef QEN_BAR_TYPE_ENUMERATOR
};

// The row of a bar type code, or null for a code without a name.
constexpr const BarTypeInfo* FindBarType(int code) {
    for (const BarTypeInfo& type : kBarTypes) {
        if (type.code == code) return &type;
    }
    return nullptr;
}

// The row that name (lower case) names, or null.
constexpr const BarTypeInfo* FindBarTypeNamed(std::string_view name) {
    for (const BarTypeInfo& type : kBarTypes) {
        for (std::string_view typeName : type.names) {
            if (!typeName.empty() && typeName == name) return &type;
        }
    }
    return nullptr;
}
