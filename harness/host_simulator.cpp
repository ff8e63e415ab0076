// The host simulator's objects. What they share (the configuration, the array's elements, the
// references and the calls recorded) is host_simulator_state.h's; reading the record is
// host_simulator_record.cpp's, and the faults' switches are faulty_simulator.cpp's.
//
//   Number, GuidText, DescribeVariant   the texts of the call record
//   Object                              IUnknown and IDispatch of every object: references,
//                                       QueryInterface, recording and failing (Enter)
//   ContextObject, ArrayObject,         each host interface, its methods at their positions,
//   SeriesObject, DateObject,           the positions the adapter never calls filled by
//   PlatformObject                      QEN_SIM_PLACEHOLDER
//   SimulatorState, HostSimulator       the objects made once, and the caller's controls
#include "harness/host_simulator.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <type_traits>
#include <utility>

#include "harness/host_simulator_state.h"

namespace hostsim {

namespace {

using detail::Index;

// The shortest text that reads back as the same float or double.
template <class Floating>
    requires std::is_floating_point_v<Floating>
std::string Number(Floating value) {
    // The shortest form of a double takes at most 24 characters, so the buffer suffices. to_chars
    // writes no terminating zero, which is why the string is built from the two ends.
    char text[32];
    auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// The template above admits floating types only, so integers come here.
std::string Number(long long value) { return std::to_string(value); }

std::string GuidText(const GUID& id) {
    // The braces, 32 hexadecimal digits and 4 hyphens make 38 characters, 39 with the terminating
    // zero.
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(id.Data1), id.Data2, id.Data3, id.Data4[0], id.Data4[1],
                  id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
    return text;
}

// The interface's name for the identifiers the simulator knows, the identifier's text otherwise.
std::string InterfaceName(REFIID iid) {
    const std::pair<const IID*, const char*> known[] = {
        {&IID_IUnknown, "IUnknown"},         {&IID_IDispatch, "IDispatch"},
        {&IID_IQenContext, "IQenContext"},   {&IID_IQenArray, "IQenArray"},
        {&IID_IQenNumericSeries, "IQenNumericSeries"}, {&IID_IQenDate, "IQenDate"},
        {&IID_IQenPlatform, "IQenPlatform"},
    };
    for (const auto& [id, name] : known) {
        if (IsEqualIID(iid, *id)) return name;
    }
    return GuidText(iid);
}

}  // namespace

// Takes the length stored with the BSTR, so embedded zeros are kept and a null BSTR gives an empty
// text. Units up to 0xFF become one byte each, larger ones a question mark: U+00E9 becomes the
// byte E9 and U+20AC becomes "?".
std::string TextOf(BSTR text) {
    std::string out;
    UINT length = SysStringLen(text);
    out.reserve(length);
    for (UINT i = 0; i < length; ++i) {
        auto unit = static_cast<unsigned>(text[i]);
        out += unit <= 0xFF ? static_cast<char>(unit) : '?';
    }
    return out;
}

// The type prefix keeps equal numbers of different types apart in the record, as in R4:1 and I4:1.
// A type without a case of its own shows only its number, so a VT_BOOL is VT11 and its value is
// not recorded.
std::string DescribeVariant(const VARIANT& value) {
    switch (V_VT(&value)) {
    case VT_EMPTY: return "EMPTY";
    case VT_R4: return "R4:" + Number(V_R4(&value));
    case VT_R8: return "R8:" + Number(V_R8(&value));
    case VT_I2: return "I2:" + Number(static_cast<long long>(V_I2(&value)));
    case VT_I4: return "I4:" + Number(static_cast<long long>(V_I4(&value)));
    case VT_I8: return "I8:" + Number(static_cast<long long>(V_I8(&value)));
    case VT_BSTR: return "BSTR:" + TextOf(V_BSTR(&value));
    default: return "VT" + std::to_string(V_VT(&value));
    }
}

namespace detail {

// The basic object and dispatch interfaces, shared by all simulated objects.
template <class Interface>
class Object : public Interface {
public:
    // Files this object's IDispatch pointer under its role, so the shared state can find the
    // object by role alone. The shared state must therefore be constructed before the object and
    // outlive it.
    Object(Shared& shared, Role role, const IID& iid) : shared_(shared), role_(role), iid_(iid) {
        shared_.counters[Index(role_)].dispatch = static_cast<IDispatch*>(static_cast<Interface*>(this));
    }
    // The shared state holds the address of this very object, and a copy would leave that address
    // pointing at the wrong one.
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        // Entered before the arguments are checked, so a call with a null pointer is still
        // recorded. The output is then set to null ahead of the failure answers, as COM callers
        // expect.
        HRESULT status = Enter(kQueryInterfacePosition, [&] { return InterfaceName(iid); });
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (FAILED(status)) return status;
        // Refusing applies only to the role's own interface; IUnknown and IDispatch are still
        // offered, so a caller can hold the object and yet fail to get the interface it wants.
        bool offered = IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
                       (IsEqualIID(iid, iid_) && !shared_.refuses[Index(role_)]);
        if (!offered) return E_NOINTERFACE;
        // COM requires a successful query to add a reference. It is counted directly, not through
        // AddRef, so the record does not show an AddRef that the caller never made.
        ++Count();
        *object = static_cast<Interface*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        // The status is dropped, since this method answers a count and has no way to report a
        // failure.
        Enter(kAddRefPosition);
        return static_cast<ULONG>(++Count());
    }
    // Counts down but never destroys anything, because the objects are members of SimulatorState.
    // From a count of 2 the answer is 1; a further release leaves the count at 1, answers 1 again
    // and sets overReleased.
    ULONG STDMETHODCALLTYPE Release() override {
        Enter(kReleasePosition);
        // The simulator's own reference is never given up by a caller's release.
        if (Count() <= 1) {
            shared_.overReleased = true;
            return 1;
        }
        return static_cast<ULONG>(--Count());
    }

