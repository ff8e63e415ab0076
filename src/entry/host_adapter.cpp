// QEN_WY64: the trend update on the platform's scripting context.
//
// The adapter checks that the context offers its date, up-tick, down-tick and platform objects,
// makes the queries the platform expects of an indicator on every call, reads the 50 inputs from
// the script's array "arrVal", runs QEN_WY on a zeroed vector and writes the 20 output slots
// back into the array. A failing host method or variant conversion throws and ends the call as
// an internal error.
//
// Every object is released as soon as its reference has been taken: the platform keeps its
// objects alive for the length of the call, and the adapter holds none across calls; only the
// automation string "arrVal" is made once and kept for the library's life. The host's methods,
// the variant conversions among them, and the trend update run in the one floating-point
// environment the entry installs, so that a number sent as text converts to the same float
// whatever the host's.
#include <cstdio>
#include <cstring>

#include "entry/entries.h"
#include "entry/host_adapter.h"
#include "entry/host_interfaces.h"
#include "trend/trend_vector.h"
#include "log/log.h"
#include "numeric/float_to_int.h"
#include "platform/float_environment.h"
#include "text/txt.h"
#include "trend/trend_engine.h"

namespace {

// A host method answered a failure status, or a value could not be converted.
struct HostFailure {
    HRESULT status;
};

void Check(HRESULT status) {
    if (FAILED(status)) throw HostFailure{status};
}

// True for the variant types that hold their value in place: clearing such a variant gives
// nothing back, so the adapter does not call the system to do it.
bool OwnsNothing(VARTYPE type) {
    switch (type) {
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY:
    case VT_DATE: case VT_ERROR: case VT_BOOL: case VT_DECIMAL: case VT_I1: case VT_UI1:
    case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8: case VT_INT: case VT_UINT:
        return true;
    default:
        return false;
    }
}

// An empty variant, as VariantInit leaves one, without a call into the system.
VARIANT EmptyVariant() {
    VARIANT variant;
    std::memset(&variant, 0, sizeof variant);
    V_VT(&variant) = VT_EMPTY;
    return variant;
}

// A variant for the host to fill, cleared at the end of the scope when it owns something.
// Only its type is set beforehand, as VariantInit sets it: the host writes the whole variant.
class HeldVariant {
public:
    HeldVariant() { V_VT(&value) = VT_EMPTY; }
    ~HeldVariant() {
        if (!OwnsNothing(V_VT(&value))) VariantClear(&value);
    }
    HeldVariant(const HeldVariant&) = delete;
    HeldVariant& operator=(const HeldVariant&) = delete;

    VARIANT value;
};

// The automation string "arrVal", made at the first call that asks for it and kept until
// ReleaseValueArrayName (at the latest when the library is unloaded).
class ValueArrayName {
public:
    ~ValueArrayName() { Release(); }

