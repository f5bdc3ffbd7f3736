#include "support/Fixtures.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tessaly::test {

std::filesystem::path fixturesDir() {
    // The environment may name it differently, as Windows sees the same folder ("Z:\...") under Wine.
    const char* override = std::getenv("TESSALY_FIXTURES_DIR");
    const std::filesystem::path dir = override && *override ? override : TESSALY_FIXTURES_DIR;
    return std::filesystem::is_directory(dir) ? dir : std::filesystem::path{};
}

std::vector<std::filesystem::path> fixtureFiles() {
    std::vector<std::filesystem::path> files;
    const auto dir = fixturesDir();
    if (dir.empty()) return files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const auto ext = entry.path().extension();
        if (ext == ".psd" || ext == ".psb") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::filesystem::path fixture(const std::string& name) { return fixturesDir() / name; }

PsBytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path.string());
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return PsBytes(std::move(bytes));
}

PsBytes bytesOf(std::initializer_list<int> values) {
    std::vector<std::uint8_t> bytes;
    for (int v : values) bytes.push_back(static_cast<std::uint8_t>(v));
    return PsBytes(std::move(bytes));
}

} // namespace tessaly::test
