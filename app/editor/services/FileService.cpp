#include "editor/services/FileService.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>
#include <QTextBoundaryFinder>

#include "editor/services/PathNames.h"
#include "editor/services/PendingWrites.h"
#include "primitives/PsMappedFile.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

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

QString systemReason(const std::error_code& error) {
    return QString::fromLocal8Bit(error.message());
}

void refuseReadOnly(const QFileInfo& target) {
    // By its mode, not by access(): the owner of a read-only file (and root) could still replace it.
    if (target.exists() && !(target.permissions() & QFileDevice::WriteOwner))
        throw FileServiceException(writeFailure(QStringLiteral("文件是只读的")));
}

// A new, hidden file beside `target`, created with the default mode (as the target would be).
// The name does not grow with the target's, which may already be as long as names get.
QString createTemporaryBeside(const QFileInfo& target, QFile& file) {
    for (int attempt = 0;; ++attempt) {
        const QString name = QStringLiteral(".tessaly-%1.tmp")
                                 .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        file.setFileName(target.dir().filePath(name));
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            return file.fileName();
        if (attempt == 10 || !QFileInfo::exists(file.fileName()))
            throw FileServiceException(writeFailure(file.errorString()));
    }
}

void syncToDisk(QFile& file) {
#ifdef _WIN32
    const int failed = _commit(file.handle());
#else
    const int failed = ::fsync(file.handle());
#endif
    if (failed != 0) throw FileServiceException(writeFailure(systemReason({errno, std::generic_category()})));
}

void writeAtomically(const QString& path, std::span<const std::uint8_t> bytes) {
    // The bytes go to a temporary file that is renamed over the target when complete, so a failed
    // or interrupted write never leaves half a file, and never a temporary one either.
    // A link is followed: the file it names is replaced, the link stays.
    const QFileInfo named(path);
    const QFileInfo target(named.isSymLink() ? named.symLinkTarget() : path);
    refuseReadOnly(target);
    QFile file;
    const std::filesystem::path temporary =
        QFileInfo(createTemporaryBeside(target, file)).filesystemFilePath();
    const PendingWrite pending(temporary);
    try {
        const auto size = static_cast<qint64>(bytes.size());
        // Unbuffered, so the system's reason (a full disk) reaches errorString.
        for (qint64 done = 0; done < size;) {
            const qint64 count = file.write(reinterpret_cast<const char*>(bytes.data()) + done, size - done);
            if (count <= 0) throw FileServiceException(writeFailure(file.errorString()));
            done += count;
        }
        syncToDisk(file);
        if (target.exists()) file.setPermissions(target.permissions());
        file.close();
        std::error_code error;
        std::filesystem::rename(temporary, target.filesystemFilePath(), error);
        if (error) throw FileServiceException(writeFailure(systemReason(error)));
    } catch (...) {
        file.close();
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw;
    }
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

namespace {

// Most file systems allow 255 bytes a name. A group's name also carries " (2)" and ".psd".
constexpr qsizetype kMaxNameBytes = 200;

bool isReservedOnWindows(const QString& name) {
    // The device names, whatever follows their first dot, in any letter case.
    const QString stem = name.section(u'.', 0, 0).trimmed().toUpper();
    static const QStringList kDevices{QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                      QStringLiteral("NUL")};
    if (kDevices.contains(stem)) return true;
    return stem.size() == 4 &&
           (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT"))) &&
           stem.at(3) >= u'1' && stem.at(3) <= u'9';
}

// The longest prefix of whole characters (graphemes) that fits kMaxNameBytes in UTF-8.
QString shortened(const QString& name) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    qsizetype fits = 0;
    qsizetype bytes = 0;
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
        bytes += QStringView(name).sliced(fits, at - fits).toUtf8().size();
        if (bytes > kMaxNameBytes) break;
        fits = at;
    }
    return name.left(fits).trimmed();
}

}  // namespace

FileNameCheck checkFileName(const QString& name) {
    static constexpr QStringView kForbidden = u"\\/:*?\"<>|";
    FileNameCheck check{name, false, false};
    QString& result = check.name;
    for (QChar& c : result) {
        if (kForbidden.contains(c)) c = u'_';
    }
    result = result.trimmed();
    // Control characters (NUL, escape sequences) are as unusable in names as the rest.
    for (QChar& c : result) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) c = u'_';
    }
    if (result.isEmpty()) return {QStringLiteral("untitled"), false, false};
    // "." and ".." would name the export folder itself or its parent (and Windows drops trailing
    // dots, so "..." too): such a name must never lead a write out of its own folder.
    if (result.count(u'.') == result.size()) result.fill(u'_');
    // The files travel to Windows, where these names open devices.
    if (isReservedOnWindows(result)) {
        result.insert(result.indexOf(u'.') < 0 ? result.size() : result.indexOf(u'.'), u'_');
        check.reserved = true;
    }
    if (result.toUtf8().size() > kMaxNameBytes) {
        result = shortened(result);
        check.shortened = true;
    }
    return check;
}

QString sanitizeFileName(const QString& name) {
    return checkFileName(name).name;
}

bool isSameFile(const QString& first, const QString& second) {
    std::error_code error;
    const bool same = std::filesystem::equivalent(QFileInfo(first).filesystemFilePath(),
                                                  QFileInfo(second).filesystemFilePath(), error);
    return !error && same;
}

}  // namespace tessaly
