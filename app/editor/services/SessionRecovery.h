#pragma once

#include <optional>
#include <vector>

#include <QDateTime>
#include <QString>

#include "editor/services/JobFile.h"

namespace tessaly {

class EditorSession;

// Unsaved groups kept on disk while the window works, so that a crash or a kill loses nothing:
// one folder per document below `folder`, holding a job file that also names the document, and
// the pictures that exist only in memory. Each save replaces the job file whole.
class SessionRecovery {
public:
    struct Entry {
        QString documentPath;
        QString jobPath;
        int groupCount = 0;
        QDateTime saved;
    };

    explicit SessionRecovery(QString folder);
    const QString& folder() const { return m_folder; }

    // Writes the session's groups; a session without groups leaves no recovery. Throws
    // FileServiceException when a file cannot be written.
    void save(const EditorSession& session) const;
    void remove(const QString& documentPath) const;
    std::optional<Entry> find(const QString& documentPath) const;
    // Every readable recovery, the most recent first.
    std::vector<Entry> entries() const;
    // The groups of `entry` for the session of its document; JobFileException when they no
    // longer fit it.
    std::vector<JobGroup> load(const Entry& entry, const EditorSession& session) const;

private:
    QString folderFor(const QString& documentPath) const;
    std::optional<Entry> read(const QString& jobPath) const;

    QString m_folder;
};

}  // namespace tessaly
