// The Windows profile read's rules over a parsed settings file (platform/profile_lookup.h),
// tested on both platforms; under wine, windows_profile_test.cpp holds them against the system.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/profile_lookup.h"

namespace {

// One row of the table: file is the whole text to parse, size the room for the answer with its
// terminator, and expected the text that must come back. def may be null, which must read as an
// empty default.
struct LookupCase {
    const char* what;
    std::string file;
    const char* section;
    const char* key;
    const char* def;
    int size;
    std::string expected;
};

// Runs a lookup in its two steps: Find looks for the entry, then PlaceProfileAnswer puts the
// value, or the default when nothing was found, into the buffer. The result is the buffer's text
// up to its first zero byte.
std::string Answer(const platform::ProfileDocument& document, const LookupCase& c) {
    std::string_view value;
    const bool found = document.Find(c.section, c.key, &value);
    // With the '#' fill the terminator has to come from the call itself; a zero-filled buffer
    // would hide a missing one.
    std::vector<char> out(static_cast<std::size_t>(c.size) + 1, '#');
    const int n = platform::PlaceProfileAnswer(found, value, c.def, out.data(), c.size);
    // The returned count leaves out the terminator, so "20" counts as 2.
    EXPECT_EQ(n, static_cast<int>(std::string(out.data()).size())) << c.what;
    return out.data();
}

TEST(ProfileLookup, AnswersAsTheSystemsProfileRead) {
    // Some rows differ from the POSIX read: here a ';' line is an entry, a key line without '='
    // settles the search with the default, and a second [A] is not searched. In a room of 4,
    // abcdef gives abc, the quoted "abc" gives just ab, and the quoted "abcdef" gives abc again.
    const std::vector<LookupCase> cases = {
        {"plain entry", "[BarMgr]\r\nPivotLeft=20\r\n", "BarMgr", "PivotLeft", "d", 100, "20"},
        {"names case-blind", "[barmgr]\npivotLEFT=5\n", "BARMGR", "PivotLeft", "d", 100, "5"},
        {"blanks around names and value", " [ BarMgr ] \n \t PivotLeft \t=  12 \t\n", " BarMgr ", "PivotLeft ", "d",
         100, "12"},
        {"lone CR ends a line", "[A]\rk=1\rj=2", "A", "j", "d", 100, "2"},
        {"no final line end", "[A]\nk=v", "A", "k", "d", 100, "v"},
        {"missing key", "[A]\nk=1\n", "A", "x", "dflt", 100, "dflt"},
        {"missing section", "[A]\nk=1\n", "B", "k", "dflt", 100, "dflt"},
        {"empty value", "[A]\nk=\n", "A", "k", "dflt", 100, ""},
        {"entry without '=' answers the default", "[A]\nk\nk=1\n", "A", "k", "dflt", 100, "dflt"},
        {"duplicate keys: first wins", "[A]\nk=1\nk=2\n", "A", "k", "d", 100, "1"},
        {"duplicate sections: only the first is searched", "[A]\nk=1\n[A]\nj=3\n", "A", "j", "dflt", 100, "dflt"},
        {"equals sign inside the value", "[A]\nk=a=b\n", "A", "k", "d", 100, "a=b"},
        {"header up to the last ']'", "[A]x]\nk=1\n", "A]x", "k", "d", 100, "1"},
        {"'[' without ']' is an entry", "[A]\n[k=1\n", "A", "[k", "d", 100, "1"},
        {"';' starts no comment", "[A]\n;k=1\n", "A", ";k", "d", 100, "1"},
        {"a ';' line hides nothing", "[A]\n;k=1\nk=2\n", "A", "k", "d", 100, "2"},
        {"entries above any header", "k=1\n[A]\nj=2\n", "A", "k", "dflt", 100, "dflt"},
        {"double quotes dropped", "[A]\nk=\"a b\"\n", "A", "k", "d", 100, "a b"},
        {"single quotes dropped", "[A]\nk='x'\n", "A", "k", "d", 100, "x"},
        {"unpaired quote kept", "[A]\nk=\"ab\n", "A", "k", "d", 100, "\"ab"},
        {"lone quote kept", "[A]\nk=\"\n", "A", "k", "d", 100, "\""},
        {"value cut to the room", "[A]\nk=abcdef\n", "A", "k", "d", 4, "abc"},
        {"quoted value one short of the room", "[A]\nk=\"abc\"\n", "A", "k", "d", 4, "ab"},
        {"quoted value beyond the room", "[A]\nk=\"abcdef\"\n", "A", "k", "d", 4, "abc"},
        {"default loses trailing spaces", "[A]\n", "A", "k", "x  ", 100, "x"},
        {"default of spaces keeps one", "[A]\n", "A", "k", "   ", 100, " "},
        {"quoted default", "[A]\n", "A", "k", "'q'", 100, "q"},
        {"null default", "[A]\n", "A", "k", nullptr, 100, ""},
    };
    for (const LookupCase& c : cases) {
        platform::ProfileDocument document;
        // A refused text ends the whole test here, so the rows after it do not run.
        ASSERT_TRUE(document.Assign(c.file)) << c.what;
        EXPECT_EQ(Answer(document, c), c.expected) << c.what;
    }
}

TEST(ProfileLookup, LeavesTextBeyondItsRulesToTheSystem) {
    // These are refused for a byte-order mark, UTF-16 text, a byte above 0x7F, a 0x1A and a
    // vertical tab. The second string needs its explicit length of 8, or it would end at its first
    // zero byte.
    for (const std::string& file : {std::string("\xEF\xBB\xBF[A]\nk=1\n"), std::string("\xFF\xFE[\0A\0]\0", 8),
                                    std::string("[A]\nk=caf\xE9\n"), std::string("[A]\nk=1\x1A"),
                                    std::string("[A]\nk=a\vb\n")}) {
        platform::ProfileDocument document;
        EXPECT_FALSE(document.Assign(file)) << file;
        std::string_view value;
        // A refused document answers no lookup, although the first text does hold k=1 under [A].
        EXPECT_FALSE(document.Find("A", "k", &value));
    }
    struct ReadCase {
        const char* section;
        const char* key;
        const char* def;
        int size;
        bool covered;
    };
    // A room of 2 is covered even with a null default, a room of 1 is not. Null or blank names and
    // bytes above 0x7F fall outside too.
    const ReadCase reads[] = {
        {"BarMgr", "PivotLeft", "20", 100, true},  {"BarMgr", "PivotLeft", nullptr, 2, true},
        {nullptr, "PivotLeft", "", 100, false},    {"BarMgr", nullptr, "", 100, false},
        {"  ", "PivotLeft", "", 100, false},       {"BarMgr", " \t", "", 100, false},
        {"BarMgr", "PivotLeft", "", 1, false},     {"Bar\xE9", "PivotLeft", "", 100, false},
        {"BarMgr", "PivotLeft", "\xE9", 100, false},
    };
    for (const ReadCase& r : reads) {
        EXPECT_EQ(platform::CoveredRead(r.section, r.key, r.def, r.size), r.covered)
            << (r.section ? r.section : "(null)") << "/" << (r.key ? r.key : "(null)") << " size " << r.size;
    }
}

}  // namespace
