// Names of the host's bar types.
#pragma once

class CTxt;

// Writes the name of bar type and interval into text ("Tick%04d", "Intra%04d", "Daily", ...).
// Returns its length, or -1 when the type has no name; text then holds
// "Invalid BarType %d (Int %d)".
int FormatBarType(int type, int interval, CTxt& text);
