// The automation strings and variants of the POSIX build: layout, storage, copies and the
// conversion to a float that the adapter relies on.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "entry/host_interfaces.h"
#include "support/test_support.h"

namespace {

using testing_support::ScopedOperation;

// An object that only counts its references.
struct CountedObject : IUnknown {
    // The count starts at 1 for the test that owns the object, so a copy should raise it to 2 and
    // clearing that copy should bring it back to 1.
    long references = 1;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
    // Reaching zero deletes nothing, because the test keeps the object on its stack and reads the
    // count afterwards.
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references); }
};

// The returned variant owns the allocated string, so whoever receives it must pass it to
// VariantClear or have it replaced in place.
VARIANT Text(const char16_t* text) {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_BSTR;
    V_BSTR(&v) = SysAllocString(text);
    return v;
}

// Sets the type before the setter runs, so the setter only has to fill in the value. Nothing is
// allocated and no reference is added: a pointer stored by the setter is merely borrowed.
template <class Setter>
VARIANT Make(VARTYPE type, Setter set) {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = type;
    set(v);
    return v;
}

TEST(AutomationString, HoldsItsByteLengthBeforeTheUnitsAndEndsInZero) {
    BSTR text = SysAllocString(u"arrVal");
    ASSERT_NE(text, nullptr);
    std::uint32_t prefix = 0;
    // The length sits in the four bytes before the pointer that callers hold. It counts bytes, not
    // units: the six UTF-16 units of "arrVal" give 6 * 2 = 12, while SysStringLen reports 6.
    std::memcpy(&prefix, reinterpret_cast<char*>(text) - 4, 4);
    EXPECT_EQ(prefix, 12u);
    EXPECT_EQ(SysStringLen(text), 6u);
    EXPECT_EQ(std::u16string(text), u"arrVal");
    EXPECT_EQ(text[6], 0);
    SysFreeString(text);

    BSTR partial = SysAllocStringLen(u"abcdef", 3);
    // The u16string constructor reads up to a zero unit, so this also proves that a terminator was
    // written after the third unit although the source goes on with "d".
    EXPECT_EQ(std::u16string(partial), u"abc");
    SysFreeString(partial);

    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
}

TEST(AutomationString, ComesFromTheTaskAllocatorAndIsNullWithoutStorage) {
    // The replacement allocator captures nothing, which lets the lambda convert to the plain
    // function pointer that the operation table holds.
    ScopedOperation<void* (*)(std::size_t)> noStorage(&platform::Operations::taskAlloc,
                                                      [](std::size_t) -> void* { return nullptr; });
    EXPECT_EQ(SysAllocString(u"x"), nullptr);
}

struct ConversionCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture; whatever they refer to
    // must have static storage.
    VARIANT (*make)();  // the source; made by each test so that the test owns its text
    HRESULT status;
    float expected;  // when status is S_OK
};

class ToFloat : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ToFloat, ConvertsOrRefuses) {
    ConversionCase c = GetParam();
    VARIANT source = c.make();
    VARIANT result;
    VariantInit(&result);
    // The destination starts with a type and value that no conversion to VT_R4 would produce, so
    // the failure branch can tell an untouched destination from one that was cleared or half
    // written.
    V_VT(&result) = VT_I4;
    V_I4(&result) = 77;

    HRESULT status = VariantChangeType(&result, &source, 0, VT_R4);

    EXPECT_EQ(status, c.status);
    if (c.status == S_OK) {
        ASSERT_EQ(V_VT(&result), VT_R4);
        // NaN compares unequal even to itself, so it needs its own check.
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(V_R4(&result)));
        } else {
            EXPECT_EQ(V_R4(&result), c.expected);
            // -0.0f == 0.0f holds, so only the sign bit can show that the text "-0" kept its sign.
            EXPECT_EQ(std::signbit(V_R4(&result)), std::signbit(c.expected));
        }
    } else {
        // A failed conversion leaves the destination alone.
        EXPECT_EQ(V_VT(&result), VT_I4);
        EXPECT_EQ(V_I4(&result), 77);
    }
    // Only the source can own storage here; the result holds a float or the original integer.
    VariantClear(&source);
}

// At namespace scope so that the capture-free lambda can take its address and the pointer stays
// valid until the test converts the variant.
LONG gByReference = -12;

