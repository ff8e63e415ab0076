// A build without the host simulator calls QEN_WY64 nowhere.
#include "engine.h"

namespace wyx {

std::unique_ptr<Caller> MakeContextCaller(EntryPoints::ContextEntry) { return nullptr; }

}  // namespace wyx
