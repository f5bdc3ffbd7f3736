#include "CliCommands.h"

#include <iostream>

namespace tessaly::cli {

namespace {

const char* kUsage =
    "usage: tessaly-cli info FILE\n";

} // namespace

int run(const std::vector<std::string>& args) {
    if (args.empty()) {
        std::cerr << kUsage;
        return 2;
    }
    std::cerr << "tessaly-cli: unknown command \"" << args[0] << "\"\n" << kUsage;
    return 2;
}

} // namespace tessaly::cli
