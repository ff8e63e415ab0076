// What the installer check asks of Windows itself, under wine:
//
//   package_probe version <file>            prints the file's version resource, one
//                                           "Field=value" line each (as the file's properties
//                                           show it); fails when it has none
//   package_probe hold <dll> <stop file>    loads the DLL as a host does, creates
//                                           "<stop file>.held", and keeps the DLL loaded until
//                                           the stop file exists
//
// Names are taken in full Unicode from the wide command line.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(size - 1));
    return out;
}

// The string fields of the first language block of the version resource, and the fixed file
// version as four numbers.
int PrintVersion(const wchar_t* file) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file, &ignored);
    if (size == 0) {
        std::fprintf(stderr, "package_probe: no version resource (error %lu)\n", GetLastError());
        return 1;
    }
    std::vector<unsigned char> block(size);
    if (!GetFileVersionInfoW(file, 0, size, block.data())) {
        std::fprintf(stderr, "package_probe: cannot read the version resource (error %lu)\n",
                     GetLastError());
        return 1;
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) &&
        fixed != nullptr) {
        std::printf("FixedFileVersion=%u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS),
                    LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
                    LOWORD(fixed->dwFileVersionLS));
    }
    struct Translation {
        WORD language;
        WORD codePage;
    }* translation = nullptr;
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                        reinterpret_cast<void**>(&translation), &length) ||
        length < sizeof *translation) {
        std::fprintf(stderr, "package_probe: the version resource has no translation\n");
        return 1;
    }
    const wchar_t* fields[] = {L"CompanyName",  L"FileDescription",  L"FileVersion",
                               L"InternalName", L"LegalCopyright",   L"OriginalFilename",
                               L"ProductName",  L"ProductVersion"};
    for (const wchar_t* field : fields) {
        wchar_t query[128];
        swprintf(query, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translation->language,
                 translation->codePage, field);
        wchar_t* value = nullptr;
        if (VerQueryValueW(block.data(), query, reinterpret_cast<void**>(&value), &length) &&
            value != nullptr) {
            std::printf("%s=%s\n", Utf8(field).c_str(), Utf8(value).c_str());
        }
    }
    return 0;
}

bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

int HoldLibrary(const wchar_t* dll, const std::wstring& stop) {
    HMODULE library = LoadLibraryW(dll);
    if (library == nullptr) {
        std::fprintf(stderr, "package_probe: cannot load %s (error %lu)\n", Utf8(dll).c_str(),
                     GetLastError());
        return 1;
    }
    const std::wstring held = stop + L".held";
    HANDLE marker = CreateFileW(held.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
    // Bounded: a check that never says stop must not leave the program behind for ever.
    for (int i = 0; i < 1200 && !Exists(stop); ++i) Sleep(100);
    FreeLibrary(library);
    return 0;
}

}  // namespace

int main() {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr) return 2;
    int status = 2;
    const std::wstring command = count > 1 ? arguments[1] : L"";
    if (command == L"version" && count == 3) {
        status = PrintVersion(arguments[2]);
    } else if (command == L"hold" && count == 4) {
        status = HoldLibrary(arguments[2], arguments[3]);
    } else {
        std::fprintf(stderr, "usage: package_probe version <file> | hold <dll> <stop file>\n");
    }
    LocalFree(arguments);
    return status;
}
