#include "series/bar_type.h"

#include "text/txt.h"

int FormatBarType(int type, int interval, CTxt& text) {
    text.Free();
    // Intervals take at least four digits, zero-padded; daily and longer types have none.
    switch (type) {
        case 0: text.Format("Tick%04d", interval); break;
        case 1: text.Format("Intra%04d", interval); break;
        case 2: text.Assign("Daily"); break;
        case 3: text.Assign("Weekly"); break;
        case 4: text.Assign("Monthly"); break;
        case 5: text.Format("PF%04d", interval); break;
        case 9: text.Format("KASE%04d", interval); break;
        case 10: text.Format("LinBrk%04d", interval); break;
        case 11: text.Format("Mom%04d", interval); break;
        case 12: text.Format("Range%04d", interval); break;
        default: break;
    }
    if (!text.IsEmpty()) return text.GetLength();
    text.Format("Invalid BarType %d (Int %d)", type, interval);
    return -1;
}
