#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "primitives/PsBytes.h"

namespace tessaly::test {

// The folder of real documents, or an empty path when it is absent.
std::filesystem::path fixturesDir();
// Every .psd and .psb file in the fixtures folder, sorted by name.
std::vector<std::filesystem::path> fixtureFiles();
std::filesystem::path fixture(const std::string& name);
PsBytes readFile(const std::filesystem::path& path);
PsBytes bytesOf(std::initializer_list<int> values);

} // namespace tessaly::test

// Skips the current test when the fixtures folder is missing.
#define TESSALY_REQUIRE_FIXTURES()                                                   \
    do {                                                                             \
        if (::tessaly::test::fixturesDir().empty()) GTEST_SKIP() << "no fixtures folder"; \
    } while (0)
