#include "system/system.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>
#include <filesystem>
#include <vector>

namespace wyx {
namespace {

std::string AbsolutePath(const std::string& path) {
    std::error_code ignored;
    std::filesystem::path full = std::filesystem::absolute(path, ignored);
    return full.empty() ? path : full.string();
}

// Random characters for names nobody can guess.
std::string RandomSuffix() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::string suffix;
    for (int i = 0; i < 12; ++i) suffix += kLetters[device() % (sizeof kLetters - 1)];
    return suffix;
}

}  // namespace

std::string ErrorText(int error) { return std::strerror(error); }

unsigned ProcessorCount() {
    unsigned count = std::thread::hardware_concurrency();
    return count == 0 ? 1 : count;
}

std::string MakePrivateFolder(const std::string& prefix, std::string& error) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = prefix + RandomSuffix();
#ifdef _WIN32
        if (CreateDirectoryA(path.c_str(), nullptr)) return path;
        if (GetLastError() == ERROR_ALREADY_EXISTS) continue;
        error = "cannot make " + path + " (Windows error " + std::to_string(GetLastError()) + ")";
        return {};
#else
        if (mkdir(path.c_str(), 0700) == 0) return path;
        if (errno == EEXIST) continue;
        error = "cannot make a folder in " + std::filesystem::path(prefix).parent_path().string() +
                ": " + ErrorText(errno);
        return {};
#endif
    }
    error = "cannot make a folder of a new name beside " + prefix;
    return {};
}

#ifdef _WIN32

bool StandardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

std::string ExecutablePath() {
    std::vector<char> buffer(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) return std::string(buffer.data(), n);
        if (buffer.size() > 32768) return {};
        buffer.resize(buffer.size() * 2);
    }
}

LoadedLibrary::~LoadedLibrary() {
    if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
}

bool LoadedLibrary::Open(const std::string& path, std::string& error) {
    // A full path is loaded from exactly there, never searched for; its own dependencies are
    // looked for beside it first.
    std::string exact = AbsolutePath(path);
    HMODULE module = LoadLibraryExA(exact.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        error = "cannot load " + path + " (Windows error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    handle_ = module;
    return true;
}

void* LoadedLibrary::Symbol(const char* name) const {
    if (handle_ == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

#else

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) != 0; }

std::string ExecutablePath() {
    std::vector<char> buffer(4096);
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return {};
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

LoadedLibrary::~LoadedLibrary() {
    if (handle_ != nullptr) dlclose(handle_);
}

bool LoadedLibrary::Open(const std::string& path, std::string& error) {
    // dlopen searches the library path for a bare name; a full path keeps it to the named file.
    std::string exact = AbsolutePath(path);
    // RTLD_LOCAL keeps its symbols to itself, so the copy linked into this tool stays separate.
    void* handle = dlopen(exact.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        error = reason != nullptr ? reason : "cannot load " + path;
        return false;
    }
    handle_ = handle;
    return true;
}

void* LoadedLibrary::Symbol(const char* name) const {
    if (handle_ == nullptr) return nullptr;
    return dlsym(handle_, name);
}

#endif

}  // namespace wyx
