#include "CliCommands.h"

#include <iostream>

#include "InfoCommand.h"

namespace tessaly::cli {

namespace {

const char* kUsage = "usage: tessaly-cli info FILE\n";

}  // namespace

int run(const std::vector<std::string>& args) {
    if (args.empty()) {
        std::cerr << kUsage;
        return 2;
    }
    if (args[0] == "info") {
        if (args.size() != 2) {
            std::cerr << kUsage;
            return 2;
        }
        return runInfo(args[1], std::cout, std::cerr);
    }
    std::cerr << "tessaly-cli: unknown command \"" << args[0] << "\"\n" << kUsage;
    return 2;
}

}  // namespace tessaly::cli
