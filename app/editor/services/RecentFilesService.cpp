#include "editor/services/RecentFilesService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

namespace tessaly {

RecentFilesService::RecentFilesService(QString storagePath) : m_storagePath(std::move(storagePath)) {}

QString RecentFilesService::defaultStoragePath() {
    QString base;
    for (const char* name : {"APPDATA", "USERPROFILE", "XDG_CONFIG_HOME"}) {
        base = qEnvironmentVariable(name);
        if (!base.isEmpty()) break;
    }
    if (base.isEmpty() && !QDir::homePath().isEmpty()) base = QDir::homePath() + "/.config";
    if (base.isEmpty()) base = QDir::tempPath();
    return base + "/Tessaly/recent_files.json";
}

QStringList RecentFilesService::readStored() const {
    QFile file(m_storagePath);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QJsonDocument json = QJsonDocument::fromJson(file.readAll());
    QStringList paths;
    for (const QJsonValue& value : json.array()) {
        if (value.isString() && !value.toString().isEmpty()) paths.append(value.toString());
    }
    return paths;
}

QStringList RecentFilesService::load() const {
    QStringList paths;
    for (const QString& path : readStored()) {
        if (QFileInfo(path).isFile()) paths.append(path);
    }
    return paths;
}

QStringList RecentFilesService::record(const QString& path) const {
    QStringList paths = readStored();
    paths.removeAll(path);
    paths.prepend(path);
    while (paths.size() > 10) paths.removeLast();
    QDir().mkpath(QFileInfo(m_storagePath).absolutePath());
    QSaveFile file(m_storagePath);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(QJsonArray::fromStringList(paths)).toJson(QJsonDocument::Compact));
        file.commit();
    }
    return paths;
}

}  // namespace tessaly
