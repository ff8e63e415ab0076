// The shared library loaded with dlopen, driven on several series and unloaded with dlclose, as
// a host that loads indicators on demand does: afterwards it is gone from the process, no file
// of it stays open and, under LeakSanitizer, no block of it stays behind.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define QEN_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QEN_LEAK_CHECK 1
#endif
#endif
#ifdef QEN_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using QenWy = float (*)(const char*, void*, char*);

int OpenDescriptors() {
    int count = 0;
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr) return -1;
    while (dirent* entry = readdir(fds)) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(fds);
    return count;
}

// Slot i of the record holds its float in the first four of its eight bytes.
void SetSlot(unsigned char* record, int slot, float value) { std::memcpy(record + 8 * slot, &value, sizeof value); }

float SendBar(QenWy entry, const char* symbol, float bar, float smoothing) {
    unsigned char record[190 * 8] = {};
    const float slots[][2] = {{0, 1190111}, {1, 1852},  {2, 95},       {3, 100 + bar}, {4, 90},
                              {5, 95},      {7, bar},   {8, 5},        {9, 1},         {11, 3},
                              {12, smoothing}, {15, 50}, {17, 255},    {19, 16711680}};
    for (const auto& [slot, value] : slots) SetSlot(record, static_cast<int>(slot), value);
    char errorText[1024] = "";
    return entry(symbol, record, errorText);
}

TEST(Unload, CallsOnSeveralSeriesLeaveNothingBehind) {
    char folder[] = "/tmp/qen-unload-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    setenv("QEN_REGISTRY_FILE", (std::string(folder) + "/registry.ini").c_str(), 1);
    const int descriptorsBefore = OpenDescriptors();

    void* library = dlopen(QEN_WYX_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto entry = reinterpret_cast<QenWy>(dlsym(library, "QEN_WY"));
    ASSERT_NE(entry, nullptr);
    for (const char* symbol : {"ES", "NQ", "CL"}) {
        for (float bar = 1; bar <= 6; ++bar) {
            EXPECT_EQ(SendBar(entry, symbol, bar, symbol[0] == 'C' ? 3.0f : 0.0f), bar < 4 ? 0.0f : bar)
                << symbol << " bar " << bar;
        }
    }
    EXPECT_EQ(dlclose(library), 0);

    EXPECT_EQ(dlopen(QEN_WYX_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library is still mapped";
    EXPECT_EQ(OpenDescriptors(), descriptorsBefore) << "a file of the library stayed open";
#ifdef QEN_LEAK_CHECK
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "blocks of the library outlived it";
#endif
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    unsetenv("QEN_REGISTRY_FILE");
}

}  // namespace
