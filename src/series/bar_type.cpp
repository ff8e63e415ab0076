/*
 * Looks a bar type code up in the shared table and prints its name.
 */
#include "series/bar_type.h"

#include "series/bar_types.h"
#include "text/txt.h"

int FormatBarType(int type, int interval, CTxt& text) {
    text.Free();
    if (const BarTypeInfo* info = FindBarType(type)) {
        if (info->hasInterval) {
            text.Format(info->keyName, interval);
        } else {
            text.Assign(info->keyName);
        }
    }
    // Still empty from Free when no row matched, as for type 7.
    if (!text.IsEmpty()) return text.GetLength();
    text.Format("Invalid BarType %d (Int %d)", type, interval);
    return -1;
}
