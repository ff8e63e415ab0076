// The entries of the library copy linked into the tool.
#include "calls/callers.h"
#include "entry/entries.h"

namespace wyx {

EntryPoints LinkedEntryPoints() {
    EntryPoints entries;
    entries.record = &QEN_WY;
    entries.context = &QEN_WY64;
    return entries;
}

}  // namespace wyx
