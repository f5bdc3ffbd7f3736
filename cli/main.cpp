#include <cstdio>
#include <string>
#include <vector>

#include "CliCommands.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return tessaly::cli::run(args);
}
