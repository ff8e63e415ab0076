// The charting platform's automation objects, as far as the library talks to them.
//
// The platform hands its indicator script a context object; from it the adapter reaches the
// date, the up-tick and down-tick series, the platform object and the script's array variables.
// Each is a dual interface: positions 0 to 2 are the basic object interface, 3 to 6 the dispatch
// interface, and the interface's own methods start at position 7. Every own method returns a
// status (negative means failure) and passes its result through its last argument.
//
// Only the positions the library calls are known by meaning; the others are held by placeholder
// slots so that every known method sits at its exact position. Arguments named selector carry
// the platform's own selector values (the library passes 0 or 255).
#pragma once

#ifdef _WIN32
#include "entry/host_types_windows.h"
#else
#include "entry/host_types_posix.h"
#endif

// The positions of the basic object and dispatch interfaces' methods, shared by every object.
enum HostBasePosition : int {
    kQueryInterfacePosition = 0,
    kAddRefPosition = 1,
    kReleasePosition = 2,
    kGetTypeInfoCountPosition = 3,
    kGetTypeInfoPosition = 4,
    kGetIDsOfNamesPosition = 5,
    kInvokePosition = 6,
    kFirstOwnPosition = 7,  // the first method of an interface's own
};

// Each interface names the positions of its methods of meaning in its enum Position, so that
// the simulator's records and the tests' calls through the method tables use the same numbers
// as the declarations here.

// A slot whose method the library never calls.
#define QEN_HOST_PLACEHOLDER(position) virtual HRESULT STDMETHODCALLTYPE Reserved##position() = 0

inline constexpr IID IID_IQenContext = {0x7CEEB700, 0xD59E, 0x11D3,
                                        {0x83, 0x94, 0x00, 0xC0, 0x4F, 0x7B, 0xDF, 0x10}};
inline constexpr IID IID_IQenArray = {0x7CEEB6FB, 0xD59E, 0x11D3,
                                      {0x83, 0x94, 0x00, 0xC0, 0x4F, 0x7B, 0xDF, 0x10}};
inline constexpr IID IID_IQenNumericSeries = {0x7CEEB6FD, 0xD59E, 0x11D3,
                                              {0x83, 0x94, 0x00, 0xC0, 0x4F, 0x7B, 0xDF, 0x10}};
inline constexpr IID IID_IQenDate = {0x7CEEB6F1, 0xD59E, 0x11D3,
                                     {0x83, 0x94, 0x00, 0xC0, 0x4F, 0x7B, 0xDF, 0x10}};
inline constexpr IID IID_IQenPlatform = {0xDE1CB3AC, 0x908D, 0x4FA9,
                                         {0xA4, 0x18, 0xEB, 0x37, 0xC1, 0xE2, 0x59, 0xD8}};

// The script's context for one call: the argument of the adapter entry.
struct IQenContext : public IDispatch {
    enum Position : int {
        kGetLong7 = 7,
        kGetLong8 = 8,
        kGetDouble9 = 9,
        kGetDouble10 = 10,
        kGetDouble11 = 11,
        kGetDouble12 = 12,
        kGetVariable = 13,
        kGetDate = 23,
        kGetUpTicks = 24,
        kGetDownTicks = 25,
        kGetPlatform = 31,
    };

    virtual HRESULT STDMETHODCALLTYPE GetLong7(LONG* result) = 0;                     // 7
    virtual HRESULT STDMETHODCALLTYPE GetLong8(LONG selector, LONG* result) = 0;      // 8
    virtual HRESULT STDMETHODCALLTYPE GetDouble9(LONG selector, DOUBLE* result) = 0;  // 9
    virtual HRESULT STDMETHODCALLTYPE GetDouble10(LONG selector, DOUBLE* result) = 0;  // 10
    virtual HRESULT STDMETHODCALLTYPE GetDouble11(LONG selector, DOUBLE* result) = 0;  // 11
    virtual HRESULT STDMETHODCALLTYPE GetDouble12(LONG selector, DOUBLE* result) = 0;  // 12
    // 13: the script variable of that name (an automation string), or null when there is none.
    virtual HRESULT STDMETHODCALLTYPE GetVariable(VARIANT name, IDispatch** result) = 0;
    QEN_HOST_PLACEHOLDER(14);
    QEN_HOST_PLACEHOLDER(15);
    QEN_HOST_PLACEHOLDER(16);
    QEN_HOST_PLACEHOLDER(17);
    QEN_HOST_PLACEHOLDER(18);
    QEN_HOST_PLACEHOLDER(19);
    QEN_HOST_PLACEHOLDER(20);
    QEN_HOST_PLACEHOLDER(21);
    QEN_HOST_PLACEHOLDER(22);
    // 23 to 25: the date object and the up-tick and down-tick series, or null.
    virtual HRESULT STDMETHODCALLTYPE GetDate(LONG selector, IDispatch** result) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetUpTicks(LONG selector, IDispatch** result) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDownTicks(LONG selector, IDispatch** result) = 0;
    QEN_HOST_PLACEHOLDER(26);
    QEN_HOST_PLACEHOLDER(27);
    QEN_HOST_PLACEHOLDER(28);
    QEN_HOST_PLACEHOLDER(29);
    QEN_HOST_PLACEHOLDER(30);
    // 31: the platform object, or null.
    virtual HRESULT STDMETHODCALLTYPE GetPlatform(IDispatch** result) = 0;
};

