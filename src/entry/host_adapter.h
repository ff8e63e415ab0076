// The one thing QEN_WY64 keeps across calls: the automation string "arrVal" that names the
// script's array, made at the first call that needs it.
#pragma once

// Gives the kept string back; the next call makes it again. The library does so when it is
// unloaded; a program that counts the blocks of the seam's task allocator (the tests, the
// fuzz targets) does so where it empties the registry.
void ReleaseValueArrayName();
