// QEN_WY64 through the host simulator: arrays of any dimension and size whose elements hold
// variants of any type and value, objects missing or refusing their interface, any host method
// failing at any of its calls, and an allocation that fails anywhere in a call.
//
// Checked on every call: the answer is one the entry can give, its error text fits it and the
// room of the longest message, every reference the adapter took is given back, and a call that
// reached the trend update wrote twenty float elements back.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "entry/entries.h"
#include "entry/host_interfaces.h"
#include "trend/trend_vector.h"
#include "fuzz_support.h"
#include "harness/faulty_simulator.h"
#include "harness/trend_record.h"

using fuzz_support::Fail;
using fuzz_support::PickFloat;
using hostsim::Role;

namespace {

// Byte the error buffer is filled with before each call. CheckAnswer looks at the first character
// alone: if it still holds this value, the call is taken to have written no text.
constexpr char kUnwritten = '\x7F';

// One fault target: the object by its role and the method by its position in that object's
// interface. InjectHostFaults draws one from the table below and hands both halves to FailAt.
struct MethodPosition {
    Role role;
    int position;
};

// Every method the adapter calls, QueryInterface and Release included.
constexpr MethodPosition kMethods[] = {
    {Role::Context, IQenContext::kGetDate},
    {Role::Context, IQenContext::kGetUpTicks},
    {Role::Context, IQenContext::kGetDownTicks},
    {Role::Context, IQenContext::kGetPlatform},
    {Role::Context, IQenContext::kGetDouble9},
    {Role::Context, IQenContext::kGetDouble12},
    {Role::Context, IQenContext::kGetDouble11},
    {Role::Context, IQenContext::kGetDouble10},
    {Role::Context, IQenContext::kGetLong8},
    {Role::Context, IQenContext::kGetLong7},
    {Role::Context, IQenContext::kGetVariable},
    {Role::UpTicks, IQenNumericSeries::kGetDouble16},
    {Role::DownTicks, IQenNumericSeries::kGetDouble16},
    {Role::Date, IQenDate::kGetYear},
    {Role::Date, IQenDate::kGetMonth},
    {Role::Date, IQenDate::kGetDay},
    {Role::Date, IQenDate::kGetHour},
    {Role::Date, IQenDate::kGetMinute},
    {Role::Platform, IQenPlatform::kGetLong8},
    {Role::Array, IQenArray::kGetDimensions},
    {Role::Array, IQenArray::kGetSize},
    {Role::Array, IQenArray::kSetCurrent},
    {Role::Array, IQenArray::kGetValue},
    {Role::Array, IQenArray::kSetValue},
    {Role::Date, kQueryInterfacePosition},
    {Role::UpTicks, kQueryInterfacePosition},
    {Role::DownTicks, kQueryInterfacePosition},
    {Role::Platform, kQueryInterfacePosition},
    {Role::Array, kQueryInterfacePosition},
    {Role::Array, kReleasePosition},
    {Role::Context, kQueryInterfacePosition},
};

// Gives a BSTR the caller must free; PickVariant stores it in a VT_BSTR variant, whose
// VariantClear does that. Half the draws take a number-like text from the table, the rest build
// one of up to 600 units.
BSTR PickText(FuzzedDataProvider& in) {
    static const char16_t* const kNumbers[] = {u"1.5", u" -2e3 ", u"1e39", u"-1e-50", u"nan", u"inf",
                                               u"0x10", u"", u"+.5", u"12,5", u"1.5.5"};
    if (in.ConsumeBool()) {
        return SysAllocString(kNumbers[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kNumbers) - 1)]);
    }
    const std::size_t length = in.ConsumeIntegralInRange<std::size_t>(0, 600);
    std::u16string text;
    // One draw settles the whole text: all decimal digits, where 600 of them are far beyond the
    // range of a double, or raw 16-bit units, which may include zeros and unpaired surrogates.
    const bool digits = in.ConsumeBool();
    for (std::size_t i = 0; i < length && in.remaining_bytes() > 0; ++i) {
        text += digits ? static_cast<char16_t>(u'0' + in.ConsumeIntegralInRange<int>(0, 9))
                       : static_cast<char16_t>(in.ConsumeIntegral<std::uint16_t>());
    }
    // The length is passed because the text may hold zero units; SysAllocString would cut it at
    // the first one.
    return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