// The less obvious rows: VARIANT_TRUE is -1, not 1; currency is an integer scaled by 10000, so
// 123456 becomes 12.3456. 1e39 fits a double but exceeds the largest float, about 3.4e38, while
// 1e400 exceeds a double too; both overflow, yet 1e-400 quietly becomes 0. A NaN double passes
// through, but an infinite one is an overflow. The words "inf" and "nan" and the hexadecimal text
// are refused, although strtod would accept them.
std::vector<ConversionCase> Cases() {
    return {
        {"Empty", [] { return Make(VT_EMPTY, [](VARIANT&) {}); }, S_OK, 0.0f},
        {"I1", [] { return Make(VT_I1, [](VARIANT& v) { V_I1(&v) = -5; }); }, S_OK, -5.0f},
        {"UI1", [] { return Make(VT_UI1, [](VARIANT& v) { V_UI1(&v) = 200; }); }, S_OK, 200.0f},
        {"I2", [] { return Make(VT_I2, [](VARIANT& v) { V_I2(&v) = -30000; }); }, S_OK, -30000.0f},
        {"UI2", [] { return Make(VT_UI2, [](VARIANT& v) { V_UI2(&v) = 60000; }); }, S_OK, 60000.0f},
        {"I4", [] { return Make(VT_I4, [](VARIANT& v) { V_I4(&v) = 1190111; }); }, S_OK, 1190111.0f},
        {"UI4", [] { return Make(VT_UI4, [](VARIANT& v) { V_UI4(&v) = 4000000000u; }); }, S_OK, 4000000000.0f},
        {"INT", [] { return Make(VT_INT, [](VARIANT& v) { V_INT(&v) = -7; }); }, S_OK, -7.0f},
        {"UINT", [] { return Make(VT_UINT, [](VARIANT& v) { V_UINT(&v) = 7; }); }, S_OK, 7.0f},
        {"I8", [] { return Make(VT_I8, [](VARIANT& v) { V_I8(&v) = -(1LL << 40); }); }, S_OK, -1099511627776.0f},
        {"UI8", [] { return Make(VT_UI8, [](VARIANT& v) { V_UI8(&v) = 1ULL << 63; }); }, S_OK, 9223372036854775808.0f},
        {"R4", [] { return Make(VT_R4, [](VARIANT& v) { V_R4(&v) = 1.25f; }); }, S_OK, 1.25f},
        {"R4NaN", [] { return Make(VT_R4, [](VARIANT& v) { V_R4(&v) = NAN; }); }, S_OK, NAN},
        {"R8Rounds", [] { return Make(VT_R8, [](VARIANT& v) { V_R8(&v) = 0.1; }); }, S_OK, 0.1f},
        {"R8NaN", [] { return Make(VT_R8, [](VARIANT& v) { V_R8(&v) = NAN; }); }, S_OK, NAN},
        {"R8TooLarge", [] { return Make(VT_R8, [](VARIANT& v) { V_R8(&v) = 1e39; }); }, DISP_E_OVERFLOW, 0},
        {"R8Infinite", [] { return Make(VT_R8, [](VARIANT& v) { V_R8(&v) = -INFINITY; }); }, DISP_E_OVERFLOW, 0},
        {"Date", [] { return Make(VT_DATE, [](VARIANT& v) { V_DATE(&v) = 43476.5; }); }, S_OK, 43476.5f},
        {"BoolTrue", [] { return Make(VT_BOOL, [](VARIANT& v) { V_BOOL(&v) = VARIANT_TRUE; }); }, S_OK, -1.0f},
        {"BoolFalse", [] { return Make(VT_BOOL, [](VARIANT& v) { V_BOOL(&v) = VARIANT_FALSE; }); }, S_OK, 0.0f},
        {"Currency", [] { return Make(VT_CY, [](VARIANT& v) { V_CY(&v).int64 = 123456; }); }, S_OK, 12.3456f},
        {"ByReference", [] { return Make(VT_I4 | VT_BYREF, [](VARIANT& v) { v.byref = &gByReference; }); }, S_OK, -12.0f},
        {"Text", [] { return Text(u"12.5"); }, S_OK, 12.5f},
        {"TextBlanksAndSign", [] { return Text(u" \t-3.75 "); }, S_OK, -3.75f},
        {"TextPlusAndExponent", [] { return Text(u"+1.5E3"); }, S_OK, 1500.0f},
        {"TextLeadingPoint", [] { return Text(u".5"); }, S_OK, 0.5f},
        {"TextTrailingPoint", [] { return Text(u"7."); }, S_OK, 7.0f},
        {"TextNegativeZero", [] { return Text(u"-0"); }, S_OK, -0.0f},
        {"TextRoundsToFloat", [] { return Text(u"0.1"); }, S_OK, 0.1f},
        {"TextUnderflows", [] { return Text(u"1e-400"); }, S_OK, 0.0f},
        {"TextTooLarge", [] { return Text(u"1e39"); }, DISP_E_OVERFLOW, 0},
        {"TextFarTooLarge", [] { return Text(u"1e400"); }, DISP_E_OVERFLOW, 0},
        {"TextWord", [] { return Text(u"abc"); }, DISP_E_TYPEMISMATCH, 0},
        {"TextEmpty", [] { return Text(u""); }, DISP_E_TYPEMISMATCH, 0},
        {"TextBlank", [] { return Text(u"  "); }, DISP_E_TYPEMISMATCH, 0},
        {"TextTrailingGarbage", [] { return Text(u"12abc"); }, DISP_E_TYPEMISMATCH, 0},
        {"TextTwoPoints", [] { return Text(u"1.2.3"); }, DISP_E_TYPEMISMATCH, 0},
        {"TextBareExponent", [] { return Text(u"1e"); }, DISP_E_TYPEMISMATCH, 0},
        {"TextInfinity", [] { return Text(u"inf"); }, DISP_E_TYPEMISMATCH, 0},
        {"TextNaN", [] { return Text(u"nan"); }, DISP_E_TYPEMISMATCH, 0},
        {"TextHex", [] { return Text(u"0x10"); }, DISP_E_TYPEMISMATCH, 0},
        {"NullString", [] { return Make(VT_BSTR, [](VARIANT& v) { V_BSTR(&v) = nullptr; }); }, DISP_E_TYPEMISMATCH, 0},
        {"Null", [] { return Make(VT_NULL, [](VARIANT&) {}); }, DISP_E_TYPEMISMATCH, 0},
        {"Error", [] { return Make(VT_ERROR, [](VARIANT& v) { v.scode = E_FAIL; }); }, DISP_E_TYPEMISMATCH, 0},
        {"Object", [] { return Make(VT_UNKNOWN, [](VARIANT& v) { V_UNKNOWN(&v) = nullptr; }); }, DISP_E_TYPEMISMATCH, 0},
    };
}

