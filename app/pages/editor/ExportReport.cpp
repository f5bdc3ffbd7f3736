/*
 * Builds an ExportReport from a batch export run in two stages. During the run, notice files
 * warnings under the group whose "方案「name」" prefix they carry, or under the general notices, and
 * stashes error notices. groupStarted advances the group that is tried first when names overlap.
 * At the end, finish copies counts from the result, assigns each written file to the group whose
 * planned output name it matches, attaches output records by their 1-based group index, spreads
 * the result's failures by prefix and extracts the summary. Helpers turn the report into clipboard
 * text and format each output's name and facts.
 */
#include "pages/editor/ExportReport.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>

namespace tessaly {

namespace {

QString groupPrefix(const QString& name) {
    return QStringLiteral("方案「%1」").arg(name);
}

// "a/b.png" gives "a/b"; "a.tar.gz" gives "a.tar", since only the last suffix is removed; a path
// without a suffix comes back whole.
QString withoutExtension(const QString& path) {
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    return suffix.isEmpty() ? path : path.left(path.size() - suffix.size() - 1);
}

// The manifest's lines group by group, as a run writes them: outputs and failures, then the end.
QByteArray manifestOf(const BatchExportResult& result) {
    std::vector<std::pair<std::size_t, QByteArray>> lines;
    for (const ExportOutputRecord& output : result.outputs)
        lines.emplace_back(output.index, manifestLine(output));
    for (const ExportFailureRecord& failure : result.groupFailures)
        lines.emplace_back(failure.index, manifestLine(failure));
    // The stable sort orders by group index while keeping, within one index, outputs ahead of
    // failures and each in its original order.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QByteArray text;
    for (const auto& [index, line] : lines) text += line + '\n';
    return text + manifestLine(result.summary) + '\n';
}

QString byteSize(qint64 bytes) {
    // 1023 gives "1023 B"; 1536 gives "1.5 KB"; 3 145 728 gives "3.0 MB".
    if (bytes < 1024) return QStringLiteral("%1 B").arg(bytes);
    if (bytes < 1024 * 1024) return QStringLiteral("%1 KB").arg(bytes / 1024.0, 0, 'f', 1);
    return QStringLiteral("%1 MB").arg(bytes / (1024.0 * 1024.0), 0, 'f', 1);
}

}  // namespace

int ExportReport::failureCount() const {
    int count = static_cast<int>(generalFailures.size());
    for (const Group& group : groups) count += static_cast<int>(group.failures.size());
    return count;
}

int ExportReport::warningCount() const {
    int count = 0;
    for (const Group& group : groups) count += static_cast<int>(group.warnings.size());
    return count;
}

ExportReportBuilder::ExportReportBuilder(const std::vector<ReplacementGroupSnapshot>& groups,
                                         const QString& documentPath, const BatchExportSettings& settings) {
    std::vector<OutputNameSource> sources;
    for (const ReplacementGroupSnapshot& group : groups) {
        sources.push_back({group.name, group.columns});
        // Groups enter the report in run order; finish matches m_bases by the same index.
        m_report.groups.push_back({group.name, {}, {}, {}});
    }
    for (const ExportOutputName& name :
         exportOutputNames(settings.namePattern, documentBaseName(documentPath), sources, settings.scales))
        m_bases.push_back(name.paths);
}

void ExportReportBuilder::groupStarted() {
    // Starts at -1, so the first call points at group 0.
    ++m_current;
}

int ExportReportBuilder::namedGroup(const QString& message) const {
    // The group being exported first: two groups may share a name, or one name start another's.
    const int count = static_cast<int>(m_report.groups.size());
    if (m_current >= 0 && m_current < count &&
        message.startsWith(groupPrefix(m_report.groups[static_cast<std::size_t>(m_current)].name)))
        return m_current;
    for (int i = 0; i < count; ++i)
        if (message.startsWith(groupPrefix(m_report.groups[static_cast<std::size_t>(i)].name))) return i;
    return -1;
}

// Error notices are set aside and warnings are filed at once; an unnamed warning goes to the
// general notices.
void ExportReportBuilder::notice(const EditorNotice& notice) {
    const bool error = notice.level == EditorNoticeLevel::error;
    // Failures are collected from the result; the run repeats them as notices at its end.
    if (error) {
        m_errors << notice.message;
        return;
    }
    const int group = namedGroup(notice.message);
    if (group < 0) {
        m_report.general << notice.message;
    } else {
        m_report.groups[static_cast<std::size_t>(group)].warnings << notice.message;
    }
}

ExportReport ExportReportBuilder::finish(const BatchExportResult& result) {
    // A copy: namedGroup reads the groups of m_report, which a move would leave empty.
    ExportReport report = m_report;
    report.folder = result.exportFolder;
    report.writtenFiles = static_cast<int>(result.writtenFiles.size());
    report.skippedFiles = result.skippedFiles;
    report.cancelled = result.cancelled;
    report.aborted = result.aborted;
    const QDir folder(result.exportFolder);
    for (const QString& path : result.writtenFiles) {
        // Paths are compared with forward slashes and without an extension, so "out/春季/春季.png"
        // relative to "out" is compared as "春季/春季".
        const QString relative = QDir::fromNativeSeparators(folder.relativeFilePath(path));
        const QString base = withoutExtension(relative);
        bool placed = false;
        // A file goes to the first group that planned its name; a file no group planned is listed
        // among the general notices.
        for (std::size_t i = 0; i < m_bases.size() && !placed; ++i) {
            for (const QString& own : m_bases[i]) {
                if (QDir::fromNativeSeparators(own) != base) continue;
                report.groups[i].files << relative;
                placed = true;
                break;
            }
        }
        if (!placed) report.general << relative;
    }
    for (const ExportOutputRecord& output : result.outputs) {
        // Record indices count from 1; an index of 0 or past the last group is left only in the
        // manifest.
        if (output.index >= 1 && output.index <= report.groups.size())
            report.groups[output.index - 1].outputs.push_back(output);
    }
    report.manifest = manifestOf(result);
    for (const QString& failure : result.failures) {
        const int group = namedGroup(failure);
        if (group < 0) {
            report.generalFailures << failure;
        } else {
            report.groups[static_cast<std::size_t>(group)].failures << failure;
        }
    }
    // The error notices that are no collected failure: the write that stopped the run.
    for (const QString& error : m_errors)
        if (std::find(result.failures.begin(), result.failures.end(), error) == result.failures.end())
            report.generalFailures << error;
    // The run's own summary line is among the general notices; it becomes the report's summary.
    for (qsizetype i = 0; i < report.general.size(); ++i) {
        // Messages naming a group contain 「, so the summary is the first general notice that names
        // the export folder and no group.
        if (!report.general[i].contains(result.exportFolder) || report.general[i].contains(u'「')) continue;
        report.summary = report.general.takeAt(i);
        break;
    }
    if (report.summary.isEmpty())
        report.summary =
            report.aborted ? QStringLiteral("导出中止，未写入全部文件") : QStringLiteral("没有写入任何文件");
    return report;
}

QString exportReportText(const ExportReport& report) {
    QStringList lines{report.summary};
    for (const QString& line : report.generalFailures) lines << QStringLiteral("失败：") + line;
    for (const QString& line : report.general) lines << line;
    for (const ExportReport::Group& group : report.groups) {
        // A blank line precedes each group's heading in the copied text.
        lines << QString() << QStringLiteral("方案「%1」：%2 个文件").arg(group.name).arg(group.files.size());
        for (const ExportOutputRecord& output : group.outputs) {
            lines << QStringLiteral("  %1（%2，SHA-256 %3）")
                         .arg(reportedFileName(output), reportedFileFacts(output), output.sha256);
        }
        for (const QString& warning : group.warnings) lines << QStringLiteral("  警告：") + warning;
        for (const QString& failure : group.failures) lines << QStringLiteral("  失败：") + failure;
    }
    return lines.join(u'\n') + u'\n';
}

QString reportedFileName(const ExportOutputRecord& output) {
    // The path starts with the export folder's own name.
    return output.path.section(u'/', 1);
}

QString reportedFileFacts(const ExportOutputRecord& output) {
    QString kind = output.target.toUpper();
    // "png" with size "1x" and 12 595 bytes gives "PNG 1x · 12.3 KB"; an empty size leaves just
    // "PNG".
    if (!output.size.isEmpty()) kind += u' ' + output.size;
    const QString facts = kind + QStringLiteral(" · ") + byteSize(output.bytes);
    return output.skipped ? facts + QStringLiteral(" · 已存在，未重写") : facts;
}

}  // namespace tessaly
