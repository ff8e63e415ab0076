// The folders along a path, made one by one through the platform seam: the home folder of the
// settings and logs, the log writer's day folder and the data folder are all made here.
#pragma once

// Creates every folder along path, from the first one below the root (a path that begins with a
// separator has no folder before it to make); with keepLast 0 the whole path too, otherwise its
// last part is a file name. The folders are asked for with slashes, whichever separators path
// has; the path is read character by character in the system's code page. 0 on success, -1
// when the last folder tried was not created (and is not there), or when path is null or
// longer than 1000 characters (then nothing is tried).
int MakePath(const char* path, int keepLast);
