#include "editor/services/BatchExport.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>
#include <utility>

#include <QDir>
#include <QFileInfo>
#include <QPromise>

#include "editor/services/FileService.h"
#include "editor/services/PathNames.h"

namespace tessaly {

namespace {

QString groupLabel(const QString& groupName) {
    return QStringLiteral("方案「%1」").arg(groupName);
}

// The error of a finished future, or null when it has a result.
template <class T>
std::exception_ptr failureOf(const QFuture<T>& future) {
    try {
        // Rethrows what the step threw.
        QFuture<T>(future).waitForFinished();
    } catch (...) {
        return std::current_exception();
    }
    if (future.isCanceled())
        return std::make_exception_ptr(std::runtime_error("the export step was cancelled"));
    return nullptr;
}

// Calls `done` with the finished future on `context`'s thread, whether it succeeded, failed or
// was cancelled. A step that throws instead of returning a future counts as failed.
template <class T, class Step, class Done>
void whenDone(QObject* context, Step&& step, Done done) {
    QFuture<T> future;
    try {
        future = step();
    } catch (...) {
        future = QtFuture::makeExceptionalFuture<T>(std::current_exception());
    }
    future.then(context, [done](QFuture<T> finished) mutable { done(finished); })
        .onCanceled(context, [done]() mutable { done(QFuture<T>()); });
}

// One run: the groups are exported one step after the other, each step started when the one
// before has finished. Owned by the continuations that are waiting.
class ExportRun : public std::enable_shared_from_this<ExportRun> {
public:
    ExportRun(std::vector<ReplacementGroupSnapshot> groups, const BatchExportSettings& settings,
              BatchExportSteps steps, QObject* context)
        : m_groups(std::move(groups)), m_settings(settings), m_steps(std::move(steps)), m_context(context) {}

    QFuture<BatchExportResult> start(QString exportFolder, const QString& documentName) {
        m_result.exportFolder = std::move(exportFolder);
        m_promise.start();
        QFuture<BatchExportResult> future = m_promise.future();
        std::vector<OutputNameSource> sources;
        for (const ReplacementGroupSnapshot& group : m_groups) sources.push_back({group.name, group.columns});
        // Named over the whole batch, so a shard's names do not depend on the other shards.
        m_names = exportOutputNames(m_settings.namePattern, documentName, sources, m_settings.scales);
        for (std::size_t position = 0; position < m_groups.size(); ++position) {
            if (!inShard(position, m_settings.shard)) continue;
            m_positions.push_back(position);
            if (!m_names[position].renamedNotice.isEmpty())
                notify(m_names[position].renamedNotice, EditorNoticeLevel::info);
        }
        nextGroup();
        return future;
    }

private:
    void notify(const QString& text, EditorNoticeLevel level) const {
        if (m_steps.notify) m_steps.notify({text, level});
    }

    std::size_t position() const { return m_positions[m_next - 1]; }
    const ReplacementGroupSnapshot& group() const { return m_groups[position()]; }
    // The current group's path at `scale`, without an extension.
    QString pathBase(std::size_t scale) const {
        return joinExportPath(m_result.exportFolder, m_names[position()].paths[scale]);
    }

    void nextGroup() {
        if (m_next > 0) {
            if (!m_groupFailed) {
                // Runs in a continuation, where an escaping error would leave the run unfinished.
                try {
                    warnAboutText();
                    warnAboutEarlierFiles();
                } catch (...) {
                    m_result.failures.push_back(groupLabel(group().name) +
                                                failureMessage(std::current_exception()));
                }
            }
            reportGroup(true);
        }
        // A group whose outputs may not be written is passed over here, not by recursion.
        for (;;) {
            if (m_result.aborted) return;
            if (m_next == m_positions.size()) return finish();
            if (m_steps.cancelRequested && m_steps.cancelRequested()) {
                m_result.cancelled = true;
                return finish();
            }
            ++m_next;
            m_groupDrawn = false;
            m_groupFailed = false;
            m_scale = 0;
            if (m_steps.progress) {
                m_steps.progress(QStringLiteral("正在导出 %1/%2：%3…")
                                     .arg(m_next)
                                     .arg(m_positions.size())
                                     .arg(group().name));
            }
            m_groupFilesFrom = m_result.writtenFiles.size();
            m_groupFailuresFrom = m_result.failures.size();
            reportGroup(false);
            if (outputsInside()) break;
            reportGroup(true);
        }
        exportImages();
    }

