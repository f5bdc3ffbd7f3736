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
#include <fcntl.h>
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
#if defined(__linux__)
    // Once on disk, the file's pages leave the cache: a batch writes a file per group that it never
    // reads again, and the next file's pages are then those just let go instead of fresh ones
    // (each a fault in the host of a virtual machine). Only advice; nothing depends on it.
    ::posix_fadvise(file.handle(), 0, 0, POSIX_FADV_DONTNEED);
#endif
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

namespace fs = std::filesystem;

[[noreturn]] void refuseOutside(const QString& path) {
    throw OutputPathException(QStringLiteral("输出位置不在导出文件夹内：") + QDir::toNativeSeparators(path));
}

// Both canonical: `inner` is `outer` or below it.
bool within(const fs::path& inner, const fs::path& outer) {
    const auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return o == outer.end();
}

// Links followed, also a link whose target is missing (weakly_canonical stops at one of those).
fs::path resolved(const fs::path& path) {
    std::error_code error;
    fs::path at = path;
    for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(at, error)); ++hops) {
        const fs::path target = fs::read_symlink(at, error);
        if (error) break;
        at = target.is_absolute() ? target : at.parent_path() / target;
    }
    fs::path result = fs::weakly_canonical(at, error);
    if (error) throw FileServiceException(writeFailure(systemReason(error)));
    return result;
}

fs::path nativePath(const QString& path) {
    return fs::path(path.toStdU16String());
}

// Walks from `root` down to `path`, checking each part that exists with links followed; with
// `create` the missing folders are made on the way (never below one found outside), without it the
// walk ends at the first part that does not exist, as nothing below it can lead elsewhere.
void walkInside(const QString& root, const QString& path, bool create) {
    requireInside(root, path);
    const fs::path rootPath = QFileInfo(root).filesystemAbsoluteFilePath();
    std::error_code error;
    if (create) {
        fs::create_directories(rootPath, error);
        if (error) throw FileServiceException(writeFailure(systemReason(error)));
    } else if (!fs::exists(rootPath)) {
        return;
    }
    const fs::path base = resolved(rootPath);
    QStringList parts = QString(path.mid(root.size())).replace(u'\\', u'/').split(u'/', Qt::SkipEmptyParts);
    const fs::path file = nativePath(parts.takeLast());
    fs::path at = rootPath;
    for (const QString& part : parts) {
        at /= nativePath(part);
        if (!fs::exists(fs::symlink_status(at))) {
            if (!create) return;
            fs::create_directory(at, error);
            if (error) throw FileServiceException(writeFailure(systemReason(error)));
        }
        if (!within(resolved(at), base)) refuseOutside(path);
    }
    // A link left where the file goes would have the write replace what it names.
    if (fs::exists(fs::symlink_status(at / file)) && !within(resolved(at / file), base)) refuseOutside(path);
}

// Any other failure of the walk is one of writing.
void walkGuarded(const QString& root, const QString& path, bool create) {
    try {
        walkInside(root, path, create);
    } catch (const EditorException&) {
        throw;
    } catch (const std::exception& error) {
        throw FileServiceException(writeFailure(QString::fromLocal8Bit(error.what())));
    }
}

}  // namespace

void requireInside(const QString& root, const QString& path) {
    if (!liesInside(root, path)) refuseOutside(path);
}

void checkOutputPath(const QString& root, const QString& path) {
    walkGuarded(root, path, false);
}

void FileService::prepareOutputPath(const QString& root, const QString& path) const {
    walkGuarded(root, path, true);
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

qsizetype utf8Size(QStringView text) {
    return text.toUtf8().size();
}

// The longest prefix of whole characters (graphemes) that fits kMaxNameBytes in UTF-8. A first
// character longer than that on its own (a letter under hundreds of combining marks) keeps the
// code points of it that fit, so the name never becomes empty.
QString shortened(const QString& name) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    qsizetype fits = 0;
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
        if (utf8Size(QStringView(name).left(at)) > kMaxNameBytes) break;
        fits = at;
    }
    if (fits == 0) {
        for (qsizetype at = 0; at < name.size();) {
            const qsizetype next = at + (name[at].isHighSurrogate() && at + 1 < name.size() ? 2 : 1);
            if (utf8Size(QStringView(name).left(next)) > kMaxNameBytes) break;
            fits = at = next;
        }
    }
    return name.left(fits);
}

// Windows drops the dots and spaces that end a name, so "a." and "a" would be one file there.
void dropTrailingDotsAndSpaces(QString& name) {
    while (!name.isEmpty() && (name.back() == u'.' || name.back().isSpace())) name.chop(1);
}

}  // namespace

FileNameCheck checkFileName(const QString& name) {
    static constexpr QStringView kForbidden = u"\\/:*?\"<>|";
    FileNameCheck check{name, false, false};
    QString& result = check.name;
    // Half a UTF-16 pair has no spelling on any file system.
    for (qsizetype i = 0; i < result.size(); ++i) {
        const QChar c = result[i];
        const bool paired =
            c.isSurrogate() && (c.isHighSurrogate() ? i + 1 < result.size() && result[i + 1].isLowSurrogate()
                                                    : i > 0 && result[i - 1].isHighSurrogate());
        if (kForbidden.contains(c) || (c.isSurrogate() && !paired)) result[i] = u'_';
    }
    result = result.trimmed();
    // Control characters (NUL, escape sequences) are as unusable in names as the rest; those at
    // either end were trimmed as white space.
    for (QChar& c : result) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) c = u'_';
    }
    // The cut comes before the rules below, which check what is left, not what was given.
    if (utf8Size(result) > kMaxNameBytes) {
        result = shortened(result).trimmed();
        check.shortened = true;
    }
    if (result.isEmpty()) return {QStringLiteral("untitled"), false, check.shortened};
    // "." and ".." would name the export folder itself or its parent (and Windows drops trailing
    // dots, so "..." and ". ." too): such a name must never lead a write out of its own folder.
    if (std::all_of(result.begin(), result.end(), [](QChar c) { return c == u'.' || c.isSpace(); }))
        result.replace(u'.', u'_');
    dropTrailingDotsAndSpaces(result);
    // The files travel to Windows, where these names open devices.
    if (isReservedOnWindows(result)) {
        result.insert(result.indexOf(u'.') < 0 ? result.size() : result.indexOf(u'.'), u'_');
        check.reserved = true;
        // The underscore may not fit; what is cut then is past "CON_", which stays no device.
        if (utf8Size(result) > kMaxNameBytes) {
            result = shortened(result);
            dropTrailingDotsAndSpaces(result);
            check.shortened = true;
        }
    }
    return check;
}

QString fileNameKey(const QString& name) {
    // NFC first, so a letter and its decomposed spelling compare equal as well (as macOS has it).
    const QString composed = name.normalized(QString::NormalizationForm_C);
    QString key;
    key.reserve(composed.size());
    for (const char32_t c : composed.toUcs4()) {
        const char32_t folded = QChar::toCaseFolded(c);
        if (QChar::requiresSurrogates(folded)) {
            key += QChar(QChar::highSurrogate(folded));
            key += QChar(QChar::lowSurrogate(folded));
        } else {
            key += QChar(static_cast<char16_t>(folded));
        }
    }
    return key;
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