// The row's name becomes part of the test name, so it must be unique in the table and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Variants, ToFloat, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VariantConversion, InPlaceReleasesTheTextItReplaced) {
    VARIANT v = Text(u"42");
    // Source and destination are the same variant, so the text must be read before it is released
    // and the float stored over its pointer.
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_R4), S_OK);
    EXPECT_EQ(V_VT(&v), VT_R4);
    EXPECT_EQ(V_R4(&v), 42.0f);  // the sanitizer's leak check sees the text freed
}

TEST(VariantConversion, OtherTargetsAreRefused) {
    VARIANT v = Make(VT_I4, [](VARIANT& x) { V_I4(&x) = 1; });
    VARIANT out;
    VariantInit(&out);
    EXPECT_EQ(VariantChangeType(&out, &v, 0, VT_R8), DISP_E_BADVARTYPE);
    // The refusal leaves the destination as VariantInit made it.
    EXPECT_EQ(V_VT(&out), VT_EMPTY);
}

TEST(VariantCopy, DuplicatesTextsAndAddsObjectReferences) {
    VARIANT text = Text(u"abc");
    VARIANT copy;
    VariantInit(&copy);
    ASSERT_EQ(VariantCopy(&copy, &text), S_OK);
    // Two different pointers mean two owners; sharing one would free the string twice when both
    // variants are cleared.
    EXPECT_NE(V_BSTR(&copy), V_BSTR(&text));
    EXPECT_EQ(std::u16string(V_BSTR(&copy)), u"abc");
    VariantClear(&text);

    CountedObject object;
    // Make adds no reference, so the count is still 1 before the copy. This variant is
    // deliberately not cleared, since that would give up the reference belonging to the object
    // itself.
    VARIANT reference = Make(VT_UNKNOWN, [&](VARIANT& v) { V_UNKNOWN(&v) = &object; });
    // Copying over the text releases it first.
    ASSERT_EQ(VariantCopy(&copy, &reference), S_OK);
    EXPECT_EQ(object.references, 2);
    EXPECT_EQ(VariantClear(&copy), S_OK);
    EXPECT_EQ(object.references, 1);
    EXPECT_EQ(V_VT(&copy), VT_EMPTY);
}

TEST(VariantCopy, FailsWithoutStorageAndLeavesTheDestinationEmpty) {
    VARIANT text = Text(u"abc");
    // Starting with an integer shows that a failed copy empties the destination, unlike a failed
    // conversion, which leaves the old value in place.
    VARIANT copy = Make(VT_I4, [](VARIANT& v) { V_I4(&v) = 5; });
    {
        // The text is allocated before the allocator is replaced, so the only allocation that can
        // fail is the duplicate made by the copy.
        ScopedOperation<void* (*)(std::size_t)> noStorage(&platform::Operations::taskAlloc,
                                                          [](std::size_t) -> void* { return nullptr; });
        EXPECT_EQ(VariantCopy(&copy, &text), E_OUTOFMEMORY);
    }
    EXPECT_EQ(V_VT(&copy), VT_EMPTY);
    VariantClear(&text);
}

}  // namespace

#endif  // _WIN32