    // The files this run may write for the current group, each with its extension.
    std::vector<QString> outputFiles() const {
        std::vector<QString> files;
        for (std::size_t scale = 0; m_settings.exportImage && scale < m_settings.scales.size(); ++scale) {
            for (const ImageFormat format : m_settings.imageFormats)
                files.push_back(pathBase(scale) + imageFormatExtension(format));
        }
        if (m_settings.exportPsd) files.push_back(pathBase(0) + QStringLiteral(".psd"));
        return files;
    }

    // The last guard before anything of the group is made: every output lies inside the export
    // folder by its text and, where the steps can tell, on disk. False when the group failed or
    // the run ended.
    bool outputsInside() {
        try {
            for (const QString& file : outputFiles()) {
                requireInside(m_result.exportFolder, file);
                if (m_steps.checkOutput) m_steps.checkOutput(m_result.exportFolder, file);
            }
            return true;
        } catch (const OutputPathException& e) {
            failGroup(QStringLiteral("未导出：") + e.message());
        } catch (...) {
            abort(failureMessage(std::current_exception()), {});
        }
        return false;
    }

    void failGroup(const QString& reason) {
        m_groupFailed = true;
        m_result.failures.push_back(groupLabel(group().name) + reason);
    }

    void reportGroup(bool finished) const {
        if (!m_steps.groupProgress) return;
        BatchGroupProgress progress{m_next, m_positions.size(), group().name, finished};
        if (finished) {
            progress.files.assign(
                m_result.writtenFiles.begin() + static_cast<std::ptrdiff_t>(m_groupFilesFrom),
                m_result.writtenFiles.end());
            progress.failures.assign(
                m_result.failures.begin() + static_cast<std::ptrdiff_t>(m_groupFailuresFrom),
                m_result.failures.end());
        }
        progress.filesWritten = m_result.writtenFiles.size();
        m_steps.groupProgress(progress);
    }

    // Only the PNG and the pixels of a rebuilt PSD are drawn by us; Photoshop draws editable text.
    void warnAboutText() const {
        const bool drawsText = m_settings.exportImage ||
                               (m_settings.exportPsd && m_settings.psdSaveMode == PsdSaveMode::updatePixels);
        // A group whose files were all there was warned about when they were written.
        if (!drawsText || !m_groupDrawn || !m_steps.textWarnings) return;
        for (const QString& warning : m_steps.textWarnings(group().edits))
            notify(groupLabel(group().name) + warning, EditorNoticeLevel::info);
    }

    // A file of a format this run does not write, left in the group's folder by an earlier run,
    // would pass for part of this one.
    void warnAboutEarlierFiles() const {
        std::vector<std::pair<bool, QString>> formats;
        for (const ImageFormat format : {ImageFormat::png, ImageFormat::jpeg, ImageFormat::webp})
            formats.emplace_back(writesImage(format), imageFormatExtension(format));
        formats.emplace_back(m_settings.exportPsd, QStringLiteral(".psd"));
        const QString base = pathBase(0);
        for (const auto& [written, extension] : formats) {
            if (written || !exists(base + extension)) continue;
            notify(groupLabel(group().name) + QStringLiteral("的文件夹中仍有以前导出的 %1，本次未更新它。")
                                                  .arg(QFileInfo(base + extension).fileName()),
                   EditorNoticeLevel::info);
        }
    }

    bool writesImage(ImageFormat format) const {
        return m_settings.exportImage &&
               std::find(m_settings.imageFormats.begin(), m_settings.imageFormats.end(), format) !=
                   m_settings.imageFormats.end();
    }

    bool exists(const QString& path) const {
        return m_steps.fileExists ? m_steps.fileExists(path) : QFileInfo::exists(path);
    }

    // True when the output is left alone, counted as skipped.
    bool skipped(const QString& path) {
        if (!m_settings.skipExisting || !exists(path)) return false;
        ++m_result.skippedFiles;
        return true;
    }