    // Zero means that no type information is offered, which agrees with GetTypeInfo answering
    // E_NOTIMPL.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        HRESULT status = Enter(kGetTypeInfoCountPosition);
        if (FAILED(status)) return status;
        if (count == nullptr) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        HRESULT status = Enter(kGetTypeInfoPosition);
        // Cleared before either answer, because both outcomes of this method are failures and must
        // not leave a stale pointer behind.
        if (info != nullptr) *info = nullptr;
        return FAILED(status) ? status : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        HRESULT status = Enter(kGetIDsOfNamesPosition);
        return FAILED(status) ? status : DISP_E_UNKNOWNNAME;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                     UINT*) override {
        // Together with GetIDsOfNames this closes the late-bound route: no name resolves and no
        // member can be invoked, so callers must use the interface methods at their positions.
        HRESULT status = Enter(kInvokePosition);
        return FAILED(status) ? status : DISP_E_MEMBERNOTFOUND;
    }

protected:
    // Records the call with the text describe() gives for its arguments; the status configured
    // to fail it, or S_OK. The text is built only while calls are recorded, and a simulator that
    // neither records nor fails calls answers at once: the element calls of a long replay would
    // otherwise cost more than the library they stand in for.
    template <class Describe>
    HRESULT Enter(int position, Describe describe) {
        if (shared_.Idle()) return S_OK;
        // Reached when calls are recorded or may fail. If only failures matter, describe is not
        // called and the text stays empty.
        return shared_.Enter(role_, position, shared_.recording ? std::string(describe()) : std::string());
    }
    HRESULT Enter(int position) {
        return Enter(position, [] { return ""; });
    }
    // A slot the library has no use for: recorded, and answered as not implemented.
    HRESULT Placeholder(int position) {
        HRESULT status = Enter(position);
        return FAILED(status) ? status : E_NOTIMPL;
    }
    // Stores value through result unless the call failed or result is null.
    template <class T>
    HRESULT Answer(HRESULT status, T* result, std::type_identity_t<T> value) {
        // T is deduced from the result pointer alone, so a plain 1 converts to LONG without a cast
        // at the call. A failed status comes before the null check and leaves result untouched.
        if (FAILED(status)) return status;
        if (result == nullptr) return E_POINTER;
        *result = value;
        return S_OK;
    }
    // The object form of Answer. The pointer comes from the shared state by role, and a role set
    // as missing yields a null object together with S_OK, so callers must test both.
    HRESULT AnswerObject(HRESULT status, IDispatch** result, Role role) {
        if (FAILED(status)) return status;
        if (result == nullptr) return E_POINTER;
        *result = shared_.HandOut(role);
        return S_OK;
    }

