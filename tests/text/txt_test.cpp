/*
 * Pins down the text buffer CTxt and the comparison CompareText. Much of it is about storage: when
 * a buffer keeps its block, how large a new one is, and that a refused allocation leaves the old
 * text in place. Other tests pass a buffer its own text as input, which only works if the source
 * is still readable while the result is made. Formatting is checked through both the usual path
 * and the heap scratch path, and path splitting and comparison run from tables of cases.
 */
#include "text/txt.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "support/test_support.h"

using seam_kit::FaultyHeap;

namespace {

// Checks the buffer's fields against the text it should hold.
void ExpectHolds(const CTxt& t, const std::string& text) {
    // A null pointer must stop the helper here, since the next line builds a string from it. The
    // assertion leaves only this helper, and the calling test goes on.
    ASSERT_NE(t.characters, nullptr);
    EXPECT_EQ(std::string(t.characters), text);
    EXPECT_EQ(t.length, static_cast<int>(text.size()));
    // Storage always has room for two characters more than the text, the terminator being one of
    // them.
    EXPECT_GE(t.capacity, t.length + 2);
}

TEST(TxtTest, DefaultBufferReadsEmptyAndGainsStorageOnStr) {
    CTxt t;
    EXPECT_TRUE(t.IsEmpty());
    EXPECT_EQ(t.GetLength(), 0);
    // Has to be checked before Str is called, because Str is what gives the buffer its storage.
    EXPECT_EQ(t.characters, nullptr);
    EXPECT_EQ(t.GetAt(0), '\0');
    EXPECT_STREQ(t.Str(), "");
    EXPECT_EQ(t.capacity, 2);
    EXPECT_EQ(t.length, 0);
    EXPECT_EQ(t.GetAt(0), '\0');
}

TEST(TxtTest, AssignReusesStorageThatFitsAndTakesExactStorageOtherwise) {
    CTxt t("hello world");
    // 11 characters and 2 spare make 13.
    EXPECT_EQ(t.capacity, 13);
    char* storage = t.characters;
    t.Assign("hi");
    ExpectHolds(t, "hi");
    // The same pointer and the old capacity show that the shorter text went into the block already
    // there.
    EXPECT_EQ(t.characters, storage);
    EXPECT_EQ(t.capacity, 13);
    t = "a text longer than before";
    ExpectHolds(t, "a text longer than before");
    EXPECT_EQ(t.capacity, 27);
    // Null is not an empty text: it gives the storage back and leaves the buffer as a default one.
    t.Assign(nullptr);
    EXPECT_EQ(t.characters, nullptr);
    EXPECT_EQ(t.capacity, 0);
    EXPECT_EQ(t.length, 0);
}

TEST(TxtTest, AssignOfItsOwnTextOrATailOfIt) {
    CTxt t("path/name");
    t.Assign(t.characters);
    ExpectHolds(t, "path/name");
    // Source and target overlap here: "name" moves 5 places down within the same block.
    t.Assign(t.characters + 5);
    ExpectHolds(t, "name");
}

TEST(TxtTest, AppendGrowsExactlyAndMayAppendItsOwnText) {
    CTxt t("x");
    EXPECT_EQ(t.capacity, 3);
    t.Append("abc");
    ExpectHolds(t, "xabc");
    // Growth leaves no reserve: 4 characters take 6, and the 8 after the next append take 10.
    EXPECT_EQ(t.capacity, 6);
    // The source lies in the block that this append outgrows, so it must be copied before that
    // block goes.
    t.Append(t.characters);
    ExpectHolds(t, "xabcxabc");
    EXPECT_EQ(t.capacity, 10);

    // Storage that fits is written in place.
    t.Assign("ab");
    char* storage = t.characters;
    t.Append("cd");
    ExpectHolds(t, "abcd");
    EXPECT_EQ(t.characters, storage);
    // The first character copied lands on the terminator of the source itself, so the end of the
    // source has to be known before copying starts.
    t.Append(t.characters + 2);
    ExpectHolds(t, "abcdcd");

    CTxt none;
    // Even an empty text gives a buffer without storage some, unlike a null assignment, which
    // takes it away.
    none.Append("");
    ExpectHolds(none, "");
}

TEST(TxtTest, FormatMatchesTheCLibrary) {
    CTxt t;
    char expected[256];
    t.Format("%s|%d|%08x|%10.4f|%c|%-5s|%+.3e|%%", "txt", -42, 0xbeefu, 3.14159265, 'Q', "ab",
             12345.678);
    std::snprintf(expected, sizeof expected, "%s|%d|%08x|%10.4f|%c|%-5s|%+.3e|%%", "txt", -42,
                  0xbeefu, 3.14159265, 'Q', "ab", 12345.678);
    ExpectHolds(t, expected);

    const char* key = "QENWYX_%s_%s_%d_%d_%.0f_%.0f_%.0f";
    t.Format(key, "ES", "Min", 5, 1, 20.0, 2.5, 3.5);
    // The expected text comes from the same library, so the rounding of halves such as 2.5 and 3.5
    // is whatever the platform does.
    std::snprintf(expected, sizeof expected, key, "ES", "Min", 5, 1, 20.0, 2.5, 3.5);
    ExpectHolds(t, expected);
}

TEST(TxtTest, FormatMayUseItsOwnText) {
    CTxt t("own");
    // The argument points into the buffer being written, so the text must be made elsewhere before
    // it is stored.
    t.Format("%s%s", t.Str(), "+second");
    ExpectHolds(t, "own+second");
}

TEST(TxtTest, FormatEndsAtAZeroCharacter) {
    CTxt t("before");
    // The zero is the first character made, so nothing after it counts and the text is empty.
    t.Format("%c:/%s/%s", '\0', "HOLKMgr", "_DATA_");
    ExpectHolds(t, "");
    EXPECT_TRUE(t.IsEmpty());
}

TEST(TxtTest, FormatKeepsTheFirst100000Characters) {
    std::string longText(150000, 'z');
    // Marks the last character that is kept and the first that is dropped.
    longText[99999] = 'A';
    longText[100000] = 'B';
    CTxt t;
    t.Format("%s", longText.c_str());
    ASSERT_EQ(t.GetLength(), kMaxFormattedLength);
    EXPECT_EQ(t.GetAt(99999), 'A');
    EXPECT_EQ(t.GetAt(100000), '\0');

    // The number is padded to 100005 characters with the 7 at the end, so the cut removes the
    // digit and leaves only blanks.
    t.Format("%100005d", 7);
    ASSERT_EQ(t.GetLength(), kMaxFormattedLength);
    EXPECT_EQ(t.GetAt(0), ' ');
}

TEST(TxtTest, FailedAllocationThrowsAndLeavesTheBufferAsItWas) {
    CTxt t("keep me");
    char* storage = t.characters;
    {
        // From here to the end of the block allocations are refused. Each of the three calls needs
        // more than the 9 characters of storage that "keep me" has.
        FaultyHeap refused;
        refused.RefuseAll();
        EXPECT_THROW(t.Assign("a text that needs more storage"), std::bad_alloc);
        EXPECT_THROW(t.Append(" and more than fits"), std::bad_alloc);
        EXPECT_THROW(t.Format("%s", "a formatted text that needs more storage"), std::bad_alloc);
        EXPECT_EQ(t.characters, storage);
        ExpectHolds(t, "keep me");

        // Text that fits needs no storage.
        t.Assign("kept");
        // "kept" needs 6 of the 9 characters there.
        ExpectHolds(t, "kept");
    }

    // Only a text too long for the stack needs the heap scratch; the reference path takes it
    // for every text.
    FaultyHeap heap(FaultyHeap::kHeapOnly);
    heap.RefuseAll();
    EXPECT_THROW(t.Format("%600d", 1), std::bad_alloc);
    ExpectHolds(t, "kept");
    // A short text needs neither scratch from the heap nor new storage, so it succeeds while
    // allocations are still refused.
    t.Format("%d", 1);
    ExpectHolds(t, "1");
    // The same kind of short text fails on this path, and the buffer keeps the "1" from before.
    EXPECT_THROW(t.FormatInHeapScratch("%d", 2), std::bad_alloc);
    ExpectHolds(t, "1");
}

// Texts around the size where formatting moves from the stack to the heap scratch, through
// both paths.
TEST(TxtTest, FormatGivesTheSameTextOnEitherSideOfTheStackArea) {
    for (bool reference : {false, true}) {
        // The 8 characters of "own text" come on top of each width, so 510 to 513 make 518 to 521
        // characters, and the last three widths all pass the limit.
        for (int width : {0, 1, 510, 511, 512, 513, 4096, 99999, 100000, 100001}) {
            SCOPED_TRACE(std::to_string(width) + (reference ? " reference" : ""));
            CTxt t("own text");
            if (reference) {
                t.FormatInHeapScratch("%s%*d", t.Str(), width, 5);
            } else {
                t.Format("%s%*d", t.Str(), width, 5);
            }
            // Widths 0 and 1 both give the bare digit. Width 99999 makes 100007 characters, and
            // the cut at 100000 takes the digit away.
            const std::string expected =
                ("own text" + std::string(width > 1 ? width - 1 : 0, ' ') + "5")
                    .substr(0, kMaxFormattedLength);
            ExpectHolds(t, expected);
        }
    }
}

TEST(TxtTest, GetAtAnswersZeroOutsideTheText) {
    CTxt t("abc");
    EXPECT_EQ(t.GetAt(0), 'a');
    EXPECT_EQ(t.GetAt(2), 'c');
    EXPECT_EQ(t.GetAt(3), '\0');
    // Index 4 is still inside the storage of 5, but past the text, so it answers zero too.
    EXPECT_EQ(t.GetAt(4), '\0');
    EXPECT_EQ(t.GetAt(-1), '\0');
}

// The order of parts is drive, directory, name, extension without its dot, drive with directory,
// name with extension, all but the extension, and the whole path.
struct SplitCase {
    const char* path;
    const char* parts[8];  // selectors 0 to 7; null where the output stays without storage
};

class SplitPathTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitPathTest, GivesEachPartAndJoin) {
    const SplitCase& c = GetParam();
    CTxt path(c.path);
    for (int selector = 0; selector < 8; ++selector) {
        SCOPED_TRACE(selector);
        // Starts with text so that a selector that leaves the output untouched is noticed.
        CTxt out("left over");
        int n = path.SplitPath(selector, out);
        EXPECT_EQ(n, out.GetLength());
        if (c.parts[selector] == nullptr) {
            EXPECT_EQ(out.characters, nullptr);
            EXPECT_EQ(n, 0);
        } else {
            ExpectHolds(out, c.parts[selector]);
        }
    }
}