    // The pictures at the current scale, then those at the next, then the PSD.
    void exportImages() {
        if (!m_settings.exportImage || m_scale >= m_settings.scales.size()) return exportPsd();
        std::vector<ImageFormat> formats;
        for (const ImageFormat format : m_settings.imageFormats)
            if (!skipped(pathBase(m_scale) + imageFormatExtension(format))) formats.push_back(format);
        if (formats.empty()) return nextScale();
        m_groupDrawn = true;
        whenDone<std::vector<EncodedImage>>(
            m_context,
            [&] { return m_steps.renderImages(group().edits, m_settings.scales[m_scale], formats); },
            [self = shared_from_this()](const QFuture<std::vector<EncodedImage>>& images) {
                if (!self->succeeded(images, QStringLiteral("导出图片失败："))) return self->nextScale();
                self->writeImages(images.result(), 0);
            });
    }

    void nextScale() {
        ++m_scale;
        exportImages();
    }

    void writeImages(std::vector<EncodedImage> images, std::size_t next) {
        if (next == images.size()) return nextScale();
        const QString path = pathBase(m_scale) + imageFormatExtension(images[next].format);
        const PsBytes bytes = images[next].bytes;
        write(path, bytes, [self = shared_from_this(), images = std::move(images), next, path]() mutable {
            if (images[next].overCap) self->reportOverCap(path, images[next]);
            self->writeImages(std::move(images), next + 1);
        });
    }

    void reportOverCap(const QString& path, const EncodedImage& image) {
        m_result.overCapFiles.push_back(path);
        notify(groupLabel(group().name) +
                   QStringLiteral("的 %1 在最低质量 %2 下仍有 %3 KB，超过上限 %4 KB，已按该质量写入。")
                       .arg(QFileInfo(path).fileName())
                       .arg(image.quality)
                       .arg((image.bytes.size() + 1023) / 1024)
                       .arg(m_settings.maxKilobytes.value_or(0)),
               EditorNoticeLevel::info);
    }

    void exportPsd() {
        if (!m_settings.exportPsd || skipped(pathBase(0) + QStringLiteral(".psd"))) return nextGroup();
        m_groupDrawn = true;
        whenDone<PsdWriteResult>(
            m_context, [&] { return m_steps.buildPsd(group().edits); },
            [self = shared_from_this()](const QFuture<PsdWriteResult>& psd) {
                if (!self->succeeded(psd, QStringLiteral("导出 PSD 失败："))) return self->nextGroup();
                const PsdWriteResult result = psd.result();
                self->write(self->pathBase(0) + QStringLiteral(".psd"), result.bytes, [self, result] {
                    for (const QString& warning : result.warnings)
                        self->notify(groupLabel(self->group().name) + warning, EditorNoticeLevel::info);
                    for (const QString& layer : result.unwrittenPictureLayers) {
                        self->notify(groupLabel(self->group().name) +
                                         QStringLiteral("图层「%1」的图片替换未写入 PSD；").arg(layer) +
                                         self->m_settings.updatePixelsHint,
                                     EditorNoticeLevel::info);
                        // The PNG shows it; without one the edit reached no file at all.
                        if (!self->m_settings.exportImage) ++self->m_result.unwrittenEdits;
                    }
                    self->nextGroup();
                });
            });
    }

    // Whatever the step threw fails this output alone: a document that one group's edits cannot
    // be written into (engine data that does not parse) says so and the next group follows.
    template <class T>
    bool succeeded(const QFuture<T>& future, const QString& what) {
        const std::exception_ptr error = failureOf(future);
        if (!error) return true;
        m_result.failures.push_back(groupLabel(group().name) + what + failureMessage(error));
        return false;
    }

    template <class Then>
    void write(const QString& path, const PsBytes& bytes, Then then) {
        whenDone<void>(
            m_context, [&] { return m_steps.writeFile(path, bytes); },
            [self = shared_from_this(), path, then](const QFuture<void>& written) mutable {
                const std::exception_ptr error = failureOf(written);
                if (!error) {
                    self->m_result.writtenFiles.push_back(path);
                    return then();
                }
                try {
                    std::rethrow_exception(error);
                } catch (const OutputPathException& e) {
                    self->failGroup(QStringLiteral("未导出：") + e.message());
                    return self->nextGroup();
                } catch (...) {
                }
                self->abort(failureMessage(error), path);
            });
    }

    // A write failed: the run ends with its message and the failures collected before it.
    void abort(const QString& message, const QString& path) {
        m_result.aborted = true;
        notify(path.isEmpty() ? message
                              : QStringLiteral("%1（%2）").arg(message, QDir::toNativeSeparators(path)),
               EditorNoticeLevel::error);
        for (const QString& failure : m_result.failures) notify(failure, EditorNoticeLevel::error);
        m_promise.addResult(m_result);
        m_promise.finish();
    }