    Shared& shared_;

private:
    // The counts live in the shared state, not in the object, so they can be read by role without
    // going through the COM methods and adding to the record.
    long& Count() { return shared_.counters[Index(role_)].count; }

    Role role_;
    IID iid_;
};

// Defines one unused slot, named by its position: 14 gives Reserved14. The override makes the
// build fail if the interface has no such method. Positions count from zero, and IUnknown's three
// methods and IDispatch's four take 0 to 6, so an interface's own methods start at 7.
#define QEN_SIM_PLACEHOLDER(position) \
    HRESULT STDMETHODCALLTYPE Reserved##position() override { return Placeholder(position); }

std::string Selector(LONG value) { return std::to_string(value); }

// The entry object, from which the array, the date, both tick series and the platform object are
// reached. Each GetDouble method answers its own position, 9.0 to 12.0, so a call that lands in
// the wrong one of these slots shows in the value.
class ContextObject final : public Object<IQenContext> {
public:
    explicit ContextObject(Shared& shared) : Object(shared, Role::Context, IID_IQenContext) {}

    HRESULT STDMETHODCALLTYPE GetLong7(LONG* result) override { return Answer(Enter(kGetLong7), result, 1); }
    HRESULT STDMETHODCALLTYPE GetLong8(LONG selector, LONG* result) override {
        return Answer(Enter(kGetLong8, [&] { return Selector(selector); }), result, 1);
    }
    HRESULT STDMETHODCALLTYPE GetDouble9(LONG selector, DOUBLE* result) override {
        return Answer(Enter(kGetDouble9, [&] { return Selector(selector); }), result, 9.0);
    }
    HRESULT STDMETHODCALLTYPE GetDouble10(LONG selector, DOUBLE* result) override {
        return Answer(Enter(kGetDouble10, [&] { return Selector(selector); }), result, 10.0);
    }
    HRESULT STDMETHODCALLTYPE GetDouble11(LONG selector, DOUBLE* result) override {
        return Answer(Enter(kGetDouble11, [&] { return Selector(selector); }), result, 11.0);
    }
    HRESULT STDMETHODCALLTYPE GetDouble12(LONG selector, DOUBLE* result) override {
        return Answer(Enter(kGetDouble12, [&] { return Selector(selector); }), result, 12.0);
    }
    HRESULT STDMETHODCALLTYPE GetVariable(VARIANT name, IDispatch** result) override {
        HRESULT status = Enter(kGetVariable, [&] { return DescribeVariant(name); });
        if (FAILED(status)) return status;
        if (result == nullptr) return E_POINTER;
        *result = nullptr;
        // A name that is not a BSTR is an error, but an unknown name is not: it answers S_OK with
        // a null object, so success alone does not prove that the variable exists.
        if (V_VT(&name) != VT_BSTR) return DISP_E_TYPEMISMATCH;
        if (TextOf(V_BSTR(&name)) != shared_.variableName) return S_OK;
        *result = shared_.HandOut(Role::Array);
        return S_OK;
    }
    QEN_SIM_PLACEHOLDER(14)
    QEN_SIM_PLACEHOLDER(15)
    QEN_SIM_PLACEHOLDER(16)
    QEN_SIM_PLACEHOLDER(17)
    QEN_SIM_PLACEHOLDER(18)
    QEN_SIM_PLACEHOLDER(19)
    QEN_SIM_PLACEHOLDER(20)
    QEN_SIM_PLACEHOLDER(21)
    QEN_SIM_PLACEHOLDER(22)
    HRESULT STDMETHODCALLTYPE GetDate(LONG selector, IDispatch** result) override {
        return AnswerObject(Enter(kGetDate, [&] { return Selector(selector); }), result, Role::Date);
    }
    HRESULT STDMETHODCALLTYPE GetUpTicks(LONG selector, IDispatch** result) override {
        return AnswerObject(Enter(kGetUpTicks, [&] { return Selector(selector); }), result, Role::UpTicks);
    }
    HRESULT STDMETHODCALLTYPE GetDownTicks(LONG selector, IDispatch** result) override {
        return AnswerObject(Enter(kGetDownTicks, [&] { return Selector(selector); }), result, Role::DownTicks);
    }
    QEN_SIM_PLACEHOLDER(26)
    QEN_SIM_PLACEHOLDER(27)
    QEN_SIM_PLACEHOLDER(28)
    QEN_SIM_PLACEHOLDER(29)
    QEN_SIM_PLACEHOLDER(30)
    HRESULT STDMETHODCALLTYPE GetPlatform(IDispatch** result) override {
        return AnswerObject(Enter(kGetPlatform), result, Role::Platform);
    }
};

class ArrayObject final : public Object<IQenArray> {
public:
    explicit ArrayObject(Shared& shared) : Object(shared, Role::Array, IID_IQenArray) {}

