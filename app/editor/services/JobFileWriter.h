#pragma once

#include <utility>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <QString>

#include "editor/services/BatchExport.h"

namespace tessaly {

class EditorSession;

// A job file ready to be written, with the pictures it refers to that exist only in memory.
struct JobFilePlan {
    QByteArray json;
    // Saved as PNG beside the job file, at these paths, before the job file itself.
    std::vector<std::pair<QString, QImage>> pictures;
};

// The job file at `jobPath` that makes `groups` again when loaded into the same document. A layer
// is written by name when exactly one text or pixel layer has it, else by index. A picture is
// referred to by the file it was read from (relative when it lies in the job file's folder);
// when that file is gone, it is saved as a PNG beside the job file.
JobFilePlan planJobFile(const QString& jobPath, const std::vector<ReplacementGroupSnapshot>& groups,
                        const EditorSession& session);

// Plans and writes the job file and its pictures; FileServiceException when one cannot be written.
void saveJobFile(const QString& jobPath, const std::vector<ReplacementGroupSnapshot>& groups,
                 const EditorSession& session);

}  // namespace tessaly