// Half the draws are edge cases for narrowing to float: 1e39 is beyond the float range,
// 3.4028235677973366e38 lies above FLT_MAX by less than one float step, and 1e-50 is smaller than
// the least float subnormal.
double PickDouble(FuzzedDataProvider& in) {
    static const double kSpecial[] = {std::numeric_limits<double>::quiet_NaN(),
                                      std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity(),
                                      DBL_MAX, -DBL_MAX, 1e39, -1e39, FLT_MAX, 3.4028235677973366e38,
                                      std::numeric_limits<double>::denorm_min(), 1e-50};
    if (in.ConsumeBool()) return kSpecial[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kSpecial) - 1)];
    return in.ConsumeFloatingPoint<double>();
}

// A variant the script could have put into an element; it owns what it holds.
VARIANT PickVariant(FuzzedDataProvider& in) {
    // VariantInit makes this a valid VT_EMPTY variant first. Each case then sets the tag together
    // with the payload that belongs to it, so that VariantClear can later trust the tag.
    VARIANT v;
    VariantInit(&v);
    switch (in.ConsumeIntegralInRange<int>(0, 15)) {
        case 0: V_VT(&v) = VT_EMPTY; break;
        case 1: V_VT(&v) = VT_NULL; break;
        case 2: V_VT(&v) = VT_I2; V_I2(&v) = in.ConsumeIntegral<SHORT>(); break;
        case 3: V_VT(&v) = VT_I4; V_I4(&v) = in.ConsumeIntegral<LONG>(); break;
        case 4: V_VT(&v) = VT_R8; V_R8(&v) = PickDouble(in); break;
        case 5: V_VT(&v) = VT_CY; V_CY(&v).int64 = in.ConsumeIntegral<LONGLONG>(); break;
        case 6: V_VT(&v) = VT_DATE; V_DATE(&v) = PickDouble(in); break;
        case 7: V_VT(&v) = VT_BSTR; V_BSTR(&v) = PickText(in); break;
        case 8: V_VT(&v) = VT_BOOL; V_BOOL(&v) = in.ConsumeBool() ? VARIANT_TRUE : VARIANT_FALSE; break;
        case 9: V_VT(&v) = VT_I8; V_I8(&v) = in.ConsumeIntegral<LONGLONG>(); break;
        case 10: V_VT(&v) = VT_UI8; V_UI8(&v) = in.ConsumeIntegral<ULONGLONG>(); break;
        // An object tag with a null pointer, so there is no reference for anyone to count or
        // release.
        case 11: V_VT(&v) = in.ConsumeBool() ? VT_DISPATCH : VT_UNKNOWN; V_UNKNOWN(&v) = nullptr; break;
        case 12: {
            // Any other tag that carries no pointer: the small types, errors, decimals and tags
            // this side does not know.
            static const VARTYPE kTags[] = {VT_ERROR, VT_DECIMAL, VT_I1, VT_UI1, VT_UI2, VT_UI4,
                                            VT_INT, VT_UINT, 24, 64, 0x0FFF};
            // The payload is eight arbitrary bytes whatever the tag. A tag added to this table
            // must not be one that VariantClear frees or releases through, or it would follow a
            // random pointer.
            V_VT(&v) = kTags[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kTags) - 1)];
            V_UI8(&v) = in.ConsumeIntegral<ULONGLONG>();
            break;
        }
        // Takes 13, 14 and 15, so a float comes up three times as often as each other case.
        default: V_VT(&v) = VT_R4; V_R4(&v) = PickFloat(in, {0, 1, 3, 5, 95, 1000000, 1000001}); break;
    }
    return v;
}

