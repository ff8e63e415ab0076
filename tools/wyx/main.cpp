#include <string>
#include <vector>

#include "command_line.h"
#include "system/system.h"

int main(int argc, char** argv) {
    // File names arrive as UTF-8 on every system (on Windows from the wide command line).
    std::vector<std::string> arguments = wyx::Utf8Arguments(argc, argv);
    std::vector<char*> pointers;
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    return wyx::Main(static_cast<int>(arguments.size()), pointers.data(), wyx::LinkedEntryPoints());
}
