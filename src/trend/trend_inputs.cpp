/*
 * Turns the raw float slots of a call's vector into typed inputs. Integer fields go through one
 * truncating conversion; date and time are then rescaled in wrapping arithmetic, and window and
 * sensitivity are held to limits taken at compile time from the parameter table. Nothing is kept
 * between calls, and a bad slot value raises no error here.
 */
#include "trend/trend_inputs.h"

#include "numeric/float_to_int.h"
#include "trend/indicator_parameters.h"
#include "trend/trend_vector.h"

namespace {

// A slot of 1240315 becomes 20240315.
constexpr std::uint32_t kDateBase = 19000000;  // the slot holds the date less 1900 years
// A slot of 930 becomes 93000, which is 09:30:00.
constexpr std::uint32_t kTimeScale = 100;      // the slot holds HHMM
constexpr const ParameterInfo& kWindow = ParameterAt(kSlotWindow);
constexpr const ParameterInfo& kSensitivity = ParameterAt(kSlotSensitivity);
constexpr auto kMinimumWindow = static_cast<std::int32_t>(kWindow.minimum);
constexpr auto kUnsetSensitivity = static_cast<float>(kSensitivity.unsetAtOrBelow);
constexpr auto kDefaultSensitivity = static_cast<float>(kSensitivity.unsetValue);
constexpr auto kMinimumSensitivity = static_cast<float>(kSensitivity.minimum);

std::int32_t IntegerSlot(const TrendVector& vector, int index) {
    return FloatToInt32(GetSlot(vector, index));
}

// Unsigned, so that the result wraps instead of overflowing; the date-time setter rejects
// whatever falls outside its range.
std::int32_t WrappingAdd(std::int32_t a, std::uint32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + b);
}
std::int32_t WrappingMultiply(std::int32_t a, std::uint32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * b);
}

// The unset test must come first, or a slot of 0 would be raised to the minimum instead of taking
// the default: 0 gives 50, 5 gives 20, 35 stays 35.
float DecodeSensitivity(float slot) {
    if (slot <= kUnsetSensitivity) return kDefaultSensitivity;
    if (slot < kMinimumSensitivity) return kMinimumSensitivity;
    return slot;
}

}  // namespace

TrendInputs DecodeTrendInputs(const TrendVector& vector) {
    TrendInputs in{};
    in.date = WrappingAdd(IntegerSlot(vector, kSlotDate), kDateBase);
    in.time = WrappingMultiply(IntegerSlot(vector, kSlotTime), kTimeScale);
    in.open = GetSlot(vector, kSlotOpen);
    in.high = GetSlot(vector, kSlotHigh);
    in.low = GetSlot(vector, kSlotLow);
    in.close = GetSlot(vector, kSlotClose);
    in.value5 = GetSlot(vector, kSlotValue5);
    in.barNumber = IntegerSlot(vector, kSlotBarNumber);
    in.interval = IntegerSlot(vector, kSlotInterval);
    in.barType = IntegerSlot(vector, kSlotBarType);
    in.window = IntegerSlot(vector, kSlotWindow);
    // Clamping after the conversion also catches the -2147483648 of an unconvertible slot; large
    // windows pass unchanged.
    if (in.window < kMinimumWindow) in.window = kMinimumWindow;
    in.smoothing = IntegerSlot(vector, kSlotSmoothing);
    // Truncation comes before the test, so 0.9 counts as 0 and leaves logging on.
    in.quiet = IntegerSlot(vector, kSlotQuiet) > 0;
    in.weightCurve = GetSlot(vector, kSlotWeightCurve);
    in.sensitivity = DecodeSensitivity(GetSlot(vector, kSlotSensitivity));
    in.upColour = IntegerSlot(vector, kSlotUpColour);
    in.neutralColour = IntegerSlot(vector, kSlotNeutralColour);
    in.downColour = IntegerSlot(vector, kSlotDownColour);
    in.closeWeight = GetSlot(vector, kSlotCloseWeight);
    return in;
}
