#include "editor/services/FileService.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "editor/services/PathNames.h"
#include "primitives/PsMappedFile.h"

namespace tessaly {

namespace {

QString readFailure(const QString& reason) {
    return QStringLiteral("读取文件失败：") + reason;
}

QString writeFailure(const QString& reason) {
    return QStringLiteral("写入文件失败：") + reason;
}

PsBytes readWhole(QFile& file) {
    const qint64 size = file.size();
    PsByteBuffer buffer(static_cast<std::size_t>(size));
    qint64 done = 0;
    while (done < size) {
        const qint64 count = file.read(reinterpret_cast<char*>(buffer.data()) + done, size - done);
        if (count < 0) throw FileServiceException(readFailure(file.errorString()));
        if (count == 0) break;  // the file shrank while it was read
        done += count;
    }
    return buffer.freeze(static_cast<std::size_t>(done));
}

void createParentFolders(const QString& path) {
    std::error_code error;
    std::filesystem::create_directories(QFileInfo(path).filesystemAbsolutePath(), error);
    if (error) throw FileServiceException(writeFailure(QString::fromLocal8Bit(error.message())));
}

void writeAtomically(const QString& path, std::span<const std::uint8_t> bytes) {
    // Without a fallback to writing in place, so a failed write never leaves half a file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) throw FileServiceException(writeFailure(file.errorString()));
    const auto size = static_cast<qint64>(bytes.size());
    if (size > 0 && file.write(reinterpret_cast<const char*>(bytes.data()), size) != size) {
        throw FileServiceException(writeFailure(file.errorString()));
    }
    // Flushes to disk, then renames; on failure the temporary file is removed.
    if (!file.commit()) throw FileServiceException(writeFailure(file.errorString()));
}

}  // namespace

QString OpenedFile::baseName() const {
    return pathBaseName(path);
}

OpenedFile FileService::openPath(const QString& path) const {
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) throw FileServiceException(readFailure(file.errorString()));
        return OpenedFile{path, readWhole(file)};
    } catch (const FileServiceException&) {
        throw;
    } catch (const std::exception& error) {
        throw FileServiceException(readFailure(QString::fromLocal8Bit(error.what())));
    }
}

OpenedFile FileService::mapPath(const QString& path) const {
    try {
        return OpenedFile{path, mapPsFile(QFileInfo(path).filesystemFilePath())};
    } catch (const std::system_error& error) {
        throw FileServiceException(readFailure(QString::fromLocal8Bit(error.code().message())));
    }
}

void FileService::writeBytes(const QString& path, std::span<const std::uint8_t> bytes) const {
    try {
        createParentFolders(path);
        writeAtomically(path, bytes);
    } catch (const FileServiceException&) {
        throw;
    } catch (const std::exception& error) {
        throw FileServiceException(writeFailure(QString::fromLocal8Bit(error.what())));
    }
}

QString sanitizeFileName(const QString& name) {
    static constexpr QStringView kForbidden = u"\\/:*?\"<>|";
    QString result = name;
    for (QChar& c : result) {
        if (kForbidden.contains(c)) c = u'_';
    }
    result = result.trimmed();
    if (result.isEmpty()) return QStringLiteral("untitled");
    // "." and ".." would name the export folder itself or its parent (and Windows drops trailing
    // dots, so "..." too): such a name must never lead a write out of its own folder.
    if (result.count(u'.') == result.size()) result.fill(u'_');
    return result;
}

}  // namespace tessaly