// Only a dot after the last separator starts an extension, and of several the last one counts.
// "name." has an empty extension with storage, while a name without a dot leaves the output
// without any.
INSTANTIATE_TEST_SUITE_P(
    Paths, SplitPathTest,
    ::testing::Values(
        SplitCase{"C:/dir/sub/name.ext",
                  {"C:", "/dir/sub/", "name", "ext", "C:/dir/sub/", "name.ext", "C:/dir/sub/name",
                   "C:/dir/sub/name.ext"}},
        SplitCase{"C:\\Apps\\Chart\\Host64.exe",
                  {"C:", "\\Apps\\Chart\\", "Host64", "exe", "C:\\Apps\\Chart\\", "Host64.exe",
                   "C:\\Apps\\Chart\\Host64", "C:\\Apps\\Chart\\Host64.exe"}},
        SplitCase{"a.b/c", {"", "a.b/", "c", nullptr, "a.b/", "c", "a.b/c", "a.b/c"}},
        SplitCase{"/opt/chart/host.tar.gz",
                  {"", "/opt/chart/", "host.tar", "gz", "/opt/chart/", "host.tar.gz",
                   "/opt/chart/host.tar", "/opt/chart/host.tar.gz"}},
        SplitCase{"name.", {"", "", "name", "", "", "name.", "name", "name."}},
        SplitCase{"C:", {"C:", "", "", nullptr, "C:", "", "C:", "C:"}},
        SplitCase{"x:y/z", {"x:", "y/", "z", nullptr, "x:y/", "z", "x:y/z", "x:y/z"}}));

