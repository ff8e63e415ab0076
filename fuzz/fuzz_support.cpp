/*
 * Confines the library to a private folder while it is fuzzed and turns each broken rule it
 * detects into a crash. Init makes the folder, creates the heap and the log, and replaces four
 * platform functions with the ones defined here. An input then runs between StartInput, which
 * brings the library back to a known state, and EndInput, which tears everything down and checks
 * the log and the heap. The heap and log pointers stay null until Init, so the switches and
 * counters that use them need Init or StartInput first.
 */
#include "fuzz_support.h"

#include <cmath>
#include <cfloat>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>

#include "config/settings.h"
#include "entry/host_adapter.h"
#include "support/seam_kit.h"
#include "log/log.h"
#include "platform/platform.h"
#include "series/registry.h"

namespace fuzz_support {
namespace {

// Set once by Init. A non-empty gFolder also marks that Init has run.
std::string gFolder;
std::string gHomeFolder;
std::string gExecutable;

// The seam kit's heap and log file, for the life of the process.
seam_kit::FaultyHeap* gHeap = nullptr;
seam_kit::MemoryLog* gLog = nullptr;
long gMessageBoxes = 0;

// True for a path strictly inside folder. The slash test keeps out siblings that share the prefix:
// for the folder /tmp/a, /tmp/a/x is below it, while /tmp/ab and /tmp/a itself are not. The index
// is in range because the comparison before it matched that many characters.
bool Below(const char* path, const std::string& folder) {
    return path != nullptr && std::strncmp(path, folder.c_str(), folder.size()) == 0 &&
           path[folder.size()] == '/';
}

void MessageBox(const char*, const char*) { ++gMessageBoxes; }

// Stops at the first rule of the log file that was broken, or at a log outside the home folder.
void CheckLog() {
    if (!gLog->faults.empty()) Fail("the log file's rules were broken", gLog->faults.front());
    for (const std::string& path : gLog->paths) {
        if (!Below(path.c_str(), gHomeFolder)) Fail("the log file lies outside the home folder", path);
    }
}

// ---- Files and folders ---------------------------------------------------------------------

int ExecutablePath(char* out, int size) {
    // The terminating zero needs room too, so a path of 20 characters needs a size of at least 21;
    // with less, the answer is 0 and out is untouched.
    if (static_cast<int>(gExecutable.size()) >= size) return 0;
    std::memcpy(out, gExecutable.c_str(), gExecutable.size() + 1);
    return static_cast<int>(gExecutable.size());
}

// Folders are made below the private folder only: a drive letter or a path of the input must
// never reach the machine's own folders.
int MakeFolder(const char* path) {
    if (!Below(path, gFolder)) return -1;
    return platform::DefaultOps().makeFolder(path);
}

int ProfileWrite(const char* section, const char* key, const char* value, const char* path) {
    // A refused folder is an ordinary failure for the caller to handle, but a settings write that
    // leaves the private folder ends the run.
    if (!Below(path, gFolder)) Fail("a settings write outside the private folder", path ? path : "");
    return platform::DefaultOps().profileWrite(section, key, value, path);
}

void RemoveFolder() {
    // The error code overload keeps a failed removal from throwing while the process exits.
    std::error_code ignored;
    if (!gFolder.empty()) std::filesystem::remove_all(gFolder, ignored);
}

std::string MakePrivateFolder() {
    const char* base = "/dev/shm";
    if (!std::filesystem::is_directory(base)) {
        const char* tmp = std::getenv("TMPDIR");
        base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    }
    std::string pattern = std::string(base) + "/qen-fuzz-XXXXXX";
    // mkdtemp replaces the trailing X characters in place, so pattern holds the real folder name
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) Fail("no private folder could be made", pattern);
    return pattern;
}

}  // namespace

void Init() {
    if (!gFolder.empty()) return;
    gFolder = MakePrivateFolder();
    // Registered after gFolder was constructed, so the handler runs before that string is
    // destroyed and can still read the name.
    std::atexit(RemoveFolder);
    gHomeFolder = gFolder + "/host";
    std::filesystem::create_directory(gHomeFolder);
    gExecutable = gHomeFolder + "/Host64";
    const std::string store = gFolder + "/registry.ini";
    setenv("QEN_REGISTRY_FILE", store.c_str(), 1);
    setenv("QEN_WYX_HOME", gHomeFolder.c_str(), 1);

    gHeap = new seam_kit::FaultyHeap();
    gHeap->SetLargestBlock(kLargestBlock);
    gLog = new seam_kit::MemoryLog();
    platform::Operations& ops = platform::Ops();
    ops.executablePath = ExecutablePath;
    ops.makeFolder = MakeFolder;
    ops.profileWrite = ProfileWrite;
    ops.messageBox = MessageBox;
}

const std::string& Folder() { return gFolder; }
const std::string& HomeFolder() { return gHomeFolder; }

void StartInput() {
    Init();
    // Failure injection goes off before the resets below, so that what the previous input set up
    // cannot disturb them.
    gHeap->FailAfter(-1);
    gLog->writesFail = false;
    gLog->commitsFail = false;
    gLog->Clear();
    gMessageBoxes = 0;
    SeriesRegistry().DeleteAll();
    ResetLogWriter();
    ResetSettingsCaches();
    ReleaseValueArrayName();
}

