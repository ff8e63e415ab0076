// CTxt: the library's owning 8-bit text buffer, and CompareText.
//
// Storage comes from the seam's task allocator and holds the text, a zero byte and at least one
// spare byte. When storage cannot be obtained an operation throws std::bad_alloc and leaves the
// buffer as it was.
#pragma once

#include <cstdarg>

#include "platform/compiler.h"

class CTxt {
public:
    char* characters = nullptr;  // null while the buffer holds no storage
    int length = 0;              // characters before the terminating zero
    int capacity = 0;            // bytes of storage held; 0 without storage

    CTxt() = default;
    // As default construction, then Assign(text) when text is not null.
    explicit CTxt(const char* text);
    ~CTxt();
    // A buffer owns its storage alone: it is never copied.
    CTxt(const CTxt&) = delete;
    CTxt& operator=(const CTxt&) = delete;

    // Returns the storage; afterwards no storage, length 0, capacity 0.
    void Free();
    // True when length is 0 or less.
    bool IsEmpty() const;
    int GetLength() const;
    // Null: as Free. Otherwise a copy of text, which may point into this buffer; storage is
    // reused when it fits, else exactly length + 2 bytes are taken.
    void Assign(const char* text);
    CTxt& operator=(const char* text);
    // Appends a copy of text (not null; may point into this buffer). Storage that does not fit
    // is replaced by exactly the new length + 2 bytes.
    void Append(const char* text);
    // Replaces the content by the printf-style formatted text, cut to kMaxFormattedLength
    // characters and at the first zero byte. Arguments may point into this buffer. A format
    // that cannot be formatted (null, or an encoding error) gives the empty text. True when
    // the buffer holds the whole formatted text: nothing was cut and the format could be used.
    bool Format(const char* format, ...) QEN_PRINTF(2, 3);
    bool FormatV(const char* format, va_list args);
    // The reference form of Format: the same text and answer, always built in a fresh heap
    // scratch of kMaxFormattedLength + 1 bytes instead of on the stack when it is short.
    bool FormatInHeapScratch(const char* format, ...) QEN_PRINTF(2, 3);
    // The byte at position (0 to length; length gives the terminating zero). Zero for a
    // position outside that range or a buffer without storage.
    char GetAt(int position) const;
    // The characters, never null: a buffer without storage first becomes the empty text.
    // Valid until the next operation that changes the buffer.
    const char* Str();
    // Reads this text as a file path and puts the part chosen by selector (0 drive, 1 directory,
    // 2 file name, 3 extension without its dot, 4 drive and directory, 5 file name and
    // extension, 6 all but the extension, 7 all four) into out, which may be this buffer.
    // Returns out's length. out is left without storage for an empty text, an unknown selector
    // and a missing extension under selector 3.
    int SplitPath(int selector, CTxt& out) const;
};

// True for the two characters that end a folder in a path, slash and backslash.
inline bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

// Replaces every from in text by to, in place; takes no storage.
void ReplaceEvery(CTxt& text, char from, char to);

// Paths in the system's 8-bit code page, read character by character: in a code page of
// double-byte characters (932, 936, 949, 950) the second byte of a character may be a
// backslash or a capital letter, and is neither.
//
// Bytes of the character that begins at text: 2 for a lead byte followed by another byte, else 1.
int CharacterBytes(const char* text);
// True when a character begins at position of text (position within the text or at its end).
bool BeginsCharacter(const char* text, int position);
// True when the text of length bytes ends with a slash or backslash of its own.
bool EndsWithSeparator(const char* text, int length);
// Every backslash that is a character of its own becomes a slash, in place.
void BackslashesToSlashes(CTxt& text);
// The letters A to Z that are characters of their own become a to z, in place.
void LowerAsciiLetters(CTxt& text);

// Whole-text comparison ignoring letter case (each byte as std::toupper gives it, read once in
// the locale in effect at the library's first comparison; the library sets no locale, so
// unless its process chose another that is the C locale: a to z as A to Z, nothing else):
// 0 equal, 1 differ at a common position, 2 one is a proper beginning of the other,
// 3 one of them is null.
int CompareText(const char* a, const char* b);

// The 256 bytes as CompareText compares them, indexed by the byte as unsigned char: two texts
// compare equal exactly when they have the same length and the same entries at each position.
// Lets an index hash texts as CompareText tells them apart.
const int* CompareTextFolds();

// Longest text CTxt::Format produces.
constexpr int kMaxFormattedLength = 100000;