TEST(SplitPathLimits, APartOver255CharactersEmptiesEveryPart) {
    const std::string d255 = "/" + std::string(253, 'd') + "/";
    const std::string n255(255, 'n');
    const std::string e255 = "." + std::string(254, 'e');
    // The drive's 2 characters and three parts of 255 each, the extension counted with its dot,
    // make 767, and this still splits.
    const std::string fits = "C:" + d255 + n255 + e255;
    CTxt out;
    CTxt path(fits.c_str());
    EXPECT_EQ(path.SplitPath(7, out), static_cast<int>(fits.size()));

    // One part at a time is made 256 long: the directory, then the name, then the extension.
    for (const std::string& tooLong : {"C:/x" + d255.substr(1) + "n.e", "C:" + d255 + n255 + "x.e",
                                       "C:" + d255 + "n" + e255 + "x"}) {
        path.Assign(tooLong.c_str());
        // Selector 3 is left out because it ends without storage rather than with an empty text.
        for (int selector : {0, 1, 2, 4, 5, 6, 7}) {
            EXPECT_EQ(path.SplitPath(selector, out), 0);
            ExpectHolds(out, "");
        }
        EXPECT_EQ(path.SplitPath(3, out), 0);
        EXPECT_EQ(out.characters, nullptr);
    }
}

