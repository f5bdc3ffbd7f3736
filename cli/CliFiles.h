#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "primitives/PsBytes.h"

namespace tessaly {
class FileServiceException;
}

namespace tessaly::cli {

// The whole file, mapped through the editor's file service; throws std::runtime_error
// "PATH: 读取文件失败：reason" when it cannot be read.
PsBytes readWholeFile(const std::filesystem::path& path);

// Replaces the file whole through the editor's file service (temporary file, then rename), so
// `path` holds either its old content or all of `bytes`. Throws std::runtime_error
// "PATH: 写入文件失败：reason"; nothing is left behind.
void writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Throws std::runtime_error "OUT: 写入文件失败：…" when `output` is `input` itself, by the same
// path or through a link: a command never writes over the file it reads.
void refuseToReplaceInput(const std::filesystem::path& input, const std::filesystem::path& output);

// "PATH: message", the form every command reports a file failure in.
std::string describeFileFailure(const std::filesystem::path& path, const FileServiceException& error);

}  // namespace tessaly::cli
