// The POSIX registry store: keys and string values kept in a file named by QEN_REGISTRY_FILE.
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/test_support.h"

using namespace std::string_literals;
using testing_support::FileExists;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// The path has single backslashes once compiled; the store's header line doubles them, which is
// why the file texts below spell each one as four.
constexpr const char* kKeyPath = "Software\\QEN\\HOLKMgr";
// The store keeps this text on the key's \class line, written when the key is first made.
constexpr const char* kClass = "Application Global Data";

const platform::Operations& Ops() { return platform::DefaultOps(); }

// Points the store at a file for the length of a test and puts the variable back afterwards.
class ScopedStoreVariable {
public:
    // The old value is copied into a string before Set runs, because setenv may invalidate the
    // pointer getenv returned.
    explicit ScopedStoreVariable(const std::string& path) {
        if (const char* old = std::getenv("QEN_REGISTRY_FILE")) previous_ = old;
        Set(path);
    }
    ~ScopedStoreVariable() {
        if (previous_) {
            setenv("QEN_REGISTRY_FILE", previous_->c_str(), 1);
        } else {
            // A variable that was not set before is removed, not left behind as an empty string;
            // the optional keeps these two cases apart.
            unsetenv("QEN_REGISTRY_FILE");
        }
    }
    // Can be called again in mid-test: previous_ is not touched, so the destructor still restores
    // the value from before the test.
    void Set(const std::string& path) { setenv("QEN_REGISTRY_FILE", path.c_str(), 1); }

private:
    std::optional<std::string> previous_;
};

// An open key, closed at the end of the scope.
struct Key {
    platform::RegKey* handle = nullptr;
    int result = -1;
    // A constructor cannot return the call's result, so it is kept in result for the test to
    // check; 0 means success.
    explicit Key(const char* path, const char* className = kClass) {
        result = Ops().regCreateKey(path, className, &handle);
    }
    ~Key() {
        // After a failed create the handle is null and there is nothing to close.
        if (handle != nullptr) Ops().regCloseKey(handle);
    }
    int Set(const char* name, const std::string& data) {
        // The size is that of the whole string, zero bytes included: "C:\0"s is stored as 3 bytes,
        // while a plain "C:" would be 2.
        return Ops().regSetString(handle, name, data.data(), static_cast<std::uint32_t>(data.size()));
    }
    // The value's bytes, or nothing when the query fails with a room of 10,000 bytes.
    std::optional<std::string> Query(const char* name) {
        char buffer[10000];
        // size goes in as the room and comes back as the value's length, so the string built from
        // it keeps zero bytes inside and at the end.
        std::uint32_t size = sizeof buffer;
        if (Ops().regQueryValue(handle, name, buffer, &size) != 0) return std::nullopt;
        return std::string(buffer, size);
    }
};

// The member order matters: store needs dir, and variable needs store. Destruction runs the other
// way, so the variable is restored before the folder object goes. Keys made in a test body are
// closed before either.
class RegistryStoreTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string store = dir.Join("registry.ini");
    ScopedStoreVariable variable{store};
};

TEST_F(RegistryStoreTest, CreatesKeyAndKeepsStringValuesWithTheirSize) {
    {
        // The inner scope closes this key first, so the second open below has to find the value in
        // the store and not through a handle still open.
        Key key(kKeyPath);
        ASSERT_EQ(key.result, 0);
        ASSERT_NE(key.handle, nullptr);
        EXPECT_TRUE(FileExists(store));
        EXPECT_EQ(key.Query("DRIVE"), std::nullopt);
        ASSERT_EQ(key.Set("DRIVE", "C:\0"s), 0);
        EXPECT_EQ(key.Query("DRIVE"), "C:\0"s);
    }
    // A second create-or-open finds the key and its value; names match case-blind.
    Key again("software\\qen\\holkmgr", "Other Class");
    ASSERT_EQ(again.result, 0);
    EXPECT_EQ(again.Query("drive"), "C:\0"s);
    EXPECT_EQ(again.Query("DRIVE2"), std::nullopt);

    const std::string text = ReadFile(store);
    EXPECT_NE(text.find("[Software\\\\QEN\\\\HOLKMgr]"), std::string::npos) << text;
    EXPECT_NE(text.find(kClass), std::string::npos) << text;
    EXPECT_EQ(text.find("Other Class"), std::string::npos) << "an existing key keeps its class";
}

