#include "editor/services/BatchExport.h"

#include <set>

#include "editor/services/FileService.h"

namespace tessaly {

namespace {

QString uniqueFolderName(const QString& groupName, std::set<QString>& used) {
    const QString base = sanitizeFileName(groupName);
    QString name = base;
    for (int k = 2; used.contains(name); ++k) name = QStringLiteral("%1 (%2)").arg(base).arg(k);
    used.insert(name);
    return name;
}

QString groupLabel(const QString& groupName) {
    return QStringLiteral("方案「%1」").arg(groupName);
}

struct ExportRun {
    const BatchExportSettings& settings;
    const BatchExportSteps& steps;
    BatchExportResult result;

    void notify(const QString& text, EditorNoticeLevel level) const {
        if (steps.notify) steps.notify({text, level});
    }

    void write(const QString& path, const PsBytes& bytes) {
        steps.writeFile(path, bytes);
        result.writtenFiles.push_back(path);
    }

    void exportImage(const ReplacementGroupSnapshot& group, const QString& pathBase) {
        PsBytes png;
        try {
            png = steps.renderPng(group.edits);
        } catch (const PngExportException& e) {
            result.failures.push_back(groupLabel(group.name) + QStringLiteral("导出图片失败：") +
                                      e.message());
            return;
        }
        write(pathBase + QStringLiteral(".png"), png);
    }

    void exportPsd(const ReplacementGroupSnapshot& group, const QString& pathBase) {
        PsdWriteResult psd;
        try {
            psd = steps.buildPsd(group.edits);
        } catch (const PngExportException& e) {
            result.failures.push_back(groupLabel(group.name) + QStringLiteral("导出 PSD 失败：") +
                                      e.message());
            return;
        }
        write(pathBase + QStringLiteral(".psd"), psd.bytes);
        for (const QString& warning : psd.warnings)
            notify(groupLabel(group.name) + warning, EditorNoticeLevel::info);
    }

    // Only the PNG and the pixels of a rebuilt PSD are drawn by us; Photoshop draws editable text.
    bool drawsText() const {
        return settings.exportImage ||
               (settings.exportPsd && settings.psdSaveMode == PsdSaveMode::updatePixels);
    }

    void warnAboutText(const ReplacementGroupSnapshot& group) const {
        if (!steps.textWarnings) return;
        for (const QString& warning : steps.textWarnings(group.edits))
            notify(groupLabel(group.name) + warning, EditorNoticeLevel::info);
    }

    void exportGroups(const std::vector<ReplacementGroupSnapshot>& groups) {
        std::set<QString> usedNames;
        const auto count = groups.size();
        for (std::size_t i = 0; i < count; ++i) {
            const ReplacementGroupSnapshot& group = groups[i];
            if (steps.progress)
                steps.progress(QStringLiteral("正在导出 %1/%2：%3…").arg(i + 1).arg(count).arg(group.name));
            const QString folderName = uniqueFolderName(group.name, usedNames);
            const QString pathBase =
                joinExportPath(joinExportPath(result.exportFolder, folderName), folderName);
            if (settings.exportImage) exportImage(group, pathBase);
            if (settings.exportPsd) exportPsd(group, pathBase);
            if (drawsText()) warnAboutText(group);
        }
    }
};

}  // namespace

QString documentBaseName(const QString& path) {
    const qsizetype separator = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    const QString name = path.mid(separator + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

QString joinExportPath(const QString& left, const QString& right) {
    if (left.endsWith(u'/') || left.endsWith(u'\\')) return left + right;
    // Qt takes "/" on every platform.
    return left + u'/' + right;
}

BatchExportResult runBatchExport(const std::vector<ReplacementGroupSnapshot>& groups,
                                 const QString& documentPath, const BatchExportSettings& settings,
                                 const BatchExportSteps& steps) {
    ExportRun run{settings, steps, {}};
    run.result.exportFolder = joinExportPath(
        settings.directory, sanitizeFileName(documentBaseName(documentPath) + QStringLiteral("-替换数据")));
    try {
        run.exportGroups(groups);
    } catch (const FileServiceException& e) {
        run.result.aborted = true;
        run.notify(e.message(), EditorNoticeLevel::error);
        return run.result;
    }
    if (!run.result.writtenFiles.empty())
        run.notify(QStringLiteral("已导出 %1 个文件到：%2")
                       .arg(run.result.writtenFiles.size())
                       .arg(run.result.exportFolder),
                   EditorNoticeLevel::info);
    for (const QString& failure : run.result.failures) run.notify(failure, EditorNoticeLevel::error);
    return run.result;
}

}  // namespace tessaly
