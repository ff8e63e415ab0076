// The automation strings and variants of host_types_posix.h.
#include "entry/host_types_posix.h"

#include <cfloat>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "platform/platform.h"

namespace {

// The length in front of a string's code units.
std::uint32_t* LengthField(BSTR text) {
    // The string pointer addresses the first code unit, so the 32-bit length sits four bytes
    // before it, which is also where the allocated block begins. The pointer must not be null.
    return reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(text) - sizeof(std::uint32_t));
}

}  // namespace

BSTR SysAllocStringLen(const OLECHAR* text, UINT count) {
    // Keeps length field, units and terminator together within 0x7FFFFFFF bytes: at most
    // 1073741820 units, making a block of 2147483646 bytes.
    constexpr std::size_t kMaxUnits = (0x7FFFFFFFu - sizeof(std::uint32_t)) / sizeof(OLECHAR) - 1;
    if (count > kMaxUnits) return nullptr;
    std::size_t bytes = static_cast<std::size_t>(count) * sizeof(OLECHAR);
    void* block = platform::Ops().taskAlloc(sizeof(std::uint32_t) + bytes + sizeof(OLECHAR));
    if (block == nullptr) return nullptr;
    // The length counts bytes without the terminator: three units store 6 in a block of 4 + 6 + 2
    // = 12 bytes.
    auto length = static_cast<std::uint32_t>(bytes);
    std::memcpy(block, &length, sizeof length);
    auto units = reinterpret_cast<OLECHAR*>(static_cast<char*>(block) + sizeof(std::uint32_t));
    if (text != nullptr) {
        std::memcpy(units, text, bytes);
    } else {
        std::memset(units, 0, bytes);
    }
    units[count] = 0;
    return units;
}

BSTR SysAllocString(const OLECHAR* text) {
    // Null must be caught here, because SysAllocStringLen would turn it into a real, empty string.
    if (text == nullptr) return nullptr;
    UINT count = 0;
    while (text[count] != 0) ++count;
    return SysAllocStringLen(text, count);
}

void SysFreeString(BSTR text) {
    if (text == nullptr) return;
    // The allocator has to get back the address it gave out, which is that of the length field and
    // not of the units.
    platform::Ops().taskFree(LengthField(text));
}

UINT SysStringLen(BSTR text) {
    if (text == nullptr) return 0;
    // Taken from the stored length, so zero units inside the string are counted too.
    return *LengthField(text) / sizeof(OLECHAR);
}

void VariantInit(VARIANTARG* variant) {
    std::memset(variant, 0, sizeof(VARIANT));
    V_VT(variant) = VT_EMPTY;
}

HRESULT VariantClear(VARIANTARG* variant) {
    switch (V_VT(variant)) {
    case VT_BSTR:
        SysFreeString(V_BSTR(variant));
        break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
        if (V_UNKNOWN(variant) != nullptr) V_UNKNOWN(variant)->Release();
        break;
    default:
        // A by-reference tag such as VT_BYREF | VT_BSTR (0x4008) misses the cases above and lands
        // here, so the value it points at is not released. Tags above VT_UINT, VT_ARRAY among
        // them, are refused.
        if ((V_VT(variant) & ~VT_BYREF) > VT_UINT) {
            return DISP_E_BADVARTYPE;
        }
        break;
    }
    VariantInit(variant);
    return S_OK;
}

HRESULT VariantCopy(VARIANTARG* destination, const VARIANTARG* source) {
    // Without this, clearing the destination would also destroy the source.
    if (destination == source) return S_OK;
    HRESULT status = VariantClear(destination);
    if (FAILED(status)) return status;
    // A null string takes the plain copy below and stays null. By-reference variants go that way
    // too and share the pointer.
    if (V_VT(source) == VT_BSTR && V_BSTR(source) != nullptr) {
        BSTR copy = SysAllocStringLen(V_BSTR(source), SysStringLen(V_BSTR(source)));
        if (copy == nullptr) return E_OUTOFMEMORY;
        *destination = *source;
        // Replaces the source's pointer brought over by the structure copy, so that each variant
        // frees its own string.
        V_BSTR(destination) = copy;
        return S_OK;
    }
    *destination = *source;
    if ((V_VT(source) == VT_UNKNOWN || V_VT(source) == VT_DISPATCH) && V_UNKNOWN(source) != nullptr) {
        V_UNKNOWN(source)->AddRef();
    }
    return S_OK;
}

