// QEN_Test1 and QEN_Test2: let a script author check that the platform loads the library and
// that text and numbers cross the boundary both ways. Both show a plain message box (no icon:
// nothing went wrong) and answer 0.
#include <cstring>

#include "entry/entries.h"
#include "platform/float_environment.h"
#include "platform/platform.h"
#include "text/txt.h"

namespace {

// The values QEN_Test2 writes back: the floats nearest to 20.01 and 21.18.
constexpr float kFirstEcho = 20.01f;
constexpr float kSecondEcho = 21.18f;

}  // namespace

// Running out of storage shows nothing; the entry still answers 0 and lets nothing escape into
// the host.
QEN_EXPORT int QEN_Test1(const char* text) {
    platform::FloatEnvironmentGuard environment;
    try {
        CTxt message;
        message.Format("Received: %s", text);
        platform::Ops().plainMessageBox(message.Str(), "From DLL!");
    } catch (...) {
    }
    return 0;
}

// values holds four consecutive floats: two read, two written. caption must have room for
// "New Text " and the whole message.
QEN_EXPORT int QEN_Test2(const char* text, float* values, char* caption) {
    platform::FloatEnvironmentGuard environment;
    values[2] = kFirstEcho;
    values[3] = kSecondEcho;
    try {
        CTxt message;
        message.Format("Received: %s Val1=%f/%f Out:%f/%f %s", text, static_cast<double>(values[0]),
                       static_cast<double>(values[1]), static_cast<double>(values[2]),
                       static_cast<double>(values[3]), caption);
        CTxt newCaption;
        newCaption.Format("New Text %s", message.Str());
        std::memcpy(caption, newCaption.Str(), static_cast<std::size_t>(newCaption.GetLength()) + 1);
        platform::Ops().plainMessageBox(message.Str(), caption);
    } catch (...) {
    }
    return 0;
}
