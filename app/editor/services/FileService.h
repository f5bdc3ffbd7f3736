#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>

#include <QString>

#include "editor/model/EditorErrors.h"
#include "primitives/PsBytes.h"

namespace tessaly {

// A whole file as it was read.
struct OpenedFile {
    QString path;
    PsBytes bytes;

    // The last component of `path` (split at both "\" and "/") without its extension; a dot
    // that starts the name does not start an extension.
    QString baseName() const;
};

// A file read or write that failed; the message names the operation.
class FileServiceException : public EditorException {
public:
    using EditorException::EditorException;
};

// Whole-file reads and writes. Stateless and safe from any thread; the file dialogs live with
// the widgets and hand the chosen paths to these.
class FileService {
public:
    // Throws FileServiceException "读取文件失败：" followed by the system's reason.
    OpenedFile openPath(const QString& path) const;
    // The same, mapped instead of copied, for a reader done with the bytes within one run (the
    // CLI): a file cut short by another program while mapped would end the process.
    OpenedFile mapPath(const QString& path) const;

    // Creates the missing folders above `path`, then replaces the file as a whole: the bytes go
    // to a temporary file in the same folder, are flushed to disk and renamed over `path`.
    // Throws FileServiceException "写入文件失败：" followed by the reason; `path` is then untouched.
    void writeBytes(const QString& path, std::span<const std::uint8_t> bytes) const;
};

// `name` usable as a file or folder name: each of \ / : * ? " < > | becomes "_", surrounding
// white space is trimmed, and an empty result becomes "untitled".
QString sanitizeFileName(const QString& name);

}  // namespace tessaly
