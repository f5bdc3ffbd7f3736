#pragma once

#include <vector>

#include <QString>
#include <QStringList>

#include "editor/model/EditorNotice.h"
#include "editor/services/BatchExport.h"

namespace tessaly {

// What one batch export did, by group, to read again after it ends.
struct ExportReport {
    struct Group {
        QString name;
        // File names, relative to the export folder.
        QStringList files;
        QStringList warnings;
        QStringList failures;
        // Every file written or left as it was, with its size and digest, as the manifest has it.
        std::vector<ExportOutputRecord> outputs;
    };

    QString folder;
    // "已导出 N 个文件到：…", or why nothing was written.
    QString summary;
    int writtenFiles = 0;
    int skippedFiles = 0;
    bool cancelled = false;
    // A file could not be written and the run stopped there.
    bool aborted = false;
    // Notices of the whole batch and of no one group (fonts substituted, the write that stopped it).
    QStringList general;
    QStringList generalFailures;
    std::vector<Group> groups;
    // The run's manifest, the JSON lines `tessaly-cli export --manifest` writes.
    QByteArray manifest;

    int failureCount() const;
    int warningCount() const;
};

// Collects a run's notices as they come, each under the group it names or, failing that, the
// group being exported, and puts the files written in with the result.
class ExportReportBuilder {
public:
    // `groups` as the run gets them; their output names decide which files are whose.
    ExportReportBuilder(const std::vector<ReplacementGroupSnapshot>& groups, const QString& documentPath,
                        const BatchExportSettings& settings);

    // The run's progress moved to the next group.
    void groupStarted();
    void notice(const EditorNotice& notice);
    ExportReport finish(const BatchExportResult& result);

private:
    // The group a notice names by its "方案「…」" prefix, else none.
    int namedGroup(const QString& message) const;

    ExportReport m_report;
    // Per group, its outputs' paths without extension, relative to the export folder.
    std::vector<std::vector<QString>> m_bases;
    int m_current = -1;
    QStringList m_errors;
};

// The report as plain text, for the clipboard.
QString exportReportText(const ExportReport& report);
// "春季/春季.png", the record's path inside the export folder.
QString reportedFileName(const ExportOutputRecord& output);
// "PNG 1x · 12.3 KB", or what was done with a file left as it was.
QString reportedFileFacts(const ExportOutputRecord& output);

}  // namespace tessaly
