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

// An output that would land outside the folder it was meant for; the message names the path.
class OutputPathException : public EditorException {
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

    // Makes sure a write to `path` stays inside `root`: the path must lie inside it by its text
    // (liesInside), and the folders between are created one at a time, each only once the one
    // above it is found inside `root` with links followed; a file already at `path` must be
    // inside too when its links are followed. Creates `root` when it is missing. Throws
    // OutputPathException for a path outside, FileServiceException when a folder cannot be made.
    void prepareOutputPath(const QString& root, const QString& path) const;
};

// Throws OutputPathException, naming `path`, unless it lies inside `root` by its text (liesInside).
void requireInside(const QString& root, const QString& path);
// As requireInside, and every part of `path` that exists already (folders, the file) lies inside
// `root` with links followed. Changes nothing on disk.
void checkOutputPath(const QString& root, const QString& path);

// Whether both paths name one existing file, by the same path or through a link.
bool isSameFile(const QString& first, const QString& second);

struct FileNameCheck {
    QString name;
    // Windows reserves the name for a device, so it got an underscore.
    bool reserved = false;
    // Cut to fit the length file systems allow.
    bool shortened = false;
};

// `name` usable as a file or folder name here and on Windows, in this order: each of
// \ / : * ? " < > |, each control character and each half of a broken UTF-16 pair becomes "_";
// surrounding white space is trimmed; a name longer than 200 bytes in UTF-8 is cut after its last
// whole character (grapheme) that fits, and trimmed again; an empty result becomes "untitled";
// in a name of dots and spaces only the dots become underscores; dots and spaces at the end go
// (Windows drops them); a name Windows reserves for a device (CON, NUL, COM1…, with or without an
// extension) gets "_" after its stem. The result is never empty, ".", ".." or over the limit.
FileNameCheck checkFileName(const QString& name);
// The names Windows and macOS take for one file have one key: Unicode simple case folding of
// the NFC form. Names are told apart by their keys wherever Tessaly decides them.
QString fileNameKey(const QString& name);
// checkFileName's name alone.
QString sanitizeFileName(const QString& name);

}  // namespace tessaly
