#pragma once

#include <mutex>
#include <string>

#include <QByteArray>
#include <QFile>

#include "editor/services/BatchExport.h"

namespace tessaly::cli {

// The manifest of one run (--manifest): emptied when the run starts, then one JSON line added
// the moment each output is in place or a group fails, and the summary last. Each line goes to
// the file in one write, so a run that is killed leaves whole lines of what it finished. Lines
// may come from any thread.
class ExportManifest {
public:
    // Throws std::runtime_error "PATH: 写入文件失败：…".
    explicit ExportManifest(const std::string& path);

    // Throws std::runtime_error "PATH: 写入清单失败：…".
    void add(const QByteArray& line);

    // The steps that record into this manifest.
    void recordInto(BatchExportSteps& steps);

private:
    std::string m_path;
    std::mutex m_mutex;
    QFile m_file;
};

}  // namespace tessaly::cli
