/*
 * Checks which folders MakePath asks for, in what order, and what it returns. Two tests swap the
 * seam's makeFolder for a recorder, which keeps each path and fails from a chosen attempt on. The
 * recorder counts by the length of its list, so the list must be cleared before each call that is
 * judged. The last test goes to the disk.
 */
#include "text/make_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

using testing_support::FileExists;
using testing_support::ScopedOperation;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

std::vector<std::string> gFolders;
int gFailFrom = 1 << 30;  // attempts from this index on fail
// The path is stored before the comparison, so the first attempt sees a size of 1: with gFailFrom
// 0 it fails already, with 2 the third is the first to fail.
int RecordingMakeFolder(const char* path) {
    gFolders.push_back(path);
    return static_cast<int>(gFolders.size()) > gFailFrom ? -1 : 0;
}

TEST(MakePathTest, TriesEveryFolderAlongThePath) {
    ScopedOperation folders(&platform::Operations::makeFolder, RecordingMakeFolder);
    struct Case {
        const char* path;
        int keepLast;
        std::vector<std::string> tried;
    };
    // Backslashes come out as slashes, and a keepLast of 1 leaves the part after the last
    // separator untried.
    const Case cases[] = {
        {"C:\\apps/logs", 0, {"C:", "C:/apps", "C:/apps/logs"}},
        {"C:/apps/logs/day/file.log", 1, {"C:", "C:/apps", "C:/apps/logs", "C:/apps/logs/day"}},
        // Nothing is asked for before a separator that begins the path: no folder ends there.
        {"/var/x/", 0, {"/var", "/var/x", "/var/x/"}},
        {"\\\\server\\wyx", 0, {"/", "//server", "//server/wyx"}},
        {"name", 1, {}},
        {"a//b", 0, {"a", "a/", "a//b"}},
    };
    for (const Case& c : cases) {
        gFolders.clear();
        gFailFrom = 1 << 30;
        EXPECT_EQ(MakePath(c.path, c.keepLast), 0) << c.path;
        EXPECT_EQ(gFolders, c.tried) << c.path;
    }

    // Only the last attempt decides the result.
    gFolders.clear();
    gFailFrom = 0;
    EXPECT_EQ(MakePath("C:/apps", 0), -1);
    gFolders.clear();
    gFailFrom = 2;
    EXPECT_EQ(MakePath("a/b/c", 0), -1);
    gFolders.clear();
    // With the last part kept back only "a" and "a/b" are tried, so the failing third attempt is
    // never reached.
    gFailFrom = 2;
    EXPECT_EQ(MakePath("a/b/c", 1), 0);
}

TEST(MakePathTest, PathsOver1000CharactersAreRefused) {
    ScopedOperation folders(&platform::Operations::makeFolder, RecordingMakeFolder);
    gFailFrom = 1 << 30;
    gFolders.clear();
    // 500 + 1 + 499 characters make exactly 1000; the "c" added below makes 1001, which is refused
    // before any folder is tried.
    const std::string atLimit = std::string(500, 'a') + "/" + std::string(499, 'b');
    EXPECT_EQ(MakePath(atLimit.c_str(), 0), 0);
    EXPECT_EQ(gFolders.back(), atLimit);
    gFolders.clear();
    EXPECT_EQ(MakePath((atLimit + "c").c_str(), 0), -1);
    EXPECT_EQ(MakePath(nullptr, 0), -1);
    EXPECT_TRUE(gFolders.empty());
}

TEST(MakePathTest, CreatesRealFoldersAndExistingOnesCount) {
    TempDir dir;
    const std::string path = dir.path() + "\\one/two\\three";
    EXPECT_EQ(MakePath(path.c_str(), 0), 0);
    EXPECT_TRUE(FileExists(dir.path() + "/one/two/three"));
    // The folders exist by now, and that still counts as success.
    EXPECT_EQ(MakePath(path.c_str(), 0), 0);
    EXPECT_EQ(MakePath((dir.path() + "/four/file.txt").c_str(), 1), 0);
    EXPECT_TRUE(FileExists(dir.path() + "/four"));
    EXPECT_FALSE(FileExists(dir.path() + "/four/file.txt"));
    // A plain file stands where the parent folder should be, so nothing can be made below it.
    WriteFile(dir.Join("plain"), "x");
    EXPECT_EQ(MakePath((dir.path() + "/plain/sub").c_str(), 0), -1);
}

}  // namespace
