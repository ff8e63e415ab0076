#include "command_line.h"

int main(int argc, char** argv) { return wyx::Main(argc, argv, wyx::LinkedEntryPoints()); }