// Sets both dimensions and size on every call, so an odd shape lasts for one call only. A provider
// that has run out of bytes answers the lowest value of a range, so here it picks the first entry
// of both tables: 0 dimensions and size 0.
void ShapeArray(FuzzedDataProvider& in, hostsim::FaultySimulator& host) {
    LONG dimensions = 1;
    if (in.ConsumeIntegralInRange<int>(0, 9) == 0) {
        static const LONG kDimensions[] = {0, 2, 3, -1, 0x7FFFFFFF};
        dimensions = kDimensions[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kDimensions) - 1)];
    }
    LONG size = 95;
    if (in.ConsumeIntegralInRange<int>(0, 4) == 0) {
        // Several sizes sit at the edges of the output elements 50 to 69 that CheckAnswer reads,
        // and one to either side of the usual 95.
        static const LONG kSizes[] = {0, 1, 49, 50, 69, 70, 94, 96, 190, 1000};
        size = kSizes[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kSizes) - 1)];
    }
    host.SetArrayShape(dimensions, size);
}

// A bar of a series that can produce (the encoder's defaults: bar type 1, interval 5, window 3),
// then any changes; the bar number stays the one given.
void FillElements(FuzzedDataProvider& in, hostsim::HostSimulator& host, float barNumber) {
    trend_record::RecordInputs bar;
    // Ties the high to the bar number, so bar 3 has a high of 103 and bar 4 one of 104, and the
    // series moves as the bars advance.
    bar.high = 100.0f + barNumber;
    const auto slots = trend_record::SlotsOf(bar);
    // The host lives through all calls of one input, so every slot is written again here to
    // replace what earlier changes and the adapter left in it.
    for (std::size_t i = 0; i < slots.size(); ++i) host.SetElementFloat(static_cast<LONG>(i), slots[i]);
    const int changes = in.ConsumeIntegralInRange<int>(0, 24);
    for (int i = 0; i < changes && in.remaining_bytes() > 0; ++i) {
        VARIANT value = PickVariant(in);
        // Indices run to 99, so with the usual 95 elements a change may also name one just past
        // the end.
        host.SetElement(in.ConsumeIntegralInRange<LONG>(0, 99), value);
        // PickVariant's result is owned here and must be cleared on every pass, or the text from
        // PickText would leak.
        VariantClear(&value);
    }
    // Must follow the loop, since a change may have landed on this very element.
    host.SetElementFloat(kSlotBarNumber, barNumber);
}

// Three independent draws, so one call may meet several faults at once. Whatever is set here must
// be undone in HealHost, or it would carry over into the later calls of the same input.
void InjectHostFaults(FuzzedDataProvider& in, hostsim::FaultySimulator& host) {
    if (in.ConsumeIntegralInRange<int>(0, 5) == 0) {
        const MethodPosition& m = kMethods[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kMethods) - 1)];
        // S_FALSE is the odd one out: SUCCEEDED accepts it, while a comparison with S_OK does not.
        static const HRESULT kStatus[] = {E_FAIL, E_OUTOFMEMORY, DISP_E_BADINDEX, static_cast<HRESULT>(0x80000000u), S_FALSE};
        const HRESULT status = kStatus[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kStatus) - 1)];
        host.FailAt(m.role, m.position, status, in.ConsumeIntegralInRange<int>(0, 72));
    }
    if (in.ConsumeIntegralInRange<int>(0, 15) == 0) {
        // Starts at 1, so the role numbered 0 is never made missing or refusing. HealHost walks
        // the same range.
        const auto role = static_cast<Role>(in.ConsumeIntegralInRange<int>(1, hostsim::kRoleCount - 1));
        if (in.ConsumeBool()) host.SetMissing(role); else host.SetRefusesInterface(role);
    }
    // The usual name is "arrVal", as HealHost restores it; "arrval" differs from it only in case.
    if (in.ConsumeIntegralInRange<int>(0, 15) == 0) host.SetVariableName(in.ConsumeBool() ? "arrval" : "");
}

// Runs after CheckAnswer, ready for the next call. Shape and elements need no reset, because
// ShapeArray and FillElements set them anew.
void HealHost(hostsim::FaultySimulator& host) {
    host.ClearFailures();
    for (int role = 1; role < hostsim::kRoleCount; ++role) {
        host.SetMissing(static_cast<Role>(role), false);
        host.SetRefusesInterface(static_cast<Role>(role), false);
    }
    host.SetVariableName("arrVal");
}

bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// References are checked first and for every result, since a failed call must give them back too.
// The sign of the result then decides whether the error text or the output elements are looked at.
void CheckAnswer(int result, const hostsim::HostSimulator& host, const char* errorText, std::size_t room) {
    if (host.HeldReferences() != 0) Fail("the adapter kept a reference", std::to_string(host.HeldReferences()));
    if (host.OverReleased()) Fail("the adapter released an object more often than it took it");
    if (result < 0) {
        // The search stays within the room and comes before the text is read as a C string below.
        if (std::memchr(errorText, '\0', room) == nullptr) Fail("error text without its zero");
        const char* prefix = nullptr;
        switch (result) {
            case -2: case -3: case -4: case -5: case -107: case -108: prefix = "QEN_WY64 Error#"; break;
            // Two kinds of failure share -101, told apart by the first letter: 'Q' opens the
            // adapter's own message, 'M' the one about bar details.
            case -101: prefix = errorText[0] == 'Q' ? "QEN_WY64 Error#6 occured" : "Missing Bar Details Sym="; break;
            case -102: prefix = "Missing Bar Mgr Sym="; break;
            // Index 14 is the first character after "Internal Error": a space in "Internal Error
            // (" and a bracket in "Internal Error(x64) (101)".
            case -104: prefix = errorText[14] == ' ' ? "Internal Error (" : "Internal Error(x64) (101)"; break;
            default: break;
        }
        // A bar number below zero is answered as it is; only these codes carry a text.
        if (prefix != nullptr && !StartsWith(errorText, prefix)) Fail("error text does not fit the result", errorText);
        if (prefix == nullptr && errorText[0] != kUnwritten) Fail("a bar number answered with an error text", errorText);
        return;
    }
    if (errorText[0] != kUnwritten) Fail("a successful call wrote the error text", errorText);
    // Bounded by the array's size as well: with 69 elements only 50 to 68 are checked. Random
    // changes may have put other types here before the call, so a float shows the adapter wrote
    // it.
    for (LONG i = 50; i < 70 && i < host.ArraySize(); ++i) {
        if (!host.ElementFloat(i).has_value()) Fail("an output element is no float", std::to_string(i));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    fuzz_support::StartInput();
    {
        // The inner block destroys the host before EndInput runs.
        hostsim::FaultySimulator host;
        host.SetRecording(false);
        const std::string symbol = fuzz_support::PickSymbol(in);
        // Takes the larger of two bounds, as the adapter has messages of its own. The sizeof
        // counts the closing zero and comes to 55 bytes, which also keeps index 14 in CheckAnswer
        // inside the buffer.
        const std::size_t room = std::max<std::size_t>(fuzz_support::LongestTrendMessage(symbol.size()),
                                                       sizeof "QEN_WY64 Error#8 occured - arrQENTRD1 dimensions wrong");
        float barNumber = 0.0f;
        const int calls = in.ConsumeIntegralInRange<int>(1, 24);
        for (int call = 0; call < calls && in.remaining_bytes() > 0; ++call) {
            // The bar repeats on one draw in four and otherwise rises by one: draws 0, 2, 0, 1
            // give bars 0, 1, 1, 2.
            barNumber += in.ConsumeIntegralInRange<int>(0, 3) == 0 ? 0.0f : 1.0f;
            ShapeArray(in, host);
            FillElements(in, host, barNumber);
            InjectHostFaults(in, host);
            auto errorText = std::make_unique<char[]>(room);
            std::memset(errorText.get(), kUnwritten, room);
            if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {
                // Armed last, after the harness has made its own allocations, so that the
                // countdown is spent inside the entry.
                fuzz_support::FailAllocationAfter(in.ConsumeIntegralInRange<long>(0, 40));
            }
            const int result = QEN_WY64(symbol.c_str(), errorText.get(), host.Context());
            // Disarmed at once, because a countdown that has not run out would otherwise hit the
            // harness's own allocations, such as the next error buffer.
            fuzz_support::FailAllocationAfter(-1);
            CheckAnswer(result, host, errorText.get(), room);
            HealHost(host);
        }
    }
    fuzz_support::EndInput();
    return 0;
}