    QEN_SIM_PLACEHOLDER(7)
    QEN_SIM_PLACEHOLDER(8)
    QEN_SIM_PLACEHOLDER(9)
    QEN_SIM_PLACEHOLDER(10)
    QEN_SIM_PLACEHOLDER(11)
    HRESULT STDMETHODCALLTYPE GetValue(LONG selector, VARIANT* result) override {
        HRESULT status = Enter(kGetValue, [&] { return Selector(selector); });
        if (FAILED(status)) return status;
        if (result == nullptr) return E_POINTER;
        // The result is set to empty first, since VariantCopy clears its destination and must not
        // find random bytes there. VariantInit frees nothing, so whatever the caller's VARIANT
        // owned has to be released before the call.
        VariantInit(result);
        // SetCurrent and ShapeArray keep current inside the array, so this holds only for an array
        // without elements, where current is 0.
        if (shared_.current >= static_cast<LONG>(shared_.elements.size())) return DISP_E_BADINDEX;
        return VariantCopy(result, &shared_.elements[static_cast<std::size_t>(shared_.current)]);
    }
    HRESULT STDMETHODCALLTYPE SetValue(LONG selector, VARIANT value) override {
        HRESULT status =
            Enter(kSetValue, [&] { return Selector(selector) + "," + DescribeVariant(value); });
        if (FAILED(status)) return status;
        if (shared_.current >= static_cast<LONG>(shared_.elements.size())) return DISP_E_BADINDEX;
        // VariantCopy releases the element's old value and makes a copy of its own, so the caller
        // still owns value. The element takes over the type as well: after a VT_R8 is stored,
        // ElementFloat gives no value for it.
        return VariantCopy(&shared_.elements[static_cast<std::size_t>(shared_.current)], &value);
    }
    QEN_SIM_PLACEHOLDER(14)
    QEN_SIM_PLACEHOLDER(15)
    QEN_SIM_PLACEHOLDER(16)
    QEN_SIM_PLACEHOLDER(17)
    QEN_SIM_PLACEHOLDER(18)
    QEN_SIM_PLACEHOLDER(19)
    QEN_SIM_PLACEHOLDER(20)
    QEN_SIM_PLACEHOLDER(21)
    QEN_SIM_PLACEHOLDER(22)
    QEN_SIM_PLACEHOLDER(23)
    QEN_SIM_PLACEHOLDER(24)
    QEN_SIM_PLACEHOLDER(25)
    HRESULT STDMETHODCALLTYPE GetDimensions(LONG* result) override {
        return Answer(Enter(kGetDimensions), result, shared_.dimensions);
    }
    QEN_SIM_PLACEHOLDER(27)
    HRESULT STDMETHODCALLTYPE SetCurrent(LONG selector, LONG index) override {
        HRESULT status =
            Enter(kSetCurrent, [&] { return Selector(selector) + "," + std::to_string(index); });
        if (FAILED(status)) return status;
        // A bad index leaves the current element as it was, so a later GetValue or SetValue still
        // acts on the earlier one.
        if (index < 0 || index >= static_cast<LONG>(shared_.elements.size())) return DISP_E_BADINDEX;
        shared_.current = index;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetSize(LONG dimension, LONG* result) override {
        HRESULT status = Enter(kGetSize, [&] { return Selector(dimension); });
        // Dimensions count from 0, so with one dimension only 0 is valid. A configured failure
        // skips this test and is passed on by Answer. Each valid dimension reports the full number
        // of elements.
        if (SUCCEEDED(status) && (dimension < 0 || dimension >= shared_.dimensions)) {
            return DISP_E_BADINDEX;
        }
        return Answer(status, result, static_cast<LONG>(shared_.elements.size()));
    }
};

// One class serves both tick series; the role given at construction keeps their counts, records
// and faults apart.
class SeriesObject final : public Object<IQenNumericSeries> {
public:
    SeriesObject(Shared& shared, Role role) : Object(shared, role, IID_IQenNumericSeries) {}

