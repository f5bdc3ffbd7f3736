#pragma once

#include <QString>
#include <QStringList>

namespace tessaly {

// Provisional: the recent-files list until the full service lands.
class RecentFilesService {
public:
    explicit RecentFilesService(QString storagePath = defaultStoragePath());
    static QString defaultStoragePath();
    const QString& storagePath() const { return m_storagePath; }

    // The stored paths that still exist as files, most recent first.
    QStringList load() const;
    // Puts `path` first, keeps at most ten entries, saves and returns the list.
    QStringList record(const QString& path) const;

private:
    QStringList readStored() const;
    QString m_storagePath;
};

}  // namespace tessaly
