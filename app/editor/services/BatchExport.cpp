#include "editor/services/BatchExport.h"

#include <exception>
#include <memory>
#include <set>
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

    QFuture<BatchExportResult> start(QString exportFolder) {
        m_result.exportFolder = std::move(exportFolder);
        m_promise.start();
        QFuture<BatchExportResult> future = m_promise.future();
        std::vector<QString> names;
        for (const ReplacementGroupSnapshot& group : m_groups) names.push_back(group.name);
        std::vector<QString> notices;
        m_folderNames = exportFolderNames(names, &notices);
        for (const QString& notice : notices) notify(notice, EditorNoticeLevel::info);
        nextGroup();
        return future;
    }

private:
    void notify(const QString& text, EditorNoticeLevel level) const {
        if (m_steps.notify) m_steps.notify({text, level});
    }

    const ReplacementGroupSnapshot& group() const { return m_groups[m_next - 1]; }

    void nextGroup() {
        if (m_next > 0) {
            warnAboutText();
            warnAboutEarlierFiles();
        }
        if (m_next == m_groups.size()) return finish();
        if (m_steps.cancelRequested && m_steps.cancelRequested()) {
            m_result.cancelled = true;
            return finish();
        }
        ++m_next;
        if (m_steps.progress) {
            m_steps.progress(
                QStringLiteral("正在导出 %1/%2：%3…").arg(m_next).arg(m_groups.size()).arg(group().name));
        }
        // A shard's groups come with the names the whole job gave them.
        const QString folderName =
            group().folderName.isEmpty() ? m_folderNames[m_next - 1] : group().folderName;
        m_pathBase = joinExportPath(joinExportPath(m_result.exportFolder, folderName), folderName);
        exportImage();
    }

    // Only the PNG and the pixels of a rebuilt PSD are drawn by us; Photoshop draws editable text.
    void warnAboutText() const {
        const bool drawsText = m_settings.exportImage ||
                               (m_settings.exportPsd && m_settings.psdSaveMode == PsdSaveMode::updatePixels);
        if (!drawsText || !m_steps.textWarnings) return;
        for (const QString& warning : m_steps.textWarnings(group().edits))
            notify(groupLabel(group().name) + warning, EditorNoticeLevel::info);
    }

    // A file of a format this run does not write, left in the group's folder by an earlier run,
    // would pass for part of this one.
    void warnAboutEarlierFiles() const {
        const std::pair<bool, QString> formats[] = {{m_settings.exportImage, QStringLiteral(".png")},
                                                    {m_settings.exportPsd, QStringLiteral(".psd")}};
        for (const auto& [written, extension] : formats) {
            if (written || !QFileInfo::exists(m_pathBase + extension)) continue;
            notify(groupLabel(group().name) + QStringLiteral("的文件夹中仍有以前导出的 %1，本次未更新它。")
                                                  .arg(QFileInfo(m_pathBase + extension).fileName()),
                   EditorNoticeLevel::info);
        }
    }

    void exportImage() {
        if (!m_settings.exportImage) return exportPsd();
        whenDone<PsBytes>(
            m_context, [&] { return m_steps.renderPng(group().edits); },
            [self = shared_from_this()](const QFuture<PsBytes>& png) {
                switch (self->outcomeOf(png, QStringLiteral("导出图片失败："))) {
                    case Outcome::done:
                        return self->write(self->m_pathBase + QStringLiteral(".png"), png.result(),
                                           [self] { self->exportPsd(); });
                    case Outcome::failed:
                        return self->exportPsd();
                    case Outcome::stopped:
                        return;
                }
            });
    }

    void exportPsd() {
        if (!m_settings.exportPsd) return nextGroup();
        whenDone<PsdWriteResult>(
            m_context, [&] { return m_steps.buildPsd(group().edits); },
            [self = shared_from_this()](const QFuture<PsdWriteResult>& psd) {
                switch (self->outcomeOf(psd, QStringLiteral("导出 PSD 失败："))) {
                    case Outcome::done:
                        break;
                    case Outcome::failed:
                        return self->nextGroup();
                    case Outcome::stopped:
                        return;
                }
                const PsdWriteResult result = psd.result();
                self->write(self->m_pathBase + QStringLiteral(".psd"), result.bytes, [self, result] {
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

    enum class Outcome { done, failed, stopped };

    // An EditorException fails this output alone; any other error ends the run.
    template <class T>
    Outcome outcomeOf(const QFuture<T>& future, const QString& what) {
        const std::exception_ptr error = failureOf(future);
        if (!error) return Outcome::done;
        try {
            std::rethrow_exception(error);
        } catch (const EditorException& e) {
            m_result.failures.push_back(groupLabel(group().name) + what + e.message());
            return Outcome::failed;
        } catch (...) {
            fail(error);
            return Outcome::stopped;
        }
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
                } catch (const EditorException& e) {
                    self->m_result.aborted = true;
                    self->notify(QStringLiteral("%1（%2）").arg(e.message(), QDir::toNativeSeparators(path)),
                                 EditorNoticeLevel::error);
                    self->m_promise.addResult(self->m_result);
                    self->m_promise.finish();
                } catch (...) {
                    self->fail(error);
                }
            });
    }

    void finish() {
        if (!m_result.writtenFiles.empty() || m_result.cancelled) {
            const QString summary = QStringLiteral("已导出 %1 个文件到：%2")
                                        .arg(m_result.writtenFiles.size())
                                        .arg(m_result.exportFolder);
            notify(m_result.cancelled ? QStringLiteral("导出已取消，") + summary : summary,
                   EditorNoticeLevel::info);
        }
        for (const QString& failure : m_result.failures) notify(failure, EditorNoticeLevel::error);
        m_promise.addResult(m_result);
        m_promise.finish();
    }

    void fail(std::exception_ptr error) {
        m_promise.setException(error);
        m_promise.finish();
    }

    std::vector<ReplacementGroupSnapshot> m_groups;
    BatchExportSettings m_settings;
    BatchExportSteps m_steps;
    QObject* m_context;
    QPromise<BatchExportResult> m_promise;
    BatchExportResult m_result;
    std::vector<QString> m_folderNames;
    std::size_t m_next = 0;
    QString m_pathBase;
};

}  // namespace