    QEN_SIM_PLACEHOLDER(7)
    QEN_SIM_PLACEHOLDER(8)
    QEN_SIM_PLACEHOLDER(9)
    QEN_SIM_PLACEHOLDER(10)
    QEN_SIM_PLACEHOLDER(11)
    QEN_SIM_PLACEHOLDER(12)
    QEN_SIM_PLACEHOLDER(13)
    QEN_SIM_PLACEHOLDER(14)
    QEN_SIM_PLACEHOLDER(15)
    HRESULT STDMETHODCALLTYPE GetDouble16(LONG selector, DOUBLE* result) override {
        return Answer(Enter(kGetDouble16, [&] { return Selector(selector); }), result, 0.0);
    }
};

// The fields are read from the shared state at each call, so a date set later shows through an
// object the caller already holds.
class DateObject final : public Object<IQenDate> {
public:
    explicit DateObject(Shared& shared) : Object(shared, Role::Date, IID_IQenDate) {}

    QEN_SIM_PLACEHOLDER(7)
    QEN_SIM_PLACEHOLDER(8)
    QEN_SIM_PLACEHOLDER(9)
    HRESULT STDMETHODCALLTYPE GetYear(LONG selector, LONG* result) override {
        return Answer(Enter(kGetYear, [&] { return Selector(selector); }), result, shared_.dateFields.year);
    }
    HRESULT STDMETHODCALLTYPE GetMonth(LONG selector, LONG* result) override {
        return Answer(Enter(kGetMonth, [&] { return Selector(selector); }), result, shared_.dateFields.month);
    }
    HRESULT STDMETHODCALLTYPE GetDay(LONG selector, LONG* result) override {
        return Answer(Enter(kGetDay, [&] { return Selector(selector); }), result, shared_.dateFields.day);
    }
    HRESULT STDMETHODCALLTYPE GetHour(LONG selector, LONG* result) override {
        return Answer(Enter(kGetHour, [&] { return Selector(selector); }), result, shared_.dateFields.hour);
    }
    HRESULT STDMETHODCALLTYPE GetMinute(LONG selector, LONG* result) override {
        return Answer(Enter(kGetMinute, [&] { return Selector(selector); }), result, shared_.dateFields.minute);
    }
};

class PlatformObject final : public Object<IQenPlatform> {
public:
    explicit PlatformObject(Shared& shared) : Object(shared, Role::Platform, IID_IQenPlatform) {}

