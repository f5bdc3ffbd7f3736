#pragma once

#include <QString>
#include <QStringList>

namespace tessaly {

// The list of recently opened documents, most recent first, kept as a JSON array of paths in
// one small file. Holds no state between calls: the file is the list.
class RecentFilesService {
public:
    static constexpr qsizetype kMaxEntries = 10;

    // Stores the list at defaultRecentFilesPath().
    RecentFilesService();
    explicit RecentFilesService(QString storagePath);

    const QString& storagePath() const { return m_storagePath; }

    // The stored paths that still name a file; the store itself is left as it is. Throws
    // FileServiceException when the existence of a path cannot be determined.
    QStringList load() const;
    // Puts `path` first, drops its older entry (exact comparison) and all beyond kMaxEntries,
    // saves and returns the list. Missing files stay listed. A failed save is ignored.
    QStringList record(const QString& path) const;

private:
    QString m_storagePath;
};

// "Tessaly/recent_files.json" in the first folder named by APPDATA, USERPROFILE, then (outside
// Windows) XDG_CONFIG_HOME and ~/.config, and finally the temporary folder. Empty variables count
// as unset.
QString defaultRecentFilesPath();

}  // namespace tessaly