TEST_F(RegistryStoreTest, ValuesBelongToTheirKey) {
    Key first(kKeyPath);
    Key second("Software\\QEN\\Other");
    ASSERT_EQ(first.result, 0);
    ASSERT_EQ(second.result, 0);
    ASSERT_EQ(first.Set("DRIVE", "D:\0"s), 0);
    ASSERT_EQ(second.Set("DRIVE", "E:\\x\0"s), 0);
    // Setting the value again through the first key must replace its own and leave the second
    // key's value of the same name alone.
    ASSERT_EQ(first.Set("DRIVE", "F:\0"s), 0);
    EXPECT_EQ(first.Query("DRIVE"), "F:\0"s);
    EXPECT_EQ(second.Query("DRIVE"), "E:\\x\0"s);
}

TEST_F(RegistryStoreTest, AnyBytesRoundTripWithoutChangingTheFileLines) {
    // Holds what a line format could trip over: blanks at both ends that trimming would lose,
    // separators, line ends, a whole [Evil] section with its own DRIVE line, and a zero byte in
    // the middle.
    const std::string nasty = " E:\\Data\\[x]=1;#\r\n[Evil]\nDRIVE=sz:Z:\x01\x7F\x80\xFF\0tail "s;
    const char* nastyPath = "Software\\QEN\\[odd]=key;#\n[Evil]";
    Key key(nastyPath);
    ASSERT_EQ(key.result, 0);
    ASSERT_EQ(key.Set("name ]=\n[Evil]", nasty), 0);
    ASSERT_EQ(key.Set("DRIVE", "C:\0"s), 0);
    EXPECT_EQ(key.Query("name ]=\n[Evil]"), nasty);
    EXPECT_EQ(key.Query("DRIVE"), "C:\0"s);

    // Had the bytes above reached the file unescaped, this key would already exist and its DRIVE
    // would be found.
    Key evil("Evil");
    ASSERT_EQ(evil.result, 0);
    EXPECT_EQ(evil.Query("DRIVE"), std::nullopt);
    const std::string text = ReadFile(store);
    // The first and last match being at the same place means there is no second such header line.
    EXPECT_EQ(text.find("\n[Evil]"), text.rfind("\n[Evil]")) << "only the key made here";
}

TEST_F(RegistryStoreTest, QueryIntoATooSmallBufferFails) {
    Key key(kKeyPath);
    ASSERT_EQ(key.Set("DRIVE", "C:\0"s), 0);
    struct Case {
        std::uint32_t room;
        // The value is 3 bytes with its terminator, so a room of 2 fails and a room of exactly 3
        // is enough.
        int ok;
    } cases[] = {{0, 0}, {2, 0}, {3, 1}, {4, 1}};
    for (const Case& c : cases) {
        char buffer[8] = "#######";
        std::uint32_t size = c.room;
        int result = Ops().regQueryValue(key.handle, "DRIVE", buffer, &size);
        EXPECT_EQ(result == 0, c.ok == 1) << "room " << c.room;
        // The needed size comes back on failure as well, so a caller can learn it from a call with
        // room 0.
        EXPECT_EQ(size, 3u) << "room " << c.room;
        if (!c.ok) {
            // A failed query must not leave part of the value in the buffer.
            EXPECT_EQ(std::string(buffer), "#######") << "room " << c.room;
        }
    }
}

