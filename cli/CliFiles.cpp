/*
 * Wraps the editor's file service for the command-line tools. It turns the service's exceptions
 * into std::runtime_error messages that begin with the path.
 */
#include "CliFiles.h"

#include <stdexcept>

#include <QString>

#include "editor/services/FileService.h"

namespace tessaly::cli {

namespace {

// The path goes through UTF-16 so that non-ASCII names reach Qt unchanged.
QString qtPath(const std::filesystem::path& path) {
    return QString::fromStdU16String(path.u16string());
}

}  // namespace

PsBytes readWholeFile(const std::filesystem::path& path) {
    try {
        // Mapped, not read: decoding touches each page once, and a copy would cost fresh memory.
        return FileService().mapPath(qtPath(path)).bytes;
    } catch (const FileServiceException& e) {
        // The service exception is replaced, so callers see only the runtime_error that carries
        // the path.
        throw std::runtime_error(describeFileFailure(path, e));
    }
}

void writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    try {
        FileService().writeBytes(qtPath(path), bytes);
    } catch (const FileServiceException& e) {
        throw std::runtime_error(describeFileFailure(path, e));
    }
}

void refuseToReplaceInput(const std::filesystem::path& input, const std::filesystem::path& output) {
    if (isSameFile(qtPath(input), qtPath(output)))
        throw std::runtime_error(output.string() + ": 写入文件失败：这是输入文件本身，不会覆盖它");
}

std::string describeFileFailure(const std::filesystem::path& path, const FileServiceException& error) {
    // The message is the service's own text, converted from QString.
    return path.string() + ": " + error.message().toStdString();
}

}  // namespace tessaly::cli
