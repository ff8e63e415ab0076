// The automation types of the host's object model, for builds without the platform's own.
//
// The host hands the library automation objects: reference-counted interfaces with a table of
// methods, 24-byte variants tagged by a 16-bit type, and length-prefixed strings of 16-bit code
// units. On Windows these are the system's types (host_types_windows.h); here they are declared
// under the same names, with the same layout and the same meaning, so that the adapter and the
// host simulator read alike on both builds.
//
// The names both headers supply:
//   types      HRESULT BYTE CHAR SHORT USHORT WORD LONG ULONG DWORD INT UINT LONGLONG ULONGLONG
//              FLOAT DOUBLE LCID DISPID VARTYPE VARIANT_BOOL DATE CY OLECHAR BSTR LPOLESTR
//              GUID IID REFIID IUnknown IDispatch ITypeInfo DISPPARAMS EXCEPINFO VARIANT VARIANTARG
//   constants  S_OK S_FALSE E_NOTIMPL E_NOINTERFACE E_POINTER E_FAIL E_UNEXPECTED E_OUTOFMEMORY
//              E_INVALIDARG DISP_E_MEMBERNOTFOUND DISP_E_UNKNOWNNAME DISP_E_TYPEMISMATCH
//              DISP_E_BADVARTYPE DISP_E_OVERFLOW DISP_E_BADINDEX VARIANT_TRUE VARIANT_FALSE
//              VT_EMPTY .. VT_UINT, VT_ARRAY, VT_BYREF, IID_IUnknown, IID_IDispatch
//   macros     STDMETHODCALLTYPE SUCCEEDED FAILED OLESTR V_VT V_I1 V_UI1 V_I2 V_UI2 V_I4 V_UI4
//              V_I8 V_UI8 V_INT V_UINT V_R4 V_R8 V_BOOL V_CY V_DATE V_BSTR V_UNKNOWN V_DISPATCH
//   functions  SysAllocString SysAllocStringLen SysFreeString SysStringLen VariantInit
//              VariantClear VariantCopy VariantChangeType IsEqualGUID IsEqualIID
//
// Strings live in the seam's task allocator, as the system's strings live in its task memory.
// VariantChangeType converts to VT_R4 only, which is all the library asks of it. The functions
// are in host_types_posix.cpp.
#pragma once

#include <cstdint>
#include <cstring>

// The calling convention of interface methods; the platform's own build uses its standard one.
#define STDMETHODCALLTYPE

typedef std::int32_t HRESULT;
typedef std::uint8_t BYTE;
typedef char CHAR;
typedef std::int16_t SHORT;
typedef std::uint16_t USHORT;
typedef std::uint16_t WORD;
typedef std::int32_t LONG;
typedef std::uint32_t ULONG;
typedef std::uint32_t DWORD;
typedef int INT;
typedef unsigned int UINT;
typedef std::int64_t LONGLONG;
typedef std::uint64_t ULONGLONG;
typedef float FLOAT;
typedef double DOUBLE;
typedef DWORD LCID;
typedef LONG DISPID;
typedef std::uint16_t VARTYPE;
typedef SHORT VARIANT_BOOL;
typedef double DATE;  // days since 30 December 1899, the fraction being the time of day
typedef char16_t OLECHAR;
typedef OLECHAR* BSTR;
typedef OLECHAR* LPOLESTR;

// An automation string literal.
#define OLESTR(text) u##text

// Currency: a count of ten-thousandths.
struct CY {
    LONGLONG int64;
};

#define SUCCEEDED(status) (static_cast<HRESULT>(status) >= 0)
#define FAILED(status) (static_cast<HRESULT>(status) < 0)

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003u);
constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);
constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006u);
constexpr HRESULT DISP_E_BADVARTYPE = static_cast<HRESULT>(0x80020008u);
constexpr HRESULT DISP_E_OVERFLOW = static_cast<HRESULT>(0x8002000Au);
constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000Bu);

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// Interface identifiers.
struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
typedef GUID IID;
typedef const IID& REFIID;

