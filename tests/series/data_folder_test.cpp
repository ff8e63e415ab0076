// The data folder: the drive letter read from (or first stored into) the machine-wide value
// "DRIVE", the folder path formed from it and the folders created for it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/settings.h"
#include "log/log.h"
#include "series/data_folder.h"
#include "series_fixture.h"
#include "text/txt.h"

namespace series_test {
namespace {

constexpr const char* kKey = "Software\\QEN\\HOLKMgr";

std::string gExePath;
int FakeExePath(char* out, int size) {
    if (static_cast<int>(gExePath.size()) >= size) return 0;
    std::memcpy(out, gExePath.c_str(), gExePath.size() + 1);
    return static_cast<int>(gExePath.size());
}

// A host program at a given executable path on a platform with drive letters; nothing of it
// is touched on disk.
class DataFolderTest : public ::testing::Test {
protected:
    seam_kit::MemoryRegistry registry;
    seam_kit::FolderRecorder folders;
    ScopedOperation<int (*)(char*, int)> exe{&platform::Operations::executablePath, FakeExePath};
    testing_support::BesideExecutable rule;
    ScopedOperation<bool> drives{&platform::Operations::driveLetters, true};

    void HostAt(const std::string& exePath) {
        gExePath = exePath;
        ResetSettingsCaches();
    }
    void TearDown() override { ResetSettingsCaches(); }