void EndInput() {
    // The teardown runs without injected failures. The checks come last because the log may be
    // open and blocks may be live until the series, the log writer and the array name are
    // released.
    gHeap->StopFailing();
    SeriesRegistry().DeleteAll();
    ResetLogWriter();
    ReleaseValueArrayName();
    CheckLog();
    if (gLog->open) Fail("the log file stayed open after the writer was reset");
    if (gHeap->StrayReleases() != 0) Fail("a block was given back that the seam never handed out");
    if (gHeap->LiveBlocks() != 0) {
        Fail("blocks of the seam stay live after every series was destroyed",
             std::to_string(gHeap->LiveBlocks()) + " blocks");
    }
}

void FailAllocationAfter(long after) { gHeap->FailAfter(after); }
bool AllocationFailed() { return gHeap->Refused(); }
long LiveBlocks() { return gHeap->LiveBlocks(); }
void SetLogWritesFail(bool fail) { gLog->writesFail = fail; }
void SetLogCommitsFail(bool fail) { gLog->commitsFail = fail; }
long LogLines() { return gLog->lines; }
long MessageBoxes() { return gMessageBoxes; }

void Fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "\n*** finding: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    std::fflush(stderr);
    // The trap raises a fatal signal, which the fuzzer reports as a crash and for which it keeps
    // the input.
    __builtin_trap();
}

float PickFloat(FuzzedDataProvider& in, std::initializer_list<float> limits) {
    static const float kSpecial[] = {
        std::numeric_limits<float>::quiet_NaN(),
        -std::numeric_limits<float>::quiet_NaN(),
        std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity(),
        0.0f,
        -0.0f,
        FLT_MIN,
        std::numeric_limits<float>::denorm_min(),
        -std::numeric_limits<float>::denorm_min(),
        FLT_MAX,
        -FLT_MAX,
        2147483648.0f,
        -2147483648.0f,
        2147483520.0f,  // the largest float below 2^31
        -2147483904.0f, // the largest float magnitude below -2^31
        16777216.0f,
        1e9f,
        -1e9f,
    };
    // Cases 1 and 2 both lead to the slot's limits, which gives them two of the seven outcomes.
    switch (in.ConsumeIntegralInRange<int>(0, 6)) {
        case 0: return kSpecial[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kSpecial) - 1)];
        case 1:
        case 2: {
            if (limits.size() == 0) return 0.0f;
            const float limit = limits.begin()[in.ConsumeIntegralInRange<std::size_t>(0, limits.size() - 1)];
            // The limit itself, or its neighbour just inside or just outside.
            switch (in.ConsumeIntegralInRange<int>(0, 3)) {
                case 0: return std::nextafter(limit, -std::numeric_limits<float>::infinity());
                case 1: return std::nextafter(limit, std::numeric_limits<float>::infinity());
                // Values 2 and 3 both land here, so the exact limit comes up as often as its two
                // neighbours together.
                default: return limit;
            }
        }
        case 3: return static_cast<float>(in.ConsumeIntegralInRange<int>(-20, 120));
        case 4: {
            const auto bits = in.ConsumeIntegral<std::uint32_t>();
            float value;
            // Copying the bits reaches every float pattern, including NaNs with any payload, which
            // the conversions from integers below and above cannot give.
            std::memcpy(&value, &bits, sizeof value);
            return value;
        }
        case 5: return in.ConsumeFloatingPoint<float>();
        default: return static_cast<float>(in.ConsumeIntegral<std::int32_t>());
    }
}

std::string PickSymbol(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 5)) {
        case 0: return "";
        case 1: return "%s%n%d%x%999999999d%.*f%ls%c";
        case 2: {
            // Long: past the formatter's limit of 100,000 characters, or just around it.
            static const std::size_t kLengths[] = {9999, 10000, 50000, 99990, 100000, 100001, 120000};
            const std::size_t n = kLengths[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kLengths) - 1)];
            // The fill starts at 1 because a zero byte would end the text early for code that
            // reads it as a C string.
            const char fill = static_cast<char>(in.ConsumeIntegralInRange<int>(1, 255));
            return std::string(n, fill);
        }
        default: {
            std::string symbol = in.ConsumeRandomLengthString(64);
            // Cut at the first zero byte, so that the length equals what strlen sees. Without a
            // zero byte, find gives npos and the whole text stays.
            return symbol.substr(0, symbol.find('\0'));
        }
    }
}

// Takes the longest of three message forms, each cut as the formatter cuts it, and adds the
// terminating zero. For a symbol of 4 characters the first form has 24 + 4 + 2 + 45 = 75, the key
// 176 and the second form 20 + 4 + 4 + 176 = 204, so the answer is 205. For very long symbols it
// levels off at 100001.
std::size_t LongestTrendMessage(std::size_t symbolLength) {
    constexpr std::size_t kFormatted = 100000;  // CTxt::Format keeps no more
    const auto cut = [](std::size_t n) { return n < kFormatted ? n : kFormatted; };
    // "Invalid BarType %d (Int %d)" with two 11-character numbers.
    const std::size_t barTypeText = 16 + 11 + 6 + 11 + 1;
    const std::size_t missingDetails = cut(24 + symbolLength + 2 + barTypeText);
    // The series key: "QENWYX_", the symbol, the longest bar type name ("LinBrk" and an
    // 11-character number), two 11-character numbers and three floats without decimals of up
    // to 40 characters ("-" and the 39 digits of the largest float).
    const std::size_t key = cut(7 + symbolLength + 1 + 17 + 2 * (1 + 11) + 3 * (1 + 40));
    const std::size_t missingManager = cut(20 + symbolLength + 4 + key);
    const std::size_t internal = 20;  // "Internal Error (999)"
    std::size_t longest = missingDetails;
    if (missingManager > longest) longest = missingManager;
    if (internal > longest) longest = internal;
    return longest + 1;
}

}  // namespace fuzz_support
