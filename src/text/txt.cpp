#include "text/txt.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/platform.h"

namespace {

// Bytes of the scratch area that Format builds its text in: the longest text and its zero.
constexpr std::size_t kFormatScratchBytes = kMaxFormattedLength + 1;

// A formatted text shorter than this is built on the stack; a longer one in the heap scratch.
constexpr std::size_t kFormatStackBytes = 512;

// Longest drive and longest other part that SplitPath accepts.
constexpr int kMaxDriveLength = 2;
constexpr int kMaxPartLength = 255;

// Storage of exactly need bytes from the task allocator; throws std::bad_alloc without it.
char* TakeStorage(long long need) {
    if (need > INT_MAX) throw std::bad_alloc();
    void* block = platform::Ops().taskAlloc(static_cast<std::size_t>(need));
    if (block == nullptr) throw std::bad_alloc();
    return static_cast<char*>(block);
}

// The heap scratch of one Format call, returned on every way out.
class FormatScratch {
public:
    FormatScratch() : bytes_(static_cast<char*>(platform::Ops().heapAlloc(kFormatScratchBytes))) {
        if (bytes_ == nullptr) throw std::bad_alloc();
    }
    ~FormatScratch() { platform::Ops().heapFree(bytes_); }
    FormatScratch(const FormatScratch&) = delete;
    FormatScratch& operator=(const FormatScratch&) = delete;
    char* get() const { return bytes_; }

private:
    char* bytes_;
};

// Moves the storage of from into to, which gives up its own; from is left without storage.
void TakeOver(CTxt& to, CTxt& from) {
    to.Free();
    to.characters = from.characters;
    to.length = from.length;
    to.capacity = from.capacity;
    from.characters = nullptr;
    from.length = 0;
    from.capacity = 0;
}

// Copies n bytes of text into part and ends it with a zero byte.
void CopyPart(char* part, const char* text, int n) {
    if (n > 0) std::memcpy(part, text, static_cast<std::size_t>(n));
    part[n] = '\0';
}

}  // namespace

CTxt::CTxt(const char* text) {
    if (text != nullptr) Assign(text);
}

CTxt::~CTxt() { Free(); }

void CTxt::Free() {
    if (characters != nullptr) platform::Ops().taskFree(characters);
    characters = nullptr;
    length = 0;
    capacity = 0;
}

bool CTxt::IsEmpty() const { return length <= 0; }

int CTxt::GetLength() const { return length; }

void CTxt::Assign(const char* text) {
    if (text == nullptr) {
        Free();
        return;
    }
    const std::size_t n = std::strlen(text);
    const long long need = static_cast<long long>(n) + 2;
    if (characters == nullptr || capacity < need) {
        // New storage is taken before the old is given up, so a failure changes nothing.
        char* storage = TakeStorage(need);
        std::memcpy(storage, text, n + 1);
        Free();
        characters = storage;
        capacity = static_cast<int>(need);
    } else {
        // The text may be a part of this buffer's own.
        std::memmove(characters, text, n + 1);
    }
    length = static_cast<int>(n);
}

CTxt& CTxt::operator=(const char* text) {
    Assign(text);
    return *this;
}

void CTxt::Append(const char* text) {
    const std::size_t n = std::strlen(text);
    const long long need = static_cast<long long>(length) + static_cast<long long>(n) + 2;
    if (capacity < need) {
        // The old storage is released only after the copy: text may point into it.
        char* storage = TakeStorage(need);
        if (length > 0) std::memcpy(storage, characters, static_cast<std::size_t>(length));
        std::memcpy(storage + length, text, n);
        storage[length + static_cast<long long>(n)] = '\0';
        const int newLength = static_cast<int>(length + static_cast<long long>(n));
        Free();
        characters = storage;
        capacity = static_cast<int>(need);
        length = newLength;
        return;
    }
    std::memmove(characters + length, text, n);
    length += static_cast<int>(n);
    characters[length] = '\0';
}

