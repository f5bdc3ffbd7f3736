#include "editor/services/SessionExport.h"

#include <exception>
#include <map>
#include <memory>
#include <utility>

#include "editor/color/DocumentPlanes.h"
#include "editor/psd/Worker.h"
#include "editor/render/CompositionRenderer.h"
#include "editor/render/FallbackGlyphWarnings.h"
#include "editor/render/FontReport.h"
#include "editor/services/EditedSmartObject.h"
#include "editor/services/FileService.h"
#include "editor/services/ImageFormat.h"
#include "editor/services/PngSessionExport.h"
#include "editor/session/EditorSession.h"

namespace tessaly {

namespace {

// Pixel mode's pictures of every picture edit, made on the session's thread before the worker
// needs them, so the worker touches nothing of the session.
using EditContents = std::map<const LayerEdit*, QImage>;

EditContents renderEditContents(EditorSession& session, const LayerEditMap& edits) {
    EditContents contents;
    const CompositionRenderer renderer(session);
    for (const auto& [index, edit] : edits) {
        if (dynamic_cast<const TextLayerEdit*>(edit.get())) continue;
        const std::optional<ImageLayerEdit> placed = placedLayerEdit(*edit);
        const LayerEdit& drawn = placed ? *placed : *edit;
        const QSize size = editedLayerPixelSize(drawn);
        contents[edit.get()] = renderer.renderEditContent(drawn, size.width(), size.height());
    }
    return contents;
}

PsdWriteResult buildWithPictures(const LayerEditMap& edits, PsdSaveMode mode,
                                 const EditedDocumentSource& source, QImage composite,
                                 const EditContents& contents) {
    EditedPixelRenderers renderers;
    renderers.document = [composite](const LayerEditMap&, QSize) { return composite; };
    renderers.edit = [&contents](const LayerEdit& edit, QSize) { return contents.at(&edit); };
    return buildEditedPsd(edits, mode, source, renderers);
}

// Any error of an encoder becomes the export's own, so it fails this output alone.
std::vector<EncodedImage> encodeImages(const QImage& picture, const std::vector<ImageFormat>& formats,
                                       const ImageEncoding& encoding) {
    std::vector<EncodedImage> images;
    for (const ImageFormat format : formats) {
        try {
            images.push_back(encodeImage(picture, format, encoding));
        } catch (const EditorException&) {
            throw;
        } catch (const std::exception& e) {
            throw PngExportException(
                QStringLiteral("%1 编码失败：").arg(imageFormatLabel(format)) + QString::fromUtf8(e.what()),
                std::current_exception());
        }
    }
    return images;
}

}  // namespace

std::vector<ReplacementGroupSnapshot> snapshotGroups(const EditorSession& session) {
    std::vector<ReplacementGroupSnapshot> snapshots;
    for (const auto& group : session.groups())
        snapshots.push_back({.name = group->name(), .edits = group->edits(), .columns = group->cells()});
    return snapshots;
}

EditedDocumentSource documentSource(const EditorSession& session) {
    return {session.sharedDocument(), session.fileBytes(), session.roots()};
}

QFuture<PsdWriteResult> buildSessionPsd(EditorSession& session, LayerEditMap edits, PsdSaveMode mode) {
    EditedDocumentSource source = documentSource(session);
    const bool pixels =
        mode == PsdSaveMode::updatePixels && edits.changesAnything() && !pixelWriteRefusal(*source.document);
    const bool smartObjects = replacesSmartObjects(*source.document, edits);
    if (!pixels && !smartObjects) {
        // The writer refuses pixel mode on other colour modes and depths itself, with its message.
        return runOnWorker([source = std::move(source), edits = std::move(edits), mode] {
            return buildEditedPsd(edits, mode, source);
        });
    }
    auto contents = std::make_shared<const EditContents>(renderEditContents(session, edits));
    if (!pixels) {
        return runOnWorker([source = std::move(source), edits = std::move(edits), mode, contents] {
            return buildWithPictures(edits, mode, source, QImage(), *contents);
        });
    }
    return CompositionRenderer(session, edits)
        .renderComposition()
        .then(QtFuture::Launch::Async, [source = std::move(source), edits, mode, contents](QImage composite) {
            return buildWithPictures(edits, mode, source, std::move(composite), *contents);
        });
}

BatchExportSteps sessionExportSteps(EditorSession& session, const BatchExportSettings& settings) {
    BatchExportSteps steps;
    steps.renderImages = [&session, background = settings.background, encoding = imageEncoding(settings)](
                             const LayerEditMap& edits, const ExportScale& scale,
                             const std::vector<ImageFormat>& formats) {
        return renderSessionPicture(session, scale.factorFor(session.document().width), background, edits)
            .then(QtFuture::Launch::Async, [formats, encoding](const QImage& picture) {
                return encodeImages(picture, formats, encoding);
            });
    };
    steps.buildPsd = [&session, mode = settings.psdSaveMode](const LayerEditMap& edits) {
        return buildSessionPsd(session, edits, mode);
    };
    const QString exportFolder = joinExportPath(settings.directory, exportFolderName(session.path()));
    steps.writeFile = [source = session.path(), exportFolder](const QString& path, const PsBytes& bytes) {
        // An export folder chosen inside an earlier export could name the document itself.
        if (isSameFile(path, source))
            throw FileServiceException(QStringLiteral("写入文件失败：这是正在导出的源文件，不会覆盖它"));
        return runOnWorker([path, bytes, exportFolder] {
            // Checked again as it is written: a link may have been put in the way since.
            const FileService files;
            files.prepareOutputPath(exportFolder, path);
            files.writeBytes(path, bytes.span());
        });
    };
    steps.checkOutput = checkOutputPath;
    steps.textWarnings = [&session](const LayerEditMap& edits) {
        std::vector<QString> warnings = fallbackGlyphWarnings(session.document(), edits);
        for (QString& overflow : textOverflowWarnings(session.document(), edits))
            warnings.push_back(std::move(overflow));
        return warnings;
    };
    return steps;
}

QFuture<BatchExportResult> exportSessionGroups(EditorSession& session,
                                               std::vector<ReplacementGroupSnapshot> groups,
                                               const BatchExportSettings& settings, BatchExportSteps steps) {
    BatchExportSteps sessionSteps = sessionExportSteps(session, settings);
    steps.renderImages = std::move(sessionSteps.renderImages);
    steps.buildPsd = std::move(sessionSteps.buildPsd);
    steps.writeFile = std::move(sessionSteps.writeFile);
    steps.checkOutput = std::move(sessionSteps.checkOutput);
    steps.textWarnings = std::move(sessionSteps.textWarnings);
    // Only what Tessaly draws depends on the fonts here; Photoshop lays out editable text itself.
    const bool drawsText =
        settings.exportImage || (settings.exportPsd && settings.psdSaveMode == PsdSaveMode::updatePixels);
    if (drawsText && steps.notify) {
        std::vector<LayerEditMap> edits;
        for (const ReplacementGroupSnapshot& group : groups) edits.push_back(group.edits);
        if (auto warning = substitutedFontWarning(session.roots(), edits)) steps.notify({*warning});
    }
    return runBatchExport(std::move(groups), session.path(), settings, std::move(steps), &session);
}

}  // namespace tessaly