// True when both identifiers are the same.
inline bool IsEqualGUID(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool IsEqualIID(REFIID a, REFIID b) { return IsEqualGUID(a, b); }
inline bool operator==(const GUID& a, const GUID& b) { return IsEqualGUID(a, b); }

inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000,
                                     {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IDispatch = {0x00020400, 0x0000, 0x0000,
                                      {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// The basic object interface: every object answers these three at positions 0, 1 and 2.
struct IUnknown {
    // S_OK with an added reference in *object when the object offers iid, else E_NOINTERFACE
    // with *object null.
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) = 0;
    // The new reference count (for information only).
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    // The new reference count (for information only); the object may be gone afterwards.
    virtual ULONG STDMETHODCALLTYPE Release() = 0;
};

struct ITypeInfo;
struct DISPPARAMS;
struct EXCEPINFO;
struct VARIANT;

// The automation dispatch interface: positions 3 to 6. A dual interface's own methods follow.
struct IDispatch : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID reserved, LPOLESTR* names, UINT count,
                                                    LCID locale, DISPID* ids) = 0;
    virtual HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID reserved, LCID locale, WORD flags,
                                             DISPPARAMS* parameters, VARIANT* result,
                                             EXCEPINFO* exception, UINT* argumentError) = 0;
};

// Variant type tags. VT_BYREF marks a variant that points at its value.
enum VARENUM {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
};

// The automation variant: the type tag, three reserved words, then 16 bytes of value.
struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        HRESULT scode;
        CY cyVal;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        CHAR cVal;
        USHORT uiVal;
        ULONG ulVal;
        ULONGLONG ullVal;
        INT intVal;
        UINT uintVal;
        void* byref;
        void* recordParts[2];  // a record's data and its description
    };
};
typedef VARIANT VARIANTARG;

static_assert(sizeof(VARIANT) == 24, "a variant has the 64-bit automation layout");

#define V_VT(v) ((v)->vt)
#define V_I1(v) ((v)->cVal)
#define V_UI1(v) ((v)->bVal)
#define V_I2(v) ((v)->iVal)
#define V_UI2(v) ((v)->uiVal)
#define V_I4(v) ((v)->lVal)
#define V_UI4(v) ((v)->ulVal)
#define V_I8(v) ((v)->llVal)
#define V_UI8(v) ((v)->ullVal)
#define V_INT(v) ((v)->intVal)
#define V_UINT(v) ((v)->uintVal)
#define V_R4(v) ((v)->fltVal)
#define V_R8(v) ((v)->dblVal)
#define V_BOOL(v) ((v)->boolVal)
#define V_CY(v) ((v)->cyVal)
#define V_DATE(v) ((v)->date)
#define V_BSTR(v) ((v)->bstrVal)
#define V_UNKNOWN(v) ((v)->punkVal)
#define V_DISPATCH(v) ((v)->pdispVal)

// ---- Automation strings -------------------------------------------------------------------
// A string is a block holding its length in bytes (32 bits), the code units and a zero unit;
// the string points just past the length.

// A new string of count code units copied from text (left zero when text is null), followed by
// a zero unit. Null when no storage can be had.
BSTR SysAllocStringLen(const OLECHAR* text, UINT count);
// A new string holding a copy of the zero-terminated text. Null when text is null or no storage
// can be had.
BSTR SysAllocString(const OLECHAR* text);
// Returns the string's storage; null is ignored.
void SysFreeString(BSTR text);
// The number of code units in the string; 0 for null.
UINT SysStringLen(BSTR text);

// ---- Variants ------------------------------------------------------------------------------

// Makes the variant empty without looking at what it held.
void VariantInit(VARIANTARG* variant);
// Releases what the variant owns (a string, an object reference) and makes it empty.
// S_OK, or DISP_E_BADVARTYPE for a tag this layer does not know (the variant is left alone).
HRESULT VariantClear(VARIANTARG* variant);
// Clears destination, then makes it a copy of source: strings are duplicated, object references
// added. S_OK, E_OUTOFMEMORY (destination left empty) or VariantClear's failure.
HRESULT VariantCopy(VARIANTARG* destination, const VARIANTARG* source);
// Converts source to the type vt into destination (which may be source itself). Only VT_R4 is
// a known target: from signed and unsigned integers of 1 to 8 bytes, floats, doubles, dates,
// booleans, currency, numeric text and the empty variant, also by reference. Numeric text is
// blanks, an optional sign, digits with an optional decimal point (at least one digit), an
// optional exponent, blanks, read alike in every locale; a mantissa of more than 400
// characters does not convert, a value too small for a double reads as zero. S_OK
// (destination cleared and set), DISP_E_TYPEMISMATCH for anything else, DISP_E_OVERFLOW beyond
// the float range, DISP_E_BADVARTYPE for another target; on failure destination is unchanged.
HRESULT VariantChangeType(VARIANTARG* destination, const VARIANTARG* source, USHORT flags,
                          VARTYPE vt);