    QEN_SIM_PLACEHOLDER(7)
    HRESULT STDMETHODCALLTYPE GetLong8(LONG* result) override { return Answer(Enter(kGetLong8), result, 1); }
};

#undef QEN_SIM_PLACEHOLDER

// Shared is the base, so it is constructed before the objects that register themselves in it and
// destroyed after them.
struct SimulatorState : Shared {
    ContextObject context{*this};
    ArrayObject array{*this};
    SeriesObject upTicks{*this, Role::UpTicks};
    SeriesObject downTicks{*this, Role::DownTicks};
    DateObject date{*this};
    PlatformObject platform{*this};

    ~SimulatorState() {
        // A VARIANT has no destructor, so strings or references held by the elements would leak if
        // the vector were simply dropped.
        for (VARIANT& element : elements) VariantClear(&element);
    }
};

}  // namespace detail

HostSimulator::HostSimulator() : state_(std::make_unique<detail::SimulatorState>()) {
    // Starts with one dimension of 95 elements, each a VT_R4 of 0.0f.
    ShapeArray(1, 95);
}

// Defined here because unique_ptr needs the complete SimulatorState to delete it.
HostSimulator::~HostSimulator() = default;

// Adds no reference: the pointer is valid as long as the simulator lives, and a caller that
// releases it must have added a reference first.
IQenContext* HostSimulator::Context() { return &state_->context; }

detail::Shared& HostSimulator::State() { return *state_; }

const detail::Shared& HostSimulator::State() const { return *state_; }

void HostSimulator::ShapeArray(LONG dimensions, LONG size) {
    state_->dimensions = dimensions;
    // A negative size counts as zero and empties the array.
    std::size_t count = size > 0 ? static_cast<std::size_t>(size) : 0;
    auto& elements = state_->elements;
    // Dropped elements are cleared before resize, which would discard them without releasing what
    // they own. Going from 95 to 10 clears 10 to 94 and keeps 0 to 9; going from 10 to 12 clears
    // none and fills 10 and 11 below.
    for (std::size_t i = count; i < elements.size(); ++i) VariantClear(&elements[i]);
    std::size_t kept = std::min(count, elements.size());
    elements.resize(count);
    for (std::size_t i = kept; i < count; ++i) {
        VariantInit(&elements[i]);
        V_VT(&elements[i]) = VT_R4;
        V_R4(&elements[i]) = 0.0f;
    }
    // Keeps current inside the new bounds, on which GetValue and SetValue rely.
    if (state_->current >= static_cast<LONG>(count)) state_->current = 0;
}

LONG HostSimulator::ArraySize() const { return static_cast<LONG>(state_->elements.size()); }

// Stores a copy, so the caller keeps ownership of value. False means a bad index or a failed copy.
// Unlike the array object's SetValue, it goes around Enter and is neither recorded nor made to
// fail.
bool HostSimulator::SetElement(LONG index, const VARIANT& value) {
    if (index < 0 || index >= ArraySize()) return false;
    // Some platforms' declarations take the source as writable; it is only read.
    return SUCCEEDED(VariantCopy(&state_->elements[static_cast<std::size_t>(index)], const_cast<VARIANT*>(&value)));
}

bool HostSimulator::SetElementFloat(LONG index, float value) {
    VARIANT element;
    VariantInit(&element);
    V_VT(&element) = VT_R4;
    V_R4(&element) = value;
    return SetElement(index, element);
}

// Points into the array itself, so a later ShapeArray can leave the pointer dangling. A bad index
// gives null.
const VARIANT* HostSimulator::Element(LONG index) const {
    if (index < 0 || index >= ArraySize()) return nullptr;
    return &state_->elements[static_cast<std::size_t>(index)];
}

std::optional<float> HostSimulator::ElementFloat(LONG index) const {
    const VARIANT* element = Element(index);
    // No conversion takes place: an element of type VT_R8 gives no value, even when a float could
    // hold its number.
    if (element == nullptr || V_VT(element) != VT_R4) return std::nullopt;
    return V_R4(element);
}

void HostSimulator::SetDate(const DateFields& fields) { state_->dateFields = fields; }

void HostSimulator::SetRecording(bool on) { state_->recording = on; }

}  // namespace hostsim
