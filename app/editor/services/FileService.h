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
    // to a temporary file in the same folder, are flushed to disk and renamed over `path`, whose
    // mode is kept. A read-only file is not replaced. Throws FileServiceException "写入文件失败："
    // followed by the reason; `path` is then untouched and no temporary file is left.
    void writeBytes(const QString& path, std::span<const std::uint8_t> bytes) const;
};

// Whether both paths name one existing file, by the same path or through a link.
bool isSameFile(const QString& first, const QString& second);

struct FileNameCheck {
    QString name;
    // Windows reserves the name for a device, so it got an underscore.
    bool reserved = false;
    // Cut to fit the length file systems allow.
    bool shortened = false;
};

// `name` usable as a file or folder name here and on Windows: each of \ / : * ? " < > | and
// each control character becomes "_", surrounding white space is trimmed, an empty result
// becomes "untitled", a name of dots only becomes underscores, a name Windows reserves for a
// device (CON, NUL, COM1…, with or without an extension) gets "_" after its stem, and a name
// longer than 200 bytes in UTF-8 is cut after its last whole character that fits.
FileNameCheck checkFileName(const QString& name);
// checkFileName's name alone.
QString sanitizeFileName(const QString& name);

}  // namespace tessaly