TEST_F(RegistryStoreTest, KeepsHandWrittenLinesAndReadsPlainValues) {
    const std::string before =
        "; kept\n[Software\\\\QEN\\\\HOLKMgr]\n\\class=Application Global Data\nDRIVE = D:\n";
    WriteFile(store, before);
    Key key(kKeyPath);
    ASSERT_EQ(key.result, 0);
    EXPECT_EQ(ReadFile(store), before) << "opening an existing key writes nothing";
    // The hand-written value has no sz: mark and blanks around its '='; it reads as D: with a
    // terminating zero added, 3 bytes in all.
    EXPECT_EQ(key.Query("DRIVE"), "D:\0"s);
    ASSERT_EQ(key.Set("Other", "x\0"s), 0);
    // The key's section is the last one, so the new value may only add text after the old content.
    EXPECT_EQ(ReadFile(store).substr(0, before.size()), before);
}

TEST_F(RegistryStoreTest, LocationIsReadAtEachCreateOrOpen) {
    const std::string otherStore = dir.Join("qen/other.ini");  // its folder is made too
    Key first(kKeyPath);
    ASSERT_EQ(first.Set("DRIVE", "C:\0"s), 0);
    // The first key is still open here; the change affects just the keys opened from now on.
    variable.Set(otherStore);
    Key second(kKeyPath);
    ASSERT_EQ(second.result, 0);
    EXPECT_TRUE(FileExists(otherStore));
    EXPECT_EQ(second.Query("DRIVE"), std::nullopt);
    ASSERT_EQ(first.Set("DRIVE", "D:\0"s), 0);  // an open key stays with its store
    EXPECT_EQ(first.Query("DRIVE"), "D:\0"s);
    EXPECT_EQ(second.Query("DRIVE"), std::nullopt);
}