    void finish() {
        if (!m_result.writtenFiles.empty() || m_result.cancelled || m_result.skippedFiles > 0) {
            QString summary = QStringLiteral("已导出 %1 个文件到：%2")
                                  .arg(m_result.writtenFiles.size())
                                  .arg(m_result.exportFolder);
            if (m_result.skippedFiles > 0)
                summary += QStringLiteral("，跳过 %1 个已存在的文件").arg(m_result.skippedFiles);
            notify(m_result.cancelled ? QStringLiteral("导出已取消，") + summary : summary,
                   EditorNoticeLevel::info);
        }
        for (const QString& failure : m_result.failures) notify(failure, EditorNoticeLevel::error);
        m_promise.addResult(m_result);
        m_promise.finish();
    }

    std::vector<ReplacementGroupSnapshot> m_groups;
    BatchExportSettings m_settings;
    BatchExportSteps m_steps;
    QObject* m_context;
    QPromise<BatchExportResult> m_promise;
    BatchExportResult m_result;
    std::vector<ExportOutputName> m_names;
    // The positions in the batch of the groups this run exports.
    std::vector<std::size_t> m_positions;
    std::size_t m_next = 0;
    std::size_t m_scale = 0;
    // Where the current group's entries begin in the result's lists.
    std::size_t m_groupFilesFrom = 0;
    std::size_t m_groupFailuresFrom = 0;
    // Something of the current group was rendered or written, not only skipped.
    bool m_groupDrawn = false;
    // The group may not be written where its names lead.
    bool m_groupFailed = false;
};

}  // namespace

ImageEncoding imageEncoding(const BatchExportSettings& settings) {
    ImageEncoding encoding;
    encoding.quality = settings.quality;
    if (settings.maxKilobytes) encoding.maxBytes = std::int64_t{*settings.maxKilobytes} * 1024;
    return encoding;
}

std::optional<ExportShard> parseExportShard(const QString& text) {
    const QStringList parts = text.split(u'/');
    if (parts.size() != 2) return std::nullopt;
    bool indexOk = false;
    bool countOk = false;
    const ExportShard shard{parts[0].toInt(&indexOk), parts[1].toInt(&countOk)};
    if (!indexOk || !countOk || shard.count < 1 || shard.index < 0 || shard.index >= shard.count)
        return std::nullopt;
    return shard;
}

bool inShard(std::size_t position, ExportShard shard) {
    return position % static_cast<std::size_t>(shard.count) == static_cast<std::size_t>(shard.index);
}

QString documentBaseName(const QString& path) {
    return pathBaseName(path);
}

QString exportFolderName(const QString& documentPath) {
    return sanitizeFileName(documentBaseName(documentPath) + QStringLiteral("-替换数据"));
}

QStringList columnHeaders(const std::vector<ReplacementGroupSnapshot>& groups) {
    QStringList headers;
    for (const ReplacementGroupSnapshot& group : groups) {
        for (const auto& [header, cell] : group.columns)
            if (!headers.contains(header.trimmed())) headers << header.trimmed();
    }
    return headers;
}

QString joinExportPath(const QString& left, const QString& right) {
    if (left.endsWith(u'/') || left.endsWith(u'\\')) return left + right;
    // Qt takes "/" on every platform.
    return left + u'/' + right;
}

QFuture<BatchExportResult> runBatchExport(std::vector<ReplacementGroupSnapshot> groups,
                                          const QString& documentPath, const BatchExportSettings& settings,
                                          BatchExportSteps steps, QObject* context) {
    if (settings.scales.empty() || settings.shard.count < 1 || settings.shard.index < 0 ||
        settings.shard.index >= settings.shard.count ||
        namePatternProblem(settings.namePattern, columnHeaders(groups))) {
        return QtFuture::makeExceptionalFuture<BatchExportResult>(
            std::make_exception_ptr(std::invalid_argument("export settings the caller should have refused")));
    }
    const QString exportFolder = joinExportPath(settings.directory, exportFolderName(documentPath));
    auto run = std::make_shared<ExportRun>(std::move(groups), settings, std::move(steps), context);
    return run->start(exportFolder, documentBaseName(documentPath));
}

}  // namespace tessaly