    std::string DataFolder() {
        CTxt out;
        const int length = GetDataFolder(out);
        EXPECT_EQ(length, out.GetLength());
        EXPECT_EQ(registry.openKeys, 0) << "a registry key was left open";
        return out.Str();
    }
};

TEST_F(DataFolderTest, MissingValueIsCreatedFromTheProgramDrive) {
    HostAt("C:\\Programs\\Host\\Host64.exe");
    EXPECT_EQ(DataFolder(), "C:/HOLKMgr/_DATA_");
    ASSERT_EQ(registry.keys.count(kKey), 1u);
    EXPECT_EQ(registry.keys[kKey].className, "Application Global Data");
    EXPECT_EQ(registry.Get(kKey, "DRIVE"), std::string("C:", 3));  // with its terminating zero
    const std::vector<std::string> created = {"C:", "C:/HOLKMgr", "C:/HOLKMgr/_DATA_"};
    EXPECT_EQ(folders.folders, created);
}

TEST_F(DataFolderTest, StoredValueDecidesTheDrive) {
    struct Case {
        std::string stored;
        const char* expected;
    };
    const Case cases[] = {
        {std::string("D:", 3), "D:/HOLKMgr/_DATA_"},
        {std::string("E:\\Some\\Path", 13), "E:/HOLKMgr/_DATA_"},
        {std::string("d:", 3), "d:/HOLKMgr/_DATA_"},
        {"F", "F:/HOLKMgr/_DATA_"},  // stored without a terminating zero
    };
    for (const Case& c : cases) {
        HostAt("C:\\Programs\\Host64.exe");
        registry.Put(kKey, "DRIVE", c.stored);
        EXPECT_EQ(DataFolder(), c.expected);
        EXPECT_EQ(registry.Get(kKey, "DRIVE"), c.stored) << "a value read was rewritten";
    }
}

TEST_F(DataFolderTest, HostWithoutDriveGivesAnEmptyFolder) {
    HostAt("/opt/host/Host64");
    EXPECT_EQ(DataFolder(), "");
    EXPECT_EQ(registry.Get(kKey, "DRIVE"), std::string("", 1));
    EXPECT_TRUE(folders.folders.empty());
    // The stored empty value is read back the next time with the same outcome.
    EXPECT_EQ(DataFolder(), "");
}

// A home folder named for the settings and logs moves neither the drive stored machine-wide nor
// the data folder: both follow the program's folder.
TEST_F(DataFolderTest, NamedHomeFolderLeavesTheProgramDrive) {
    for (const char* home : {"D:\\Wyx\\Home", "\\\\server\\share\\wyx"}) {
        testing_support::FakeEnvironment environment;
        environment.Set("QEN_WYX_HOME", home);
        HostAt("C:\\Programs\\Host\\Host64.exe");
        registry.keys.clear();
        EXPECT_EQ(DataFolder(), "C:/HOLKMgr/_DATA_") << home;
        EXPECT_EQ(registry.Get(kKey, "DRIVE"), std::string("C:", 3)) << home;
    }
}

// A host whose program path is too long for the library, or cannot be named in the code page,
// gets no data folder and stores nothing: an empty "DRIVE" would take the data folder from every
// later host on the machine.
int TooLongPath(char*, int) { return platform::kPathTooLong; }
int PathNotInCodePage(char*, int) { return platform::kPathNotInCodePage; }

TEST_F(DataFolderTest, ProgramPathThatCannotBeHadStoresNothing) {
    for (auto failing : {TooLongPath, PathNotInCodePage}) {
        ScopedOperation<int (*)(char*, int)> path(&platform::Operations::executablePath, failing);
        ResetSettingsCaches();
        EXPECT_EQ(DataFolder(), "");
        EXPECT_TRUE(registry.keys.empty());
        EXPECT_TRUE(folders.folders.empty());
    }
    // The next host, of a usable path, stores its drive.
    HostAt("C:\\Programs\\Host64.exe");
    EXPECT_EQ(DataFolder(), "C:/HOLKMgr/_DATA_");
    EXPECT_EQ(registry.Get(kKey, "DRIVE"), std::string("C:", 3));
}

TEST_F(DataFolderTest, UnusableStoreGivesAnEmptyFolder) {
    HostAt("C:\\Programs\\Host64.exe");
    registry.failCreate = true;
    EXPECT_EQ(DataFolder(), "");
    EXPECT_TRUE(folders.folders.empty());
}

TEST_F(DataFolderTest, ValueThatCannotBeStoredStillGivesTheProgramDrive) {
    HostAt("C:\\Programs\\Host64.exe");
    registry.failSet = true;
    EXPECT_EQ(DataFolder(), "C:/HOLKMgr/_DATA_");
    EXPECT_EQ(registry.Get(kKey, "DRIVE"), "<missing>");
}

// A host without administrator rights (a platform below Program Files run by a standard user)
// may open the key for reading only: a value stored by the installer or an administrator is
// used, a missing one cannot be stored and gives no data folder, told in the log. Other failures
// of the registry give no folder and no line, as they always did.
int ProfileDefault(const char*, const char*, const char* def, char* out, int size, const char*) {
    std::snprintf(out, static_cast<std::size_t>(size), "%s", def != nullptr ? def : "");
    return static_cast<int>(std::strlen(out));
}
int ProfileIgnored(const char*, const char*, const char*, const char*) { return 1; }

class DataFolderRightsTest : public DataFolderTest {
protected:
    seam_kit::MemoryLog log;
    ScopedOperation<bool (*)(const char*)> writable{&platform::Operations::folderWritable,
                                                   [](const char*) { return true; }};
    ScopedOperation<int (*)(const char*, const char*, const char*, char*, int, const char*)> read{
        &platform::Operations::profileRead, ProfileDefault};
    ScopedOperation<int (*)(const char*, const char*, const char*, const char*)> write{
        &platform::Operations::profileWrite, ProfileIgnored};