    // Null when the string cannot be made now.
    BSTR Get() {
        if (name_ == nullptr) name_ = SysAllocString(OLESTR("arrVal"));
        return name_;
    }
    void Release() {
        SysFreeString(name_);
        name_ = nullptr;
    }

private:
    BSTR name_ = nullptr;
};

ValueArrayName gValueArrayName;

constexpr int kInternalErrorNumber = 101;
constexpr LONG kAllBars = 255;  // the selector the platform expects for the bar objects
constexpr LONG kFirst = 0;      // the selector of the first dimension, element or value
constexpr LONG kMinimumElements = 95;

// The role's interface of an object that the context handed out, or null when the context
// handed out none or the object does not offer the interface. The object's reference is
// released either way; the platform keeps the object alive for the call.
template <class Role>
Role* TakeRole(IDispatch* object, REFIID roleId) {
    if (object == nullptr) return nullptr;
    Role* role = nullptr;
    HRESULT status = object->QueryInterface(roleId, reinterpret_cast<void**>(&role));
    object->Release();
    if (FAILED(status) || role == nullptr) return nullptr;
    role->Release();
    return role;
}

// Reports the adapter's own error number with its message (logged and copied to errorText)
// and answers result.
int Refuse(char* errorText, int number, const char* message, int result) {
    CTxt text;
    text.Format("QEN_WY64 Error#%d occured", number);
    text.Append(" - ");
    text.Append(message);
    LogTrace("WYX", 3, "sendError: %s", text.Str());
    CopyErrorText(errorText, text.Str());
    return result;
}

// Reports an exception that escaped the adapter's own steps. Builds its message without
// storage of its own, so that it works when storage has run out, and lets nothing escape.
void ReportInternalError(char* errorText) noexcept {
    char message[64];
    std::snprintf(message, sizeof message, "Internal Error(x64) (%d)", kInternalErrorNumber);
    try {
        LogTrace("WYX", 2, "%s", message);
        LogTrace("*FLUSH", 1, "Saving Logfile...");
    } catch (...) {
        // The log never fails the host.
    }
    CopyErrorText(errorText, message);
}

// The queries whose results the adapter does not use; the platform expects them on every call.
void MakePlatformQueries(IQenContext* context, IQenNumericSeries* upTicks,
                         IQenNumericSeries* downTicks, IQenDate* date, IQenPlatform* platform) {
    DOUBLE number = 0.0;
    Check(context->GetDouble9(kFirst, &number));
    Check(context->GetDouble12(kFirst, &number));
    Check(context->GetDouble11(kFirst, &number));
    Check(context->GetDouble10(kFirst, &number));
    Check(upTicks->GetDouble16(kFirst, &number));
    Check(downTicks->GetDouble16(kFirst, &number));
    LONG value = 0;
    Check(context->GetLong8(kAllBars, &value));
    Check(context->GetLong7(&value));

    // The bar's year, month, day, hour and minute, read as the platform expects; the adapter
    // does not use them.
    LONG year = 0, month = 0, day = 0, hour = 0, minute = 0;
    Check(date->GetYear(kFirst, &year));
    Check(date->GetMonth(kFirst, &month));
    Check(date->GetDay(kFirst, &day));
    Check(date->GetHour(kFirst, &hour));
    Check(date->GetMinute(kFirst, &minute));

    Check(platform->GetLong8(&value));
}

// The script's array "arrVal", or null when the context knows no such variable.
IQenArray* FindValueArray(IQenContext* context) {
    VARIANT name = EmptyVariant();
    V_BSTR(&name) = gValueArrayName.Get();
    if (V_BSTR(&name) == nullptr) throw HostFailure{E_OUTOFMEMORY};
    V_VT(&name) = VT_BSTR;
    IDispatch* variable = nullptr;
    Check(context->GetVariable(name, &variable));
    return TakeRole<IQenArray>(variable, IID_IQenArray);
}

// Element index of the array as a float: a float as it is, any other type converted.
float ReadElement(IQenArray* values, LONG index) {
    Check(values->SetCurrent(kFirst, index));
    HeldVariant element;
    Check(values->GetValue(kFirst, &element.value));
    if (V_VT(&element.value) == VT_R4) return V_R4(&element.value);
    HeldVariant converted;
    Check(VariantChangeType(&converted.value, &element.value, 0, VT_R4));
    return V_R4(&converted.value);
}

void WriteElement(IQenArray* values, LONG index, float value) {
    Check(values->SetCurrent(kFirst, index));
    VARIANT element = EmptyVariant();
    V_VT(&element) = VT_R4;
    V_R4(&element) = value;
    Check(values->SetValue(kFirst, element));
}

int RunAdapter(const char* symbol, char* errorText, IQenContext* context) {
    if (context == nullptr) throw HostFailure{E_POINTER};

    IDispatch* object = nullptr;
    Check(context->GetDate(kAllBars, &object));
    IQenDate* date = TakeRole<IQenDate>(object, IID_IQenDate);
    if (date == nullptr) return Refuse(errorText, 2, "Date Missing", -2);

    object = nullptr;
    Check(context->GetUpTicks(kAllBars, &object));
    IQenNumericSeries* upTicks = TakeRole<IQenNumericSeries>(object, IID_IQenNumericSeries);
    if (upTicks == nullptr) return Refuse(errorText, 3, "UpTicks missing", -3);

    object = nullptr;
    Check(context->GetDownTicks(kAllBars, &object));
    IQenNumericSeries* downTicks = TakeRole<IQenNumericSeries>(object, IID_IQenNumericSeries);
    if (downTicks == nullptr) return Refuse(errorText, 4, "DownTicks missing", -4);

    object = nullptr;
    Check(context->GetPlatform(&object));
    IQenPlatform* platform = TakeRole<IQenPlatform>(object, IID_IQenPlatform);
    if (platform == nullptr) return Refuse(errorText, 5, "Platform missing", -5);

    MakePlatformQueries(context, upTicks, downTicks, date, platform);

    IQenArray* values = FindValueArray(context);
    if (values == nullptr) return Refuse(errorText, 6, "arrQENTRD1 missingA", -101);
    LONG dimensions = 0;
    Check(values->GetDimensions(&dimensions));
    if (dimensions != 1) return Refuse(errorText, 7, "arrQENTRD1 dimensions wrong", -107);
    LONG elements = 0;
    Check(values->GetSize(kFirst, &elements));
    if (elements < kMinimumElements) return Refuse(errorText, 8, "arrQENTRD1 Size wrong", -108);

    TrendVector record{};
    for (int i = 0; i < kTrendInputSlots; ++i) SetSlot(record, i, ReadElement(values, i));

    // QEN_WY's work inside this entry's floating-point guard.
    float result = RunTrendUpdate(symbol, &record, errorText);

    for (int i = 0; i < kTrendOutputSlots; ++i) {
        int slot = kTrendFirstOutputSlot + i;
        WriteElement(values, slot, GetSlot(record, slot));
    }
    return FloatToInt32(result);
}

}  // namespace

void ReleaseValueArrayName() { gValueArrayName.Release(); }

QEN_EXPORT int QEN_WY64(const char* symbol, char* errorText, IQenContext* context) {
    platform::FloatEnvironmentGuard environment;
    try {
        return RunAdapter(symbol, errorText, context);
    } catch (...) {
        ReportInternalError(errorText);
        return -104;
    }
}