namespace {

// A double as a single-precision float: DISP_E_OVERFLOW beyond the float range, NaN kept.
HRESULT FloatFromDouble(double value, float* out) {
    // Both comparisons are false for NaN, which therefore passes; an infinity is refused.
    if (value > FLT_MAX || value < -FLT_MAX) return DISP_E_OVERFLOW;
    *out = static_cast<float>(value);
    return S_OK;
}

bool IsBlank(OLECHAR c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
bool IsDigit(OLECHAR c) { return c >= u'0' && c <= u'9'; }

// Longest number text read, sign and exponent included.
constexpr std::size_t kMaxNumberText = 416;

// Numeric text: blanks, an optional sign, digits with an optional decimal point (at least one
// digit), an optional exponent, blanks. Read in the same way whatever the process's locale.
// DISP_E_TYPEMISMATCH for anything else and for mantissas of more than 400 characters, DISP_E_OVERFLOW beyond the float range; a value too
// small for a double reads as zero.
HRESULT FloatFromText(BSTR text, float* out) {
    UINT length = SysStringLen(text);
    UINT at = 0;
    while (at < length && IsBlank(text[at])) ++at;
    char number[kMaxNumberText];
    std::size_t used = 0;
    bool negative = false;
    // A plus sign is skipped and not stored, because std::from_chars does not accept one.
    if (at < length && (text[at] == u'+' || text[at] == u'-')) negative = text[at++] == u'-';
    if (negative) number[used++] = '-';
    // The decimal order of the first non-zero digit, to tell an underflow from an overflow.
    long long order = 0;
    bool sawNonZero = false, sawPoint = false;
    int digits = 0;
    long long integerDigits = 0, leadingFractionZeros = 0;
    for (; at < length && (IsDigit(text[at]) || (text[at] == u'.' && !sawPoint)); ++at) {
        if (text[at] == u'.') {
            sawPoint = true;
        } else {
            ++digits;
            if (text[at] != u'0') sawNonZero = true;
            if (!sawPoint && (sawNonZero || integerDigits > 0)) ++integerDigits;
            if (sawPoint && !sawNonZero) ++leadingFractionZeros;
        }
        // Stops the mantissa at 407 stored characters, a minus sign and the point included. The 9
        // bytes left hold the longest exponent, "e-999999", which takes 8.
        if (used + 1 >= sizeof number - 8) return DISP_E_TYPEMISMATCH;
        number[used++] = static_cast<char>(text[at]);
    }
    if (digits == 0) return DISP_E_TYPEMISMATCH;
    // "123" has three integer digits and gives order 2; "0.05" has one zero after the point and
    // gives -(1 + 1) = -2.
    order = integerDigits > 0 ? integerDigits - 1 : -(leadingFractionZeros + 1);
    if (at < length && (text[at] == u'e' || text[at] == u'E')) {
        ++at;
        bool negativeExponent = false;
        if (at < length && (text[at] == u'+' || text[at] == u'-')) negativeExponent = text[at++] == u'-';
        if (at >= length || !IsDigit(text[at])) return DISP_E_TYPEMISMATCH;
        long long exponent = 0;
        for (; at < length && IsDigit(text[at]); ++at) {
            // Further digits are read but dropped once the value reaches 100000, so it never
            // exceeds 999999 and cannot overflow.
            if (exponent < 100000) exponent = exponent * 10 + (text[at] - u'0');
        }
        number[used++] = 'e';
        auto written = std::to_chars(number + used, number + sizeof number,
                                     negativeExponent ? -exponent : exponent);
        used = static_cast<std::size_t>(written.ptr - number);
        order += negativeExponent ? -exponent : exponent;
    }
    while (at < length && IsBlank(text[at])) ++at;
    // Leftover characters refuse the whole text: in "1.2.3" the digit loop ends at the second
    // point.
    if (at != length) return DISP_E_TYPEMISMATCH;
    // A zero mantissa is settled before parsing, so its exponent has no effect: "0e999999" is
    // zero. The sign is kept.
    if (!sawNonZero) {
        *out = negative ? -0.0f : 0.0f;
        return S_OK;
    }
    double value = 0.0;
    auto parsed = std::from_chars(number, number + used, value);
    if (parsed.ec == std::errc::result_out_of_range) {
        // std::from_chars reports too large and too small alike, and the order separates them:
        // "1e400" has order 400 and overflows, "1e-400" has order -400 and becomes zero.
        if (order >= 0) return DISP_E_OVERFLOW;
        value = negative ? -0.0 : 0.0;
    } else if (parsed.ec != std::errc() || parsed.ptr != number + used) {
        return DISP_E_TYPEMISMATCH;
    }
    return FloatFromDouble(value, out);
}

// The float value of a variant that is not by reference.
HRESULT FloatFromValue(VARTYPE type, const void* value, float* out) {
    // The sample's type alone selects how many bytes are read. Copying them avoids any demand on
    // the alignment or declared type of the storage.
    auto as = [value](auto sample) {
        decltype(sample) v;
        std::memcpy(&v, value, sizeof v);
        return v;
    };
    switch (type) {
    case VT_EMPTY: *out = 0.0f; return S_OK;
    // Integers need no range check, since even the largest 64-bit value lies far below FLT_MAX.
    // Large ones may be rounded: 16777217 becomes 16777216.
    case VT_I1: *out = static_cast<float>(as(static_cast<signed char>(0))); return S_OK;
    case VT_UI1: *out = static_cast<float>(as(BYTE{})); return S_OK;
    case VT_I2: *out = static_cast<float>(as(SHORT{})); return S_OK;
    case VT_UI2: *out = static_cast<float>(as(USHORT{})); return S_OK;
    case VT_I4: *out = static_cast<float>(as(LONG{})); return S_OK;
    case VT_UI4: *out = static_cast<float>(as(ULONG{})); return S_OK;
    case VT_INT: *out = static_cast<float>(as(INT{})); return S_OK;
    case VT_UINT: *out = static_cast<float>(as(UINT{})); return S_OK;
    case VT_I8: *out = static_cast<float>(as(LONGLONG{})); return S_OK;
    case VT_UI8: *out = static_cast<float>(as(ULONGLONG{})); return S_OK;
    case VT_R4: *out = as(FLOAT{}); return S_OK;
    case VT_R8:
    case VT_DATE: return FloatFromDouble(as(DOUBLE{}), out);
    // VARIANT_TRUE is -1 and so converts to -1.0, not 1.0.
    case VT_BOOL: *out = static_cast<float>(as(VARIANT_BOOL{})); return S_OK;
    // Currency counts ten-thousandths: a stored 12500 gives 1.25.
    case VT_CY: return FloatFromDouble(static_cast<double>(as(LONGLONG{})) / 10000.0, out);
    case VT_BSTR: return FloatFromText(as(BSTR{}), out);
    default: return DISP_E_TYPEMISMATCH;
    }
}

}  // namespace

// Converts into a local first and touches the destination only once that has succeeded, so a
// failed conversion leaves it as it was.
HRESULT VariantChangeType(VARIANTARG* destination, const VARIANTARG* source, USHORT flags,
                          VARTYPE vt) {
    (void)flags;
    if (vt != VT_R4) return DISP_E_BADVARTYPE;
    float value = 0.0f;
    VARTYPE type = V_VT(source);
    HRESULT status;
    if (type & VT_BYREF) {
        if (source->byref == nullptr) return E_INVALIDARG;
        status = FloatFromValue(static_cast<VARTYPE>(type & ~VT_BYREF), source->byref, &value);
    } else {
        // All members of the union start at the same address, so the address of llVal serves for
        // every type.
        status = FloatFromValue(type, &source->llVal, &value);
    }
    if (FAILED(status)) return status;
    if (destination != source) {
        status = VariantClear(destination);
        if (FAILED(status)) return status;
    } else {
        // In place, a bitwise copy is cleared to release the old string once. VariantInit below
        // then wipes the stale pointer without releasing it again.
        VARIANTARG original = *source;
        status = VariantClear(&original);
        if (FAILED(status)) return status;
    }
    VariantInit(destination);
    V_VT(destination) = VT_R4;
    V_R4(destination) = value;
    return S_OK;
}
