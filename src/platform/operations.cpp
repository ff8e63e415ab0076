// The table of operations in force, filled with the platform's defaults at load.
#include "platform/defaults.h"

namespace platform {
namespace {

const Operations kDefaults = MakeDefaultOperations();
Operations gOperations = kDefaults;

}  // namespace

Operations& Ops() { return gOperations; }
const Operations& DefaultOps() { return kDefaults; }
void RestoreDefaults() { gOperations = kDefaults; }

}  // namespace platform
