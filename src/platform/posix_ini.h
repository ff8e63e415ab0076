// A small INI file of our own, behind the POSIX profile functions and the registry store.
//
// The file is held as its exact bytes. Reads look at one line at a time; a change replaces or
// inserts the bytes of one line and keeps every other byte of the file as it was, line ends
// (LF or CR LF) included. Lines:
//   [name]        opens a section (blanks around the name ignored)
//   key = value   an entry of the section above it (blanks around key and value ignored)
//   ; or #        a comment; any other line is kept and ignored
// Section and key names are matched without regard to the letter case of A to Z. When a name
// occurs more than once, the first entry in the file wins: reads see it and writes change it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::posix {

class IniFile {
public:
    enum class Load { kRead, kMissing, kFailed };

    // What tells one version of a file from another: its identity, size and modification time.
    struct Stamp {
        unsigned long long device = 0;
        unsigned long long inode = 0;
        long long size = -1;
        long long modifiedSeconds = 0;
        long nanoseconds = 0;
        bool operator==(const Stamp&) const = default;
    };

    // Reads the file at path without ever waiting for it. kMissing (and an empty document) when
    // there is no such file, kFailed (and an empty document) when it exists but cannot be read,
    // is no regular file (a named pipe, a device, a folder) or holds more than maxBytes bytes.
    Load Read(const char* path, std::size_t maxBytes = SIZE_MAX);

    // The first entry named key under a section named section. Returns false when there is none;
    // otherwise value holds its text without the blanks around it (valid until the next change).
    bool Find(std::string_view section, std::string_view key, std::string_view* value) const;
    // True when a section of that name exists.
    bool HasSection(std::string_view section) const;

    // Sets the first entry named key under section to value, adding the entry (at the end of the
    // first such section) or the section (at the end of the file) when missing. Returns false,
    // changing nothing, when the names or the value cannot be held by a line: a line break
    // anywhere, an empty key, "=" in the key, "]" in the section, a key that starts with "[",
    // ";" or "#".
    bool Set(std::string_view section, std::string_view key, std::string_view value);
    // Appends one line of text (for a comment at the head of a new file). False on a line break.
    bool AppendLine(std::string_view line);

    // Writes the document to a new file beside path, commits it and renames it over path, so
    // that path holds either the old or the new bytes, never a part. A symbolic link is followed
    // to its target, which is replaced in its own folder (created when the link dangles); the
    // link stays. Keeps the mode of an existing file. Removes the temporary files that writers
    // of the same file left when they died. Returns false when any step fails; path is then
    // unchanged.
    bool Write(const char* path);

    // The version of the file that the last Read read or the last Write wrote (size -1: none).
    const Stamp& stamp() const { return stamp_; }
    // Whether Set or AppendLine changed the text since it was read.
    bool changed() const { return changed_; }

private:
    std::string text_;
    bool changed_ = false;
    Stamp stamp_;
};

}  // namespace platform::posix