TEST_F(RegistryStoreTest, UnusableLocationFailsTheCreateOrOpen) {
    const std::string folder = dir.Join("folder");
    std::filesystem::create_directory(folder);
    // A named pipe fails at once instead of waiting for a writer to come.
    const std::string pipe = dir.Join("pipe.ini");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    // Two missing folder levels are too many, while the single missing folder in the test above is
    // made.
    for (const std::string& location : {dir.Join("missing/deeper/registry.ini"), folder, pipe}) {
        variable.Set(location);
        // Starts as a non-null pointer that is never followed, so the null check below proves that
        // the failed call cleared it.
        platform::RegKey* handle = reinterpret_cast<platform::RegKey*>(&variable);
        EXPECT_NE(Ops().regCreateKey(kKeyPath, kClass, &handle), 0) << location;
        EXPECT_EQ(handle, nullptr) << location;
    }
    EXPECT_FALSE(FileExists(dir.Join("missing")));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

// The read-only open finds existing keys only, writes nothing, and its keys set no value.
TEST_F(RegistryStoreTest, OpenForReadingFindsExistingKeysAndWritesNothing) {
    platform::RegKey* handle = reinterpret_cast<platform::RegKey*>(&variable);
    EXPECT_EQ(Ops().regOpenKeyRead(kKeyPath, &handle), platform::kRegNotFound);
    EXPECT_EQ(handle, nullptr);
    EXPECT_FALSE(FileExists(store)) << "a missing store was made";

    const std::string before =
        "[Software\\\\QEN\\\\HOLKMgr]\n\\class=Application Global Data\nDRIVE=sz:D:\\x00\n";
    // The file holds the zero byte as the four characters \x00, which the query below must turn
    // back into one byte.
    WriteFile(store, before);
    EXPECT_EQ(Ops().regOpenKeyRead("Software\\QEN\\Other", &handle), platform::kRegNotFound);
    ASSERT_EQ(Ops().regOpenKeyRead("software\\qen\\holkmgr", &handle), 0);
    char buffer[8];
    std::uint32_t size = sizeof buffer;
    ASSERT_EQ(Ops().regQueryValue(handle, "DRIVE", buffer, &size), 0);
    EXPECT_EQ(std::string(buffer, size), "D:\0"s);
    // The size of 3 counts the literal's terminator, so the arguments are complete and the refusal
    // comes from the read-only handle.
    EXPECT_EQ(Ops().regSetString(handle, "DRIVE", "E:", 3), platform::kRegAccessDenied);
    EXPECT_EQ(Ops().regSetString(handle, "Other", "E:", 3), platform::kRegAccessDenied);
    Ops().regCloseKey(handle);
    // Compared after the close, so a write made while closing would show too.
    EXPECT_EQ(ReadFile(store), before);

    EXPECT_NE(Ops().regOpenKeyRead(nullptr, &handle), 0);
    EXPECT_NE(Ops().regOpenKeyRead(kKeyPath, nullptr), 0);
}

// A store of exactly size bytes: the key with "DRIVE" = D: first, then one long comment line.
std::string StoreOfSize(std::size_t size) {
    std::string text = "[Software\\\\QEN\\\\HOLKMgr]\n\\class=Application Global Data\nDRIVE=sz:D:\\x00\n";
    text += ";" + std::string(size - text.size() - 2, '-') + "\n";
    return text;
}

// A store of up to 1 MB is read; a larger one is unreadable, as a store that cannot be opened
// is: the create-or-open fails, a key opened before it grew finds no value and sets none, and
// the file is never replaced.
TEST_F(RegistryStoreTest, AStoreOverOneMegabyteIsNeitherReadNorReplaced) {
    constexpr std::size_t kLimit = 1024 * 1024;
    WriteFile(store, StoreOfSize(kLimit));
    ASSERT_EQ(ReadFile(store).size(), kLimit);
    // Opened while the store is exactly at the limit, and kept open while the loop below makes the
    // file grow under it.
    Key opened(kKeyPath);
    ASSERT_EQ(opened.result, 0);
    EXPECT_EQ(opened.Query("DRIVE"), "D:\0"s);

    // One byte over the limit checks the exact boundary; 3 MB checks a store far beyond it.
    for (std::size_t size : {kLimit + 1, 3 * kLimit}) {
        const std::string big = StoreOfSize(size);
        WriteFile(store, big);
        platform::RegKey* handle = reinterpret_cast<platform::RegKey*>(&variable);
        EXPECT_NE(Ops().regCreateKey(kKeyPath, kClass, &handle), 0) << size;
        EXPECT_EQ(handle, nullptr) << size;
        // Making a key that the store lacks must fail as well, since adding it would mean writing
        // the file anew.
        EXPECT_NE(Ops().regCreateKey("Software\\QEN\\New", kClass, &handle), 0) << size;
        EXPECT_EQ(opened.Query("DRIVE"), std::nullopt) << size;
        EXPECT_NE(opened.Set("DRIVE", "E:\0"s), 0) << size;
        // Compared inside EXPECT_TRUE so that a failure prints this message and not megabytes of
        // text.
        EXPECT_TRUE(ReadFile(store) == big) << size << ": the store was replaced";
    }
}

TEST_F(RegistryStoreTest, RefusesMissingArguments) {
    platform::RegKey* handle = nullptr;
    EXPECT_NE(Ops().regCreateKey(nullptr, kClass, &handle), 0);
    EXPECT_NE(Ops().regCreateKey(kKeyPath, kClass, nullptr), 0);
    // A valid key, so that each call using it below has just one bad argument to be refused for.
    Key key(kKeyPath);
    std::uint32_t size = 4;
    char buffer[4];
    EXPECT_NE(Ops().regQueryValue(nullptr, "DRIVE", buffer, &size), 0);
    EXPECT_NE(Ops().regQueryValue(key.handle, "DRIVE", buffer, nullptr), 0);
    EXPECT_NE(Ops().regSetString(nullptr, "DRIVE", "C:", 3), 0);
    EXPECT_NE(Ops().regSetString(key.handle, "DRIVE", nullptr, 3), 0);
    EXPECT_NE(Ops().regSetString(key.handle, "", "C:", 3), 0);
    // Closing a null handle must simply return; there is no result to check.
    Ops().regCloseKey(nullptr);
}

}  // namespace
