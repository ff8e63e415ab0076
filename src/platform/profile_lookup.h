// A settings file's text looked up by the rules of the Windows profile read
// (GetPrivateProfileStringA), so that the Windows side can parse a file once per version and
// answer every read from that parse with what the system would have answered. Plain code, no
// system header: it builds on both platforms, and its rules are tested on both.
//
// The rules, where they differ from those of the POSIX side's own file (posix_ini.h):
//   - a line ends at any run of CR and LF, a lone CR included;
//   - blanks are tab and space, around lines, names and values;
//   - "[name]" opens a section up to the line's last "]"; a line of "[" without "]" is an entry;
//   - a line without "=" is an entry without a value: found, it answers with the default;
//   - ";" and "#" start no comment: such lines are entries whose names begin with them;
//   - of several sections of one name only the first is searched (the POSIX side searches all);
//   - a value (and a default) enclosed in a pair of ' or " is answered without them;
//   - trailing spaces of the default are dropped.
// Only text these rules are known to cover is taken: bytes from space to "~", tab, CR and LF.
// Anything else (a byte-order mark, UTF-16, characters of a code page, other control
// characters) is left to the system, which converts encodings on its own terms.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Section and key names compare as the profile functions compare them: ASCII letters without
// regard to case, every other byte as it stands.
bool SameProfileName(std::string_view a, std::string_view b);

class ProfileDocument {
public:
    // Takes the file's bytes. False (and an empty document) when they hold a byte the rules
    // above do not cover.
    bool Assign(std::string bytes);

    // The value of key in the first section named section (names compared without regard to
    // the letter case of A to Z, blanks around them ignored). False when the section, the key or
    // its value is missing.
    bool Find(std::string_view section, std::string_view key, std::string_view* value) const;

private:
    struct Entry {
        std::string_view name;
        std::string_view value;
        bool hasValue;
    };
    struct Section {
        std::string_view name;
        std::vector<Entry> entries;
    };

    void ParseLine(std::string_view line);

    std::string text_;
    std::vector<Section> sections_;  // the first one holds the entries above any header
};

// Whether the profile read of these names and default can be answered from a ProfileDocument:
// names that are not blank and text of the covered bytes only, a room of two bytes or more.
bool CoveredRead(const char* section, const char* key, const char* def, int size);

// The answer of a profile read: value (or, when found is false, def) into out of size bytes
// (at least 2), as the system places it. Returns the characters placed.
int PlaceProfileAnswer(bool found, std::string_view value, const char* def, char* out, int size);

}  // namespace platform
