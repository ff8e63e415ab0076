// The data folder of the series managers, from the machine-wide value "DRIVE" under
// "Software\QEN\HOLKMgr": "<drive>:/HOLKMgr/_DATA_" where paths begin with a drive letter,
// "<folder>/HOLKMgr/_DATA_" where "DRIVE" names a folder from the root.
#pragma once

class CTxt;

// Fills out with the data folder's path and creates the folder with every folder above it.
// "DRIVE" is created from the drive of the program's folder when missing. With drive letters
// its first character is the drive; otherwise it must be a path from the root. An empty value,
// a value that is no path from the root where paths have no drive, or a store that cannot be
// opened gives an empty path and creates nothing; so does a missing "DRIVE" that this process
// may not store (logged). Returns the path's length.
int GetDataFolder(CTxt& out);

// Reads the string value valueName under "Software\QEN\<keyName>" into out, creating key and
// value (from defaultText, or empty when null) when missing. Where the key may not be opened
// for writing (access denied), it is opened for reading only and a stored value is read.
// Returns 0 when read or created, -1 when the key can be neither created nor opened (out
// empty), -2 when storing the missing value failed (out holds the default),
// kRegValueNotStorable when the key may only be read and holds no such value (out empty).
int ReadRegString(const char* valueName, CTxt& out, const char* defaultText, const char* keyName);

constexpr int kRegValueNotStorable = -3;

// Room for a value's data; larger values count as missing.
constexpr int kRegValueCapacity = 10000;