// A script array variable. Reads and writes go through its current element.
struct IQenArray : public IDispatch {
    enum Position : int {
        kGetValue = 12,
        kSetValue = 13,
        kGetDimensions = 26,
        kSetCurrent = 28,
        kGetSize = 29,
    };

    QEN_HOST_PLACEHOLDER(7);
    QEN_HOST_PLACEHOLDER(8);
    QEN_HOST_PLACEHOLDER(9);
    QEN_HOST_PLACEHOLDER(10);
    QEN_HOST_PLACEHOLDER(11);
    // 12: a copy of the current element, owned by the caller.
    virtual HRESULT STDMETHODCALLTYPE GetValue(LONG selector, VARIANT* result) = 0;
    // 13: stores a copy of value into the current element.
    virtual HRESULT STDMETHODCALLTYPE SetValue(LONG selector, VARIANT value) = 0;
    QEN_HOST_PLACEHOLDER(14);
    QEN_HOST_PLACEHOLDER(15);
    QEN_HOST_PLACEHOLDER(16);
    QEN_HOST_PLACEHOLDER(17);
    QEN_HOST_PLACEHOLDER(18);
    QEN_HOST_PLACEHOLDER(19);
    QEN_HOST_PLACEHOLDER(20);
    QEN_HOST_PLACEHOLDER(21);
    QEN_HOST_PLACEHOLDER(22);
    QEN_HOST_PLACEHOLDER(23);
    QEN_HOST_PLACEHOLDER(24);
    QEN_HOST_PLACEHOLDER(25);
    // 26: the number of dimensions.
    virtual HRESULT STDMETHODCALLTYPE GetDimensions(LONG* result) = 0;
    QEN_HOST_PLACEHOLDER(27);
    // 28: makes element index the current one.
    virtual HRESULT STDMETHODCALLTYPE SetCurrent(LONG selector, LONG index) = 0;
    // 29: the number of elements along the dimension (0 is the first).
    virtual HRESULT STDMETHODCALLTYPE GetSize(LONG dimension, LONG* result) = 0;
};

// A numeric series of the chart (up ticks, down ticks).
struct IQenNumericSeries : public IDispatch {
    enum Position : int { kGetDouble16 = 16 };

    QEN_HOST_PLACEHOLDER(7);
    QEN_HOST_PLACEHOLDER(8);
    QEN_HOST_PLACEHOLDER(9);
    QEN_HOST_PLACEHOLDER(10);
    QEN_HOST_PLACEHOLDER(11);
    QEN_HOST_PLACEHOLDER(12);
    QEN_HOST_PLACEHOLDER(13);
    QEN_HOST_PLACEHOLDER(14);
    QEN_HOST_PLACEHOLDER(15);
    virtual HRESULT STDMETHODCALLTYPE GetDouble16(LONG selector, DOUBLE* result) = 0;  // 16
};

// The bar's date and time.
struct IQenDate : public IDispatch {
    enum Position : int { kGetYear = 10, kGetMonth = 11, kGetDay = 12, kGetHour = 13, kGetMinute = 14 };

    QEN_HOST_PLACEHOLDER(7);
    QEN_HOST_PLACEHOLDER(8);
    QEN_HOST_PLACEHOLDER(9);
    virtual HRESULT STDMETHODCALLTYPE GetYear(LONG selector, LONG* result) = 0;    // 10
    virtual HRESULT STDMETHODCALLTYPE GetMonth(LONG selector, LONG* result) = 0;   // 11
    virtual HRESULT STDMETHODCALLTYPE GetDay(LONG selector, LONG* result) = 0;     // 12
    virtual HRESULT STDMETHODCALLTYPE GetHour(LONG selector, LONG* result) = 0;    // 13
    virtual HRESULT STDMETHODCALLTYPE GetMinute(LONG selector, LONG* result) = 0;  // 14
};

// The platform the script runs on.
struct IQenPlatform : public IDispatch {
    enum Position : int { kGetLong8 = 8 };

    QEN_HOST_PLACEHOLDER(7);
    virtual HRESULT STDMETHODCALLTYPE GetLong8(LONG* result) = 0;  // 8
};
