#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QFuture>
#include <QObject>
#include <QString>

#include "editor/model/EditorNotice.h"
#include "editor/model/LayerEditMap.h"
#include "editor/services/EditedDocumentWriter.h"
#include "editor/services/PngExport.h"
#include "primitives/PsBytes.h"

namespace tessaly {

struct BatchExportSettings {
    bool exportImage = true;
    bool exportPsd = false;
    QString directory;
    double imageScale = 1.0;
    PngBackground background = PngBackground::transparent;
    PsdSaveMode psdSaveMode = PsdSaveMode::editableDataOnly;
    // How to get a picture edit into the PSD, after the notice that it is not in it: the window
    // names its choice, the command line its option.
    QString updatePixelsHint = QStringLiteral("如需写入请选择「同时更新图层光栅」。");
};

// One group as the export saw it when it started. Edits are immutable and shared, so the
// snapshot stays whole whatever happens to the group afterwards.
struct ReplacementGroupSnapshot {
    QString name;
    LayerEditMap edits;
    // The group's folder when it was named over a larger batch (a shard); empty: named by the run.
    QString folderName;
};

// Part K of N of a batch: the groups whose position (from 0) modulo N is K.
struct ExportShard {
    int index = 0;
    int count = 1;
};

// "K/N" with 0 <= K < N; nothing for any other text.
std::optional<ExportShard> parseExportShard(const QString& text);

// The shard's groups with the folder names the whole batch gives them, so the shards of a batch
// together write exactly the files one run writes.
std::vector<ReplacementGroupSnapshot> selectShard(std::vector<ReplacementGroupSnapshot> groups,
                                                  ExportShard shard);

// What the export does per output. Each step returns a future that finishes on the run's
// thread or on a worker; a step may also throw at once. An EditorException fails that output
// alone, except from `writeFile`, where it ends the run; any other error ends the run and
// fails its future.
struct BatchExportSteps {
    // PNG bytes of the document with `edits`.
    std::function<QFuture<PsBytes>(const LayerEditMap& edits)> renderPng;
    // The edited PSD.
    std::function<QFuture<PsdWriteResult>(const LayerEditMap& edits)> buildPsd;
    // Creates missing folders and replaces the file whole.
    std::function<QFuture<void>(const QString& path, const PsBytes& bytes)> writeFile;
    // Warnings about how the group's texts are drawn (characters a fallback family draws), given
    // after the group's files; optional.
    std::function<std::vector<QString>(const LayerEditMap& edits)> textWarnings;
    // The busy label of each group; optional.
    std::function<void(const QString& label)> progress;
    // Every notice, in the order the user should see them.
    std::function<void(const EditorNotice& notice)> notify;
    // Asked before each group; true stops the run there. Optional.
    std::function<bool()> cancelRequested;
};

struct BatchExportResult {
    QString exportFolder;
    std::vector<QString> writtenFiles;
    std::vector<QString> failures;
    // A file could not be written and the remaining groups were not exported.
    bool aborted = false;
    // The user stopped the run; the groups before the stop were exported.
    bool cancelled = false;
    // Picture edits that no written file shows (only PSDs of editable text were written).
    int unwrittenEdits = 0;
};

// The folder (and file) name of each group, in order: checkFileName's name, made unique in the
// run with " (2)", " (3)"… Adds to `notices` one for each group whose name had to be shortened
// or was a reserved one, naming what it became.
std::vector<QString> exportFolderNames(const std::vector<QString>& groupNames,
                                       std::vector<QString>* notices = nullptr);

// "poster" for ".../poster.psd": the last path component, cut before its last dot unless
// that dot is the first character.
QString documentBaseName(const QString& path);
// `right` appended to `left` with one separator.
QString joinExportPath(const QString& left, const QString& right);

// Writes each group's files into its own folder under DIRECTORY/NAME-替换数据: a folder per
// group named after it, " (2)", " (3)"… for repeated names. One step runs at a time, in order;
// between them `context`'s thread is free. Failures of one output are collected and reported
// after the summary; a write failure ends the run at once.
QFuture<BatchExportResult> runBatchExport(std::vector<ReplacementGroupSnapshot> groups, const QString& documentPath,
                                          const BatchExportSettings& settings, BatchExportSteps steps,
                                          QObject* context);

}  // namespace tessaly