std::vector<QString> exportFolderNames(const std::vector<QString>& groupNames,
                                       std::vector<QString>* notices) {
    std::vector<QString> names;
    std::set<QString> used;
    for (const QString& groupName : groupNames) {
        const FileNameCheck check = checkFileName(groupName);
        QString name = check.name;
        for (int k = 2; used.contains(name); ++k) name = QStringLiteral("%1 (%2)").arg(check.name).arg(k);
        used.insert(name);
        if (notices && (check.reserved || check.shortened)) {
            const QString why = check.reserved ? QStringLiteral("是 Windows 保留的设备名")
                                               : QStringLiteral("超过了文件名的长度上限");
            notices->push_back(groupLabel(groupName) +
                               QStringLiteral("的名称%1，文件夹与文件改名为「%2」。").arg(why, name));
        }
        names.push_back(std::move(name));
    }
    return names;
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

std::vector<ReplacementGroupSnapshot> selectShard(std::vector<ReplacementGroupSnapshot> groups,
                                                  ExportShard shard) {
    std::vector<QString> names;
    for (const ReplacementGroupSnapshot& group : groups) names.push_back(group.name);
    // Named over the whole job, so the names of later groups do not depend on the shard.
    std::vector<QString> folderNames = exportFolderNames(names, nullptr);
    std::vector<ReplacementGroupSnapshot> selected;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (i % static_cast<std::size_t>(shard.count) != static_cast<std::size_t>(shard.index)) continue;
        groups[i].folderName = std::move(folderNames[i]);
        selected.push_back(std::move(groups[i]));
    }
    return selected;
}

QString documentBaseName(const QString& path) {
    return pathBaseName(path);
}

QString joinExportPath(const QString& left, const QString& right) {
    if (left.endsWith(u'/') || left.endsWith(u'\\')) return left + right;
    // Qt takes "/" on every platform.
    return left + u'/' + right;
}

QFuture<BatchExportResult> runBatchExport(std::vector<ReplacementGroupSnapshot> groups,
                                          const QString& documentPath, const BatchExportSettings& settings,
                                          BatchExportSteps steps, QObject* context) {
    const QString exportFolder = joinExportPath(
        settings.directory, sanitizeFileName(documentBaseName(documentPath) + QStringLiteral("-替换数据")));
    auto run = std::make_shared<ExportRun>(std::move(groups), settings, std::move(steps), context);
    return run->start(exportFolder);
}

}  // namespace tessaly
