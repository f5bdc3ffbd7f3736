#include "editor/services/RecentFilesService.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include "editor/services/FileService.h"

namespace tessaly {

namespace {

// Anything unreadable or malformed reads as an empty list; the next record rewrites it.
QStringList readStore(const QString& storagePath) {
    QFile file(storagePath);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QJsonDocument json = QJsonDocument::fromJson(file.readAll());
    QStringList paths;
    for (const QJsonValue& entry : json.array()) {
        if (entry.isString() && !entry.toString().isEmpty()) paths.append(entry.toString());
    }
    return paths;
}

void writeStore(const QString& storagePath, const QStringList& paths) {
    const QByteArray json = QJsonDocument(QJsonArray::fromStringList(paths)).toJson(QJsonDocument::Compact);
    try {
        FileService().writeBytes(storagePath, {reinterpret_cast<const std::uint8_t*>(json.constData()),
                                               static_cast<std::size_t>(json.size())});
    } catch (const FileServiceException&) {
        // The list is a convenience: losing an update must not fail the open that made it.
    }
}

bool isExistingFile(const QString& path) {
    std::error_code error;
    const auto status = std::filesystem::status(QFileInfo(path).filesystemFilePath(), error);
    // A missing file or folder is an answer; any other error means nobody can tell.
    if (error && status.type() != std::filesystem::file_type::not_found) {
        throw FileServiceException(QStringLiteral("读取文件失败：") +
                                   QString::fromLocal8Bit(error.message()));
    }
    return std::filesystem::is_regular_file(status);
}

QString variable(const char* name) {
    return QDir::fromNativeSeparators(qEnvironmentVariable(name));
}

}  // namespace

RecentFilesService::RecentFilesService() : RecentFilesService(defaultRecentFilesPath()) {}

RecentFilesService::RecentFilesService(QString storagePath) : m_storagePath(std::move(storagePath)) {}

QStringList RecentFilesService::load() const {
    QStringList paths = readStore(m_storagePath);
    paths.removeIf([](const QString& path) { return !isExistingFile(path); });
    return paths;
}

QStringList RecentFilesService::record(const QString& path) const {
    QStringList paths = readStore(m_storagePath);
    paths.removeAll(path);
    paths.prepend(path);
    if (paths.size() > kMaxEntries) paths.resize(kMaxEntries);
    writeStore(m_storagePath, paths);
    return paths;
}

QString defaultRecentFilesPath() {
    QString folder = variable("APPDATA");
    if (folder.isEmpty()) folder = variable("USERPROFILE");
#ifndef _WIN32
    if (folder.isEmpty()) folder = variable("XDG_CONFIG_HOME");
    if (folder.isEmpty() && !variable("HOME").isEmpty())
        folder = variable("HOME") + QStringLiteral("/.config");
#endif
    if (folder.isEmpty()) folder = QDir::tempPath();
    return QDir::toNativeSeparators(QDir::cleanPath(folder + QStringLiteral("/Tessaly/recent_files.json")));
}

}  // namespace tessaly