bool CTxt::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    bool whole = false;
    try {
        whole = FormatV(format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    return whole;
}

namespace {

// True when written, vsnprintf's answer, says the whole text went into the buffer and the
// buffer holds all of it (no zero byte formatted inside it).
bool FormattedWhole(int written, std::size_t bufferBytes, const CTxt& txt) {
    return written >= 0 && static_cast<std::size_t>(written) < bufferBytes && txt.length == written;
}

// Formats into the heap scratch, cut to its size; a negative result leaves nothing usable.
bool FormatInScratch(CTxt& txt, const char* format, va_list args) {
    FormatScratch scratch;
    char* text = scratch.get();
    text[0] = '\0';
    int written = -1;
    if (format != nullptr) written = std::vsnprintf(text, kFormatScratchBytes, format, args);
    if (written < 0) text[0] = '\0';
    txt.Assign(text);
    return FormattedWhole(written, kFormatScratchBytes, txt);
}

}  // namespace

bool CTxt::FormatInHeapScratch(const char* format, ...) {
    va_list args;
    va_start(args, format);
    bool whole = false;
    try {
        whole = FormatInScratch(*this, format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    return whole;
}

void ReplaceEvery(CTxt& text, char from, char to) {
    for (int i = 0; i < text.length; ++i) {
        if (text.characters[i] == from) text.characters[i] = to;
    }
}

int CharacterBytes(const char* text) {
    return platform::Ops().isLeadByte(static_cast<unsigned char>(text[0])) && text[1] != '\0' ? 2 : 1;
}

bool BeginsCharacter(const char* text, int position) {
    int i = 0;
    while (i < position && text[i] != '\0') i += CharacterBytes(text + i);
    return i == position;
}

bool EndsWithSeparator(const char* text, int length) {
    return length > 0 && IsPathSeparator(text[length - 1]) && BeginsCharacter(text, length - 1);
}

void BackslashesToSlashes(CTxt& text) {
    for (int i = 0; i < text.length; i += CharacterBytes(text.characters + i)) {
        if (text.characters[i] == '\\') text.characters[i] = '/';
    }
}

void LowerAsciiLetters(CTxt& text) {
    for (int i = 0; i < text.length; i += CharacterBytes(text.characters + i)) {
        char& c = text.characters[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
}

bool CTxt::FormatV(const char* format, va_list args) {
    if (format == nullptr) return FormatInScratch(*this, format, args);
    // Most texts are short: try the stack first, and format again in the scratch only when
    // the whole text did not fit. An encoding error fails alike in either area.
    va_list again;
    va_copy(again, args);
    char text[kFormatStackBytes];
    const int written = std::vsnprintf(text, sizeof text, format, args);
    if (written >= 0 && static_cast<std::size_t>(written) >= sizeof text) {
        bool whole = false;
        try {
            whole = FormatInScratch(*this, format, again);
        } catch (...) {
            va_end(again);
            throw;
        }
        va_end(again);
        return whole;
    }
    va_end(again);
    Assign(written < 0 ? "" : text);
    return FormattedWhole(written, sizeof text, *this);
}

char CTxt::GetAt(int position) const {
    if (characters == nullptr || position < 0 || position > length) return '\0';
    return characters[position];
}

const char* CTxt::Str() {
    if (characters == nullptr) Assign("");
    return characters;
}

int CTxt::SplitPath(int selector, CTxt& out) const {
    if (IsEmpty()) {
        out.Free();
        return 0;
    }
    const char* text = characters;
    const int driveLength = (length >= 2 && text[1] == ':') ? 2 : 0;
    int directoryEnd = driveLength;  // one past the last separator
    for (int i = driveLength; i < length; i += CharacterBytes(text + i)) {
        if (IsPathSeparator(text[i])) directoryEnd = i + 1;
    }
    int extensionStart = length;  // the last dot behind the directory
    for (int i = length - 1; i >= directoryEnd; --i) {
        if (text[i] == '.') {
            extensionStart = i;
            break;
        }
    }

    // Parts are copied out first, so that out may be this very buffer.
    char drive[kMaxDriveLength + 1] = "";
    char directory[kMaxPartLength + 1] = "";
    char name[kMaxPartLength + 1] = "";
    char extension[kMaxPartLength + 1] = "";
    const int directoryLength = directoryEnd - driveLength;
    const int nameLength = extensionStart - directoryEnd;
    const int extensionLength = length - extensionStart;
    if (directoryLength <= kMaxPartLength && nameLength <= kMaxPartLength &&
        extensionLength <= kMaxPartLength) {
        CopyPart(drive, text, driveLength);
        CopyPart(directory, text + driveLength, directoryLength);
        CopyPart(name, text + directoryEnd, nameLength);
        CopyPart(extension, text + extensionStart, extensionLength);
    }

    CTxt result;
    switch (selector) {
        case 0: result.Assign(drive); break;
        case 1: result.Assign(directory); break;
        case 2: result.Assign(name); break;
        case 3:
            if (extension[0] != '\0') result.Assign(extension + 1);
            break;
        case 4: result.Format("%s%s", drive, directory); break;
        case 5: result.Format("%s%s", name, extension); break;
        case 6: result.Format("%s%s%s", drive, directory, name); break;
        case 7: result.Format("%s%s%s%s", drive, directory, name, extension); break;
        default: break;
    }
    TakeOver(out, result);
    return out.GetLength();
}

namespace {

// Every byte's std::toupper, read once: a comparison then costs no library call per character.
struct UpperCaseTable {
    int upper[UCHAR_MAX + 1];
    UpperCaseTable() {
        for (int c = 0; c <= UCHAR_MAX; ++c) upper[c] = std::toupper(c);
    }
};

}  // namespace

const int* CompareTextFolds() {
    static const UpperCaseTable table;
    return table.upper;
}

int CompareText(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return 3;
    const int* upper = CompareTextFolds();
    for (;; ++a, ++b) {
        const auto byteA = static_cast<unsigned char>(*a);
        const auto byteB = static_cast<unsigned char>(*b);
        if (byteA == 0 || byteB == 0) return (byteA == 0 && byteB == 0) ? 0 : 2;
        // Equal bytes have equal upper cases; only differing ones need the table.
        if (byteA != byteB && upper[byteA] != upper[byteB]) return 1;
    }
}