TEST(SplitPathLimits, EmptyPathUnknownSelectorAndOutputAliasingTheInput) {
    CTxt empty;
    CTxt out("left over");
    EXPECT_EQ(empty.SplitPath(7, out), 0);
    EXPECT_EQ(out.characters, nullptr);

    CTxt path("C:/dir/name.ext");
    out.Assign("left over");
    EXPECT_EQ(path.SplitPath(8, out), 0);
    EXPECT_EQ(out.characters, nullptr);
    EXPECT_EQ(path.SplitPath(-1, out), 0);

    // The output is the path itself, so the parts must be taken before it is overwritten.
    EXPECT_EQ(path.SplitPath(4, path), 7);
    ExpectHolds(path, "C:/dir/");
}

// Every pair of bytes compares as the upper cases std::toupper gives them.
TEST(CompareTextTest, EveryPairOfBytesAsTheirUpperCases) {
    // Starts at 1 because a zero byte would end the text. The x and X behind each byte make the
    // comparison go on after an equal first pair.
    for (int a = 1; a <= 255; ++a) {
        for (int b = 1; b <= 255; ++b) {
            const char textA[] = {static_cast<char>(a), 'x', '\0'};
            const char textB[] = {static_cast<char>(b), 'X', '\0'};
            const int expected = std::toupper(a) == std::toupper(b) ? 0 : 1;
            ASSERT_EQ(CompareText(textA, textB), expected) << a << " vs " << b;
            ASSERT_EQ(CompareTextFolds()[a], std::toupper(a)) << a;
        }
    }
}

// Format tells whether the text it keeps is all that the format made.
TEST(TxtTest, FormatSaysWhetherItKeptTheWholeText) {
    // The lambdas capture nothing, so they convert to plain function pointers. The temporary
    // strings inside them live until the format call has returned.
    const struct {
        const char* name;
        bool whole;
        bool (*format)(CTxt&);
    } cases[] = {
        {"short", true, [](CTxt& t) { return t.Format("%s-%d", "a", 7); }},
        {"beyond the stack", true, [](CTxt& t) { return t.Format("%0600d", 1); }},
        {"the longest", true, [](CTxt& t) { return t.Format("%s", std::string(kMaxFormattedLength, 'y').c_str()); }},
        {"one too long", false, [](CTxt& t) { return t.Format("%s!", std::string(kMaxFormattedLength, 'y').c_str()); }},
        {"a zero inside", false, [](CTxt& t) { return t.Format("a%cb", 0); }},
        {"scratch, the longest", true, [](CTxt& t) { return t.FormatInHeapScratch("%s", std::string(kMaxFormattedLength, 'y').c_str()); }},
        {"scratch, one too long", false, [](CTxt& t) { return t.FormatInHeapScratch("%sz", std::string(kMaxFormattedLength, 'y').c_str()); }},
        {"scratch, short", true, [](CTxt& t) { return t.FormatInHeapScratch("%d", 5); }},
    };
    for (const auto& c : cases) {
        CTxt t;
        EXPECT_EQ(c.format(t), c.whole) << c.name;
    }
}

// 0 is the same text apart from case, 1 the same length with a difference, 2 different lengths,
// and 3 a null on either side.
TEST(CompareTextTest, Codes) {
    struct Case {
        const char* a;
        const char* b;
        int code;
    };
    // '[' and '{' are 32 apart just as 'A' and 'a' are, so that pair catches a fold that merely
    // flips one bit.
    const Case cases[] = {
        {"abc", "ABC", 0},   {"abc", "abd", 1}, {"abc", "abcd", 2}, {"abcd", "abc", 2},
        {"", "", 0},         {"", "a", 2},      {"a", "", 2},       {nullptr, "a", 3},
        {"a", nullptr, 3},   {nullptr, nullptr, 3},
        {"*flush", "*FLUSH", 0}, {"[x]", "{X}", 1},
        // Outside a to z the default locale changes nothing.
        {"\xe9t\xe9", "\xc9T\xc9", 1}, {"\xff", "\xff", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompareText(c.a, c.b), c.code)
            << (c.a ? c.a : "(null)") << " vs " << (c.b ? c.b : "(null)");
    }
}

}  // namespace