    void TearDown() override {
        ResetLogWriter();
        DataFolderTest::TearDown();
    }
    std::vector<std::string> DataFolders() const {
        std::vector<std::string> made;
        for (const std::string& folder : folders.folders) {
            if (folder.find("HOLKMgr") != std::string::npos) made.push_back(folder);
        }
        return made;
    }
};

TEST_F(DataFolderRightsTest, StandardUserReadsAStoredDriveAndStoresNone) {
    enum Store { kNoKey, kKeyWithoutValue, kValue, kValueTooLong };
    struct Case {
        const char* name;
        bool standardUser;
        bool readFails;
        Store store;
        const char* expected;
        const char* driveAfter;
        std::size_t lines;  // lines telling why there is no data folder
    };
    const std::string tooLong(kRegValueCapacity + 1, 'D');
    const Case cases[] = {
        {"administrator, no key", false, false, kNoKey, "C:/HOLKMgr/_DATA_", "C:", 0},
        {"administrator, D stored", false, false, kValue, "D:/HOLKMgr/_DATA_", "D:", 0},
        {"standard user, D stored", true, false, kValue, "D:/HOLKMgr/_DATA_", "D:", 0},
        {"standard user, key without value", true, false, kKeyWithoutValue, "", "<missing>", 1},
        {"standard user, no key", true, false, kNoKey, "", "<missing>", 1},
        {"standard user, value too long", true, false, kValueTooLong, "", "<too long>", 1},
        {"standard user, key unreadable", true, true, kValue, "", "D:", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostAt("C:\\Programs\\Host64.exe");
        registry.keys.clear();
        if (c.store == kKeyWithoutValue) registry.keys[kKey].className = "Application Global Data";
        if (c.store == kValue) registry.Put(kKey, "DRIVE", std::string("D:", 3));
        if (c.store == kValueTooLong) registry.Put(kKey, "DRIVE", tooLong);
        registry.standardUser = c.standardUser;
        registry.failOpenRead = c.readFails;
        folders.folders.clear();
        log.Clear();

        EXPECT_EQ(DataFolder(), c.expected);
        const std::string drive = registry.Get(kKey, "DRIVE");
        if (std::strcmp(c.driveAfter, "<too long>") == 0) {
            EXPECT_EQ(drive, tooLong);
        } else if (std::strcmp(c.driveAfter, "<missing>") == 0) {
            EXPECT_EQ(drive, "<missing>");
        } else {
            EXPECT_EQ(drive, std::string(c.driveAfter, 3));
        }
        if (c.store == kNoKey && c.standardUser) {
            EXPECT_TRUE(registry.keys.empty()) << "a key was made without the right to";
        }
        const std::vector<std::string> made =
            *c.expected == '\0' ? std::vector<std::string>{}
                                 : std::vector<std::string>{std::string(c.expected, 10), c.expected};
        EXPECT_EQ(DataFolders(), made);

        const std::vector<std::string> why = log.LinesWith("No data folder");
        ASSERT_EQ(why.size(), c.lines);
        if (c.lines == 1) {
            EXPECT_NE(why[0].find("WYX"), std::string::npos) << why[0];
            EXPECT_NE(why[0].find("b|No data folder: the machine-wide value DRIVE under "
                                  "Software\\QEN\\HOLKMgr is not set, and this process may not "
                                  "store it (access denied"),
                      std::string::npos)
                << why[0];
        }
        EXPECT_TRUE(log.faults.empty());
    }
}

// Where paths have no drive letter, "DRIVE" names the folder that holds "HOLKMgr/_DATA_": only
// a path from the root counts, and anything else (a drive letter among them) gives no folder
// at all, never one below the current folder.
TEST_F(DataFolderTest, WithoutDriveLettersTheValueNamesAFolderFromTheRoot) {
    ScopedOperation<bool> noDrives(&platform::Operations::driveLetters, false);
    struct Case {
        std::string stored;
        const char* expected;
        std::vector<std::string> created;
    };
    const Case cases[] = {
        {std::string("/srv/qen", 9), "/srv/qen/HOLKMgr/_DATA_",
         {"/srv", "/srv/qen", "/srv/qen/HOLKMgr", "/srv/qen/HOLKMgr/_DATA_"}},
        {"/srv/qen//", "/srv/qen/HOLKMgr/_DATA_",
         {"/srv", "/srv/qen", "/srv/qen/HOLKMgr", "/srv/qen/HOLKMgr/_DATA_"}},
        {std::string("/", 2), "/HOLKMgr/_DATA_", {"/HOLKMgr", "/HOLKMgr/_DATA_"}},
        {std::string("D:", 3), "", {}},
        {"D:/data", "", {}},
        {"relative/folder", "", {}},
        {std::string("", 1), "", {}},
    };
    for (const Case& c : cases) {
        HostAt("/opt/host/Host64");
        folders.folders.clear();
        registry.Put(kKey, "DRIVE", c.stored);
        EXPECT_EQ(DataFolder(), c.expected) << c.stored;
        EXPECT_EQ(folders.folders, c.created) << c.stored;
    }
}

TEST(ReadRegStringTest, Results) {
    seam_kit::MemoryRegistry registry;
    CTxt out;
    out.Assign("left over");

    EXPECT_EQ(ReadRegString("NAME", out, "dflt", "Tool"), 0);
    EXPECT_STREQ(out.Str(), "dflt");
    EXPECT_EQ(registry.Get("Software\\QEN\\Tool", "NAME"), std::string("dflt", 5));

    registry.Put("Software\\QEN\\Tool", "NAME", std::string("stored", 7));
    EXPECT_EQ(ReadRegString("NAME", out, "dflt", "Tool"), 0);
    EXPECT_STREQ(out.Str(), "stored");

    // Text after a zero byte is not part of the value.
    registry.Put("Software\\QEN\\Tool", "NAME", std::string("ab\0cd", 5));
    EXPECT_EQ(ReadRegString("NAME", out, "dflt", "Tool"), 0);
    EXPECT_STREQ(out.Str(), "ab");

    EXPECT_EQ(ReadRegString("OTHER", out, nullptr, "Tool"), 0);
    EXPECT_STREQ(out.Str(), "");
    EXPECT_EQ(registry.Get("Software\\QEN\\Tool", "OTHER"), std::string("", 1));

    registry.failSet = true;
    EXPECT_EQ(ReadRegString("THIRD", out, "dflt", "Tool"), -2);
    EXPECT_STREQ(out.Str(), "dflt");

    registry.failCreate = true;
    EXPECT_EQ(ReadRegString("NAME", out, "dflt", "Tool"), -1);
    EXPECT_TRUE(out.IsEmpty());
    EXPECT_EQ(registry.openKeys, 0);
}

// Without full access the key is read as stored: a missing value or key is neither made nor
// taken from the default.
TEST(ReadRegStringTest, ResultsWithReadAccessOnly) {
    seam_kit::MemoryRegistry registry;
    registry.Put("Software\\QEN\\Tool", "NAME", std::string("stored", 7));
    registry.standardUser = true;
    CTxt out;

    EXPECT_EQ(ReadRegString("NAME", out, "dflt", "Tool"), 0);
    EXPECT_STREQ(out.Str(), "stored");

    EXPECT_EQ(ReadRegString("OTHER", out, "dflt", "Tool"), kRegValueNotStorable);
    EXPECT_TRUE(out.IsEmpty());
    EXPECT_EQ(registry.Get("Software\\QEN\\Tool", "OTHER"), "<missing>");

    EXPECT_EQ(ReadRegString("NAME", out, "dflt", "Missing"), kRegValueNotStorable);
    EXPECT_TRUE(out.IsEmpty());
    EXPECT_EQ(registry.keys.count("Software\\QEN\\Missing"), 0u);

    registry.failOpenRead = true;
    EXPECT_EQ(ReadRegString("NAME", out, "dflt", "Tool"), -1);
    EXPECT_TRUE(out.IsEmpty());
    EXPECT_EQ(registry.openKeys, 0);
}

TEST(ReadRegStringTest, ValueLongerThanTheBufferCountsAsMissing) {
    seam_kit::MemoryRegistry registry;
    CTxt out;
    const std::string fits(kRegValueCapacity - 1, 'x');
    registry.Put("Software\\QEN\\Tool", "BIG", fits + '\0');
    EXPECT_EQ(ReadRegString("BIG", out, "dflt", "Tool"), 0);
    EXPECT_EQ(out.GetLength(), kRegValueCapacity - 1);

    registry.Put("Software\\QEN\\Tool", "BIG", std::string(kRegValueCapacity + 1, 'y'));
    EXPECT_EQ(ReadRegString("BIG", out, "dflt", "Tool"), 0);
    EXPECT_STREQ(out.Str(), "dflt");
    EXPECT_EQ(registry.Get("Software\\QEN\\Tool", "BIG"), std::string("dflt", 5));

    // Exactly filling the buffer without a terminating zero still reads as text.
    registry.Put("Software\\QEN\\Tool", "BIG", std::string(kRegValueCapacity, 'z'));
    EXPECT_EQ(ReadRegString("BIG", out, "dflt", "Tool"), 0);
    EXPECT_EQ(out.GetLength(), kRegValueCapacity);
}

#ifndef _WIN32
// The file-backed registry store is the POSIX side's; on Windows the store is the system's
// registry, tested with the rest of that side.

// Points the platform's file-backed registry store at path for the scope.
class ScopedStoreFile {
public:
    explicit ScopedStoreFile(const std::string& path) {
        const char* before = std::getenv(kVariable);
        hadBefore_ = before != nullptr;
        if (hadBefore_) before_ = before;
        setenv(kVariable, path.c_str(), 1);
    }
    ~ScopedStoreFile() {
        if (hadBefore_) {
            setenv(kVariable, before_.c_str(), 1);
        } else {
            unsetenv(kVariable);
        }
    }

private:
    static constexpr const char* kVariable = "QEN_REGISTRY_FILE";
    bool hadBefore_ = false;
    std::string before_;
};

// The same resolution through the platform's own store, kept in a temporary file.
class DataFolderStoreTest : public ::testing::Test {
protected:
    testing_support::TempDir dir;
    seam_kit::FolderRecorder folders;
    ScopedOperation<int (*)(char*, int)> exe{&platform::Operations::executablePath, FakeExePath};
    testing_support::BesideExecutable rule;
    ScopedOperation<bool> drives{&platform::Operations::driveLetters, true};

    void SetUp() override {
        gExePath = "C:\\Programs\\Host64.exe";
        ResetSettingsCaches();
    }
    void TearDown() override { ResetSettingsCaches(); }
};

TEST_F(DataFolderStoreTest, ValueIsCreatedOnceAndReadBack) {
    ScopedStoreFile store(dir.Join("registry.ini"));
    CTxt out;
    EXPECT_EQ(GetDataFolder(out), 17);
    EXPECT_STREQ(out.Str(), "C:/HOLKMgr/_DATA_");
    EXPECT_NE(testing_support::ReadFile(dir.Join("registry.ini")).find("DRIVE"), std::string::npos);

    CTxt drive;
    EXPECT_EQ(ReadRegString("DRIVE", drive, "X:", "HOLKMgr"), 0);
    EXPECT_STREQ(drive.Str(), "C:");
}

TEST_F(DataFolderStoreTest, StoreThatCannotBeCreatedGivesAnEmptyFolder) {
    ScopedStoreFile store(dir.Join("no/such/folder/registry.ini"));
    CTxt out;
    EXPECT_EQ(ReadRegString("DRIVE", out, "C:", "HOLKMgr"), -1);
    EXPECT_TRUE(out.IsEmpty());
    EXPECT_EQ(GetDataFolder(out), 0);
    EXPECT_TRUE(folders.folders.empty());
}
#endif  // !_WIN32

}  // namespace
}  // namespace series_test
