// The shared library as a host loads it: the entry points by name, and nothing else of ours.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

std::set<std::string> EntryNames() {
    std::set<std::string> names;
    std::istringstream list(QEN_ENTRY_LIST);
    for (std::string name; std::getline(list, name, ',');) names.insert(name);
    return names;
}

// Names of the dynamic symbols the library defines, as nm lists them ("addr type name").
std::set<std::string> DefinedDynamicSymbols() {
    const std::string command = std::string(QEN_NM) + " -D --defined-only '" + QEN_WYX_PATH + "'";
    std::set<std::string> names;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return names;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (!(fields >> address >> type >> name)) continue;
        names.insert(name.substr(0, name.find('@')));  // without a version suffix
    }
    EXPECT_EQ(pclose(pipe), 0) << command;
    return names;
}

TEST(SharedLibrary, DefinesNoDynamicSymbolButTheEntryPoints) {
    const std::set<std::string> entries = EntryNames();
    const std::set<std::string> defined = DefinedDynamicSymbols();
    EXPECT_EQ(defined.count("QEN_WY"), 1u);
    for (const std::string& name : defined) {
        EXPECT_EQ(entries.count(name), 1u) << "exported symbol that is no entry point: " << name;
    }
}

TEST(SharedLibrary, EntryPointsResolveByTheirPlainNames) {
    void* library = dlopen(QEN_WYX_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    EXPECT_NE(dlsym(library, "QEN_WY"), nullptr);
    for (const std::string& name : DefinedDynamicSymbols()) {
        EXPECT_NE(dlsym(library, name.c_str()), nullptr) << name;
    }
    // The engine behind the entry stays hidden, under its plain and its C++ name.
    EXPECT_EQ(dlsym(library, "RunTrendUpdate"), nullptr);
    EXPECT_EQ(dlsym(library, "_Z14RunTrendUpdatePKcP11TrendVectorPc"), nullptr);
    dlclose(library);
}

}  // namespace
