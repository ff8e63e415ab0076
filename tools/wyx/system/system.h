// The few operating-system services the replay tool needs beyond the standard library, kept in
// one place so that the Linux and the Windows build differ in one file only.
#pragma once

#include <string>

namespace wyx {

// True when standard error is a terminal (progress bars go only there).
bool StandardErrorIsTerminal();

// Full path of the running executable; empty when it cannot be had.
std::string ExecutablePath();

// The system's text for an error number (strerror).
std::string ErrorText(int error);

// Makes a new folder named prefix followed by random characters, readable and writable by this
// user alone. Returns its path, or empty with the reason in error.
std::string MakePrivateFolder(const std::string& prefix, std::string& error);

// The number of processors, at least 1.
unsigned ProcessorCount();

// A shared library opened from a path, closed again when the object goes.
class LoadedLibrary {
public:
    LoadedLibrary() = default;
    ~LoadedLibrary();
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    // Opens the library at path. Returns false with a readable reason in error when it cannot.
    bool Open(const std::string& path, std::string& error);
    // Address of an exported symbol, or null when the library has none of that name.
    void* Symbol(const char* name) const;

private:
    void* handle_ = nullptr;
};

}  // namespace wyx
