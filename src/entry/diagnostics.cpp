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
// the host. A null text is shown as an empty one, as the trend entries take a null symbol.
QEN_EXPORT int QEN_Test1(const char* text) {
    platform::FloatEnvironmentGuard environment;
    try {
        CTxt message;
        message.Format("Received: %s", text != nullptr ? text : "");
        platform::Ops().plainMessageBox(message.Str(), "From DLL!");
    } catch (...) {
    }
    return 0;
}

// values holds four consecutive floats: two read, two written. caption must have room for
// "New Text " and the whole message. A null argument is never touched: a null text or caption
// is shown as an empty text, null values as zeros, and the box still shows the new caption.
QEN_EXPORT int QEN_Test2(const char* text, float* values, char* caption) {
    platform::FloatEnvironmentGuard environment;
    float record[4] = {0.0f, 0.0f, kFirstEcho, kSecondEcho};
    if (values != nullptr) {
        values[2] = kFirstEcho;
        values[3] = kSecondEcho;
        record[0] = values[0];
        record[1] = values[1];
    }
    try {
        CTxt message;
        message.Format("Received: %s Val1=%f/%f Out:%f/%f %s", text != nullptr ? text : "",
                       static_cast<double>(record[0]), static_cast<double>(record[1]),
                       static_cast<double>(record[2]), static_cast<double>(record[3]),
                       caption != nullptr ? caption : "");
        CTxt newCaption;
        newCaption.Format("New Text %s", message.Str());
        if (caption != nullptr) {
            std::memcpy(caption, newCaption.Str(), static_cast<std::size_t>(newCaption.GetLength()) + 1);
        }
        platform::Ops().plainMessageBox(message.Str(), newCaption.Str());
    } catch (...) {
    }
    return 0;
}
