#include "CliFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#include "primitives/PsMappedFile.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace tessaly::cli {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Removes the temporary file unless it has been renamed into place.
class TemporaryFile {
public:
    explicit TemporaryFile(std::filesystem::path path) : m_path(std::move(path)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        std::error_code ignored;
        if (!m_committed) std::filesystem::remove(m_path, ignored);
    }

    const std::filesystem::path& path() const { return m_path; }
    void commit() { m_committed = true; }

private:
    std::filesystem::path m_path;
    bool m_committed = false;
};

[[noreturn]] void failReading(const std::filesystem::path& path, const std::string& reason) {
    throw std::runtime_error("cannot read " + path.string() + ": " + reason);
}

[[noreturn]] void failWriting(const std::filesystem::path& path, const std::string& reason) {
    throw std::runtime_error("cannot write " + path.string() + ": " + reason);
}

// "x" makes the open fail when the name exists, so another file is never overwritten.
FileHandle openNew(const std::filesystem::path& path) {
#ifdef _WIN32
    return FileHandle(_wfopen(path.c_str(), L"wbx"));
#else
    return FileHandle(std::fopen(path.c_str(), "wbx"));
#endif
}

std::filesystem::path siblingName(const std::filesystem::path& path, std::uint32_t tag) {
    return path.parent_path() / ("." + path.filename().string() + ".tmp-" + std::to_string(tag));
}

void writeAndClose(FileHandle file, std::span<const std::uint8_t> bytes, const std::filesystem::path& path) {
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
        failWriting(path, std::strerror(errno));
    }
    if (std::fflush(file.get()) != 0) failWriting(path, std::strerror(errno));
#ifndef _WIN32
    // The data must be on disk before the rename makes it the file's content.
    if (::fsync(::fileno(file.get())) != 0) failWriting(path, std::strerror(errno));
#endif
    if (std::fclose(file.release()) != 0) failWriting(path, std::strerror(errno));
}

}  // namespace

PsBytes readWholeFile(const std::filesystem::path& path) {
    // Mapped, not read: the decoder touches each page once, and a copy would cost fresh memory.
    try {
        return mapPsFile(path);
    } catch (const std::system_error& e) {
        failReading(path, e.code().message());
    }
}

void writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::random_device seed;
    std::mt19937 tags(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path name = siblingName(path, tags());
        FileHandle file = openNew(name);
        if (!file) {
            if (errno == EEXIST) continue;
            failWriting(path, std::strerror(errno));
        }
        TemporaryFile temporary(name);
        writeAndClose(std::move(file), bytes, path);
        std::error_code error;
        std::filesystem::rename(temporary.path(), path, error);
        if (error) failWriting(path, error.message());
        temporary.commit();
        return;
    }
    failWriting(path, "no free temporary file name");
}

}  // namespace tessaly::cli
