#pragma once

#include <functional>
#include <vector>

#include <QString>

#include "editor/model/LayerEditMap.h"
#include "editor/psd/EditedDocumentWriter.h"
#include "editor/services/PngExport.h"
#include "primitives/PsBytes.h"

namespace tessaly {

enum class EditorNoticeLevel { info, error };

struct EditorNotice {
    QString text;
    EditorNoticeLevel level = EditorNoticeLevel::info;

    bool operator==(const EditorNotice&) const = default;
};

struct BatchExportSettings {
    bool exportImage = true;
    bool exportPsd = false;
    QString directory;
    double imageScale = 1.0;
    PngBackground background = PngBackground::transparent;
    PsdSaveMode psdSaveMode = PsdSaveMode::editableDataOnly;
};

// One group as the export saw it when it started; the edits are shared with the group.
struct ReplacementGroupSnapshot {
    QString name;
    LayerEditMap edits;
};

// What the export does per output; each may throw the failure its comment names.
struct BatchExportSteps {
    // PNG bytes of the document with `edits`; PngExportException.
    std::function<PsBytes(const LayerEditMap& edits)> renderPng;
    // The edited PSD; PngExportException.
    std::function<PsdWriteResult(const LayerEditMap& edits)> buildPsd;
    // Creates missing folders and replaces the file whole; FileServiceException ends the run.
    std::function<void(const QString& path, const PsBytes& bytes)> writeFile;
    // Warnings about how the group's texts are drawn (characters a fallback family draws); optional.
    std::function<std::vector<QString>(const LayerEditMap& edits)> textWarnings;
    // The busy label of each step; optional.
    std::function<void(const QString& label)> progress;
    // Every notice, in the order the user should see them.
    std::function<void(const EditorNotice& notice)> notify;
};

struct BatchExportResult {
    QString exportFolder;
    std::vector<QString> writtenFiles;
    std::vector<QString> failures;
    // A file could not be written and the remaining groups were not exported.
    bool aborted = false;
};

// "poster" for ".../poster.psd": the last path component, cut before its last dot unless
// that dot is the first character.
QString documentBaseName(const QString& path);
// `right` appended to `left` with one separator.
QString joinExportPath(const QString& left, const QString& right);

// Writes each group's files into its own folder under DIRECTORY/NAME-替换数据: a folder per
// group named after it, " (2)", " (3)"… for repeated names. Failures of one output are collected
// and reported after the summary; a write failure ends the run at once.
BatchExportResult runBatchExport(const std::vector<ReplacementGroupSnapshot>& groups,
                                 const QString& documentPath, const BatchExportSettings& settings,
                                 const BatchExportSteps& steps);

}  // namespace tessaly
