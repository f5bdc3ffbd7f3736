#include "pages/editor/EditorController.h"

#include <cmath>
#include <exception>
#include <filesystem>
#include <utility>

#include <QException>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include "editor/psd/BackgroundWorkers.h"
#include "editor/psd/PsdLoader.h"
#include "editor/render/CompositionRenderer.h"
#include "editor/services/JobFile.h"
#include "editor/services/JobFileWriter.h"
#include "editor/services/PathNames.h"
#include "editor/services/RecentFilesService.h"
#include "editor/services/SessionExport.h"
#include "editor/services/ThumbnailService.h"
#include "pages/editor/FileDialogs.h"
#include "pages/editor/ReplacementActions.h"

namespace tessaly {

namespace {

// Runs `work` on a worker and hands its finished future to `done` on `context`'s thread.
template <class Work, class Done>
void runInBackground(QObject* context, Work work, Done done) {
    using Result = decltype(work());
    auto* watcher = new QFutureWatcher<Result>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, done = std::move(done)] {
        watcher->deleteLater();
        done(watcher->future());
    });
    watcher->setFuture(QtConcurrent::run(backgroundWorkers(), std::move(work)));
}

// A worker's exception reaches the future wrapped unless it derives from QException.
std::exception_ptr unwrapped(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const QUnhandledException& wrapped) {
        return wrapped.exception() ? wrapped.exception() : failure;
    } catch (...) {
        return failure;
    }
}

// The future's result; a failure is rethrown as the worker threw it.
template <class T>
T resultOf(const QFuture<T>& future) {
    try {
        return future.result();
    } catch (...) {
        std::rethrow_exception(unwrapped(std::current_exception()));
    }
}

QString describe(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("未知错误");
    }
}

}  // namespace

EditorController::EditorController(const FileService& files, const RecentFilesService& recentFiles,
                                   const ThumbnailService& thumbnails, FileDialogs& dialogs, QObject* parent)
    : QObject(parent),
      m_files(files),
      m_recentFiles(recentFiles),
      m_thumbnails(thumbnails),
      m_dialogs(dialogs) {}

EditorController::~EditorController() {
    m_renderer.reset();
    if (m_session) m_session->dispose();
}

bool EditorController::hasExportTarget(ExportTarget target) const {
    return std::find(m_exportTargets.begin(), m_exportTargets.end(), target) != m_exportTargets.end();
}

void EditorController::openPsd() {
    if (m_busy || m_opening) return;
    const QString path = m_dialogs.openPsd();
    if (path.isEmpty()) return;
    readFile(path, QStringLiteral("选择文件失败"), [this](std::optional<OpenedFile> file) {
        if (file) loadFile(*file);
    });
}

void EditorController::openRecent(const QString& path) {
    if (m_busy || m_opening) return;
    readFile(path, QStringLiteral("读取最近文件失败"), [this](std::optional<OpenedFile> file) {
        if (file) {
            loadFile(*file);
        } else {
            refreshRecent();  // the file may be gone; its entry leaves the list
        }
    });
}

void EditorController::openFile(const QString& path) {
    if (m_busy || m_opening) return;
    readFile(path, QStringLiteral("读取文件失败"), [this](std::optional<OpenedFile> file) {
        if (file) loadFile(*file);
    });
}

void EditorController::readFile(const QString& path, const QString& label,
                                std::function<void(std::optional<OpenedFile>)> then) {
    m_opening = true;
    runInBackground(
        this, [files = m_files, path] { return files.openPath(path); },
        [this, label, then = std::move(then)](QFuture<OpenedFile> future) {
            m_opening = false;
            std::optional<OpenedFile> file;
            try {
                file = resultOf(future);
            } catch (const FileServiceException& e) {
                error(e.message());
            } catch (...) {
                error(label + QStringLiteral("：") + describe(std::current_exception()));
            }
            then(std::move(file));
        });
}

void EditorController::loadFile(const OpenedFile& file) {
    if (m_busy) return;
    const QString name = file.baseName();
    setBusy(true, QStringLiteral("正在解析 ") + name + QStringLiteral("…"));
    setLoadError({});
    QFuture<PsdLoadResult> loading;
    try {
        loading = loadPsdFromBytes(file.bytes);
    } catch (const PsdLoadException& e) {
        setLoadError(e.message());
        error(e.message());
        finishLoad();
        return;
    }
    auto* watcher = new QFutureWatcher<PsdLoadResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, file, name] {
        watcher->deleteLater();
        try {
            PsdLoadResult loaded = resultOf(watcher->future());
            const PsdDocument& document = *loaded.document;
            const QString facts = QStringLiteral("已打开 %1：%2 × %3，%4 条图层记录")
                                      .arg(name)
                                      .arg(document.width)
                                      .arg(document.height)
                                      .arg(document.layers.size());
            applySession(std::make_unique<EditorSession>(loaded.document, file.bytes, file.path,
                                                         std::move(loaded.layers)));
            recordRecent(file.path);
            info(facts);
        } catch (...) {
            // Every failure, also one the loader did not foresee, is the loader's message.
            const QString message = loadFailureMessage(std::current_exception());
            setLoadError(message);
            error(message);
        }
        finishLoad();
    });
    watcher->setFuture(loading);
}

void EditorController::finishLoad() {
    setBusy(false, {});
}

void EditorController::applySession(std::unique_ptr<EditorSession> session) {
    // The screens let go of the old session and renderer when told of the new ones; only
    // then are those released.
    std::unique_ptr<EditorSession> old = std::move(m_session);
    std::unique_ptr<CompositionRenderer> oldRenderer = std::move(m_renderer);
    m_session = std::move(session);
    m_renderer = m_session ? std::make_unique<CompositionRenderer>(*m_session) : nullptr;
    emit sessionChanged();
    setScale(1.0);
    oldRenderer.reset();
    if (old) old->dispose();
}

void EditorController::closeFile() {
    if (!m_session || m_busy) return;
    applySession(nullptr);
    if (m_panMode) {
        m_panMode = false;
        emit panModeChanged();
    }
}

bool EditorController::togglePanMode() {
    m_panMode = !m_panMode;
    emit panModeChanged();
    return m_panMode;
}

void EditorController::toggleExportTarget(ExportTarget target) {
    const auto found = std::find(m_exportTargets.begin(), m_exportTargets.end(), target);
    if (found != m_exportTargets.end()) {
        m_exportTargets.erase(found);
    } else {
        m_exportTargets.push_back(target);
    }
    emit exportTargetsChanged();
}

void EditorController::reportScale(double scale) {
    // A NaN difference compares false and so changes nothing.
    if (std::abs(scale - m_scale) > 0.0001) setScale(scale);
}

void EditorController::setScale(double scale) {
    if (scale == m_scale) return;
    m_scale = scale;
    emit scaleChanged();
}

void EditorController::setBusy(bool busy, const QString& label) {
    if (label != m_busyLabel || label.isNull() != m_busyLabel.isNull()) {
        m_busyLabel = label;
        emit busyLabelChanged();
    }
    if (busy != m_busy) {
        m_busy = busy;
        emit busyChanged();
    }
}

void EditorController::setLoadError(const QString& message) {
    if (message == m_loadError && message.isNull() == m_loadError.isNull()) return;
    m_loadError = message;
    emit loadErrorChanged();
}

void EditorController::setRecentPaths(QStringList paths) {
    m_recentPaths = std::move(paths);
    emit recentPathsChanged();
}

void EditorController::refreshRecent() {
    // The worker gets its own copy: the service may be gone before the worker is done.
    runInBackground(
        this, [recent = m_recentFiles] { return recent.load(); },
        [this](QFuture<QStringList> future) {
            QStringList paths;
            try {
                paths = future.result();
            } catch (...) {
                qWarning("Reading the recent files failed: %s",
                         qUtf8Printable(describe(std::current_exception())));
                return;
            }
            setRecentPaths(std::move(paths));
            pruneThumbnails();
            loadRecentThumbnails(m_recentPaths);
        });
}

void EditorController::recordRecent(const QString& path) {
    // Saving flushes to disk, which can take long on a busy disk: not on this thread.
    runInBackground(
        this, [recent = m_recentFiles, path] { return recent.record(path); },
        [this](QFuture<QStringList> future) {
            try {
                setRecentPaths(resultOf(future));
            } catch (...) {
                qWarning("Recording a recent file failed: %s",
                         qUtf8Printable(describe(std::current_exception())));
            }
        });
}

void EditorController::pruneThumbnails() {
    bool changed = false;
    for (auto it = m_recentThumbnails.begin(); it != m_recentThumbnails.end();) {
        if (m_recentPaths.contains(it.key())) {
            ++it;
        } else {
            it = m_recentThumbnails.erase(it);
            changed = true;
        }
    }
    if (changed) emit recentThumbnailsChanged();
}

void EditorController::loadRecentThumbnails(QStringList pending) {
    // One file at a time; a run already going picks up what is missing when it gets there.
    while (!pending.isEmpty() && (m_recentThumbnails.contains(pending.constFirst()) ||
                                  !m_recentPaths.contains(pending.constFirst()))) {
        pending.removeFirst();
    }
    if (pending.isEmpty()) return;
    if (m_loadingThumbnails) {
        m_thumbnailRescan = true;
        return;
    }
    m_loadingThumbnails = true;
    const QString path = pending.takeFirst();
    runInBackground(
        this, [thumbnails = m_thumbnails, path] { return thumbnails.load(path); },
        [this, path, pending](QFuture<QImage> future) {
            m_loadingThumbnails = false;
            QImage picture;
            try {
                picture = future.result();
            } catch (...) {
                // A thumbnail that cannot be read is simply absent.
            }
            if (!picture.isNull() && m_recentPaths.contains(path) && !m_recentThumbnails.contains(path)) {
                m_recentThumbnails.insert(path, picture);
                emit recentThumbnailsChanged();
            }
            if (pending.isEmpty() && std::exchange(m_thumbnailRescan, false)) {
                loadRecentThumbnails(m_recentPaths);
            } else {
                loadRecentThumbnails(pending);
            }
        });
}

void EditorController::clearNotice() {
    if (!m_notice) return;
    m_notice.reset();
    emit noticeChanged();
}

void EditorController::info(const QString& message) {
    m_notice = EditorNotice{message, EditorNoticeLevel::info};
    emit noticeChanged();
}

void EditorController::error(const QString& message) {
    m_notice = EditorNotice{message, EditorNoticeLevel::error};
    emit noticeChanged();
}

void EditorController::notify(const QString& message, EditorNoticeLevel level) {
    level == EditorNoticeLevel::error ? error(message) : info(message);
}

void EditorController::addReplacementGroup(const ReplacementDraft& draft) {
    if (!m_session) return;
    info(addDraftGroup(*m_session, draft));
}

std::optional<PickedImage> EditorController::pickReplacementImageFile() {
    return pickPictureFile([this] { return m_dialogs.openImage(); },
                           [this](const QString& message) { error(message); });
}

void EditorController::pickImageForLayer(std::int64_t index) {
    if (!m_session) return;
    std::optional<PickedImage> picked = pickReplacementImageFile();
    if (!picked || !m_session) return;
    try {
        m_session->setImageEdit(index, picked->sourceName, std::move(picked->image), picked->sourcePath);
    } catch (const EditorException& e) {
        error(e.message());
    }
}

std::optional<QString> EditorController::chooseExportDirectory() {
    QString start;
    if (m_session) start = pathFolder(m_session->path());
    try {
        const QString chosen = m_dialogs.chooseDirectory(start);
        if (!chosen.isEmpty()) return chosen;
    } catch (const FileServiceException& e) {
        error(e.message());
    } catch (const std::exception& e) {
        error(QStringLiteral("选择保存目录失败：") + QString::fromUtf8(e.what()));
    }
    return std::nullopt;
}

void EditorController::exportGroups(const BatchExportSettings& settings) {
    if (!m_session || !m_session->hasGroups() || m_busy) return;
    setBusy(true, QStringLiteral("正在批量导出…"));
    m_exporting = true;
    m_cancelExport = false;
    BatchExportSteps steps;
    steps.progress = [this](const QString& label) { setBusy(true, label); };
    steps.notify = [this](const EditorNotice& notice) { notify(notice.message, notice.level); };
    steps.cancelRequested = [this] { return m_cancelExport; };
    // The snapshot fixes the groups as they are now; the user may keep editing while it runs.
    exportSessionGroups(*m_session, snapshotGroups(*m_session), settings, std::move(steps))
        .then(this,
              [this](QFuture<BatchExportResult> finished) {
                  try {
                      finished.waitForFinished();
                  } catch (...) {
                      // The run reports its own failures; one that ended it otherwise is said here.
                      error(QStringLiteral("导出中断：") + failureMessage(std::current_exception()));
                  }
                  m_exporting = false;
                  setBusy(false, QString());
              })
        .onCanceled(this, [this] {
            m_exporting = false;
            setBusy(false, QString());
        });
}

void EditorController::cancelExport() {
    if (m_exporting) m_cancelExport = true;
}

QString EditorController::askForPath(const std::function<QString()>& dialog, const QString& failureLabel) {
    try {
        return dialog();
    } catch (const std::exception& e) {
        error(failureLabel + QStringLiteral("：") + QString::fromUtf8(e.what()));
    }
    return {};
}

std::optional<DataTableImport> EditorController::chooseDataTable() {
    if (!m_session || m_busy) return std::nullopt;
    const QString path =
        askForPath([this] { return m_dialogs.openDataTable(); }, QStringLiteral("选择数据表失败"));
    if (path.isEmpty() || !m_session) return std::nullopt;
    // The import dialog shows a column that names no layer as one for file names.
    return loadDataTable(path, *m_session, DataColumns{.all = true});
}

void EditorController::addDataTableGroups(DataTableImport table) {
    if (!m_session || m_busy || !table.problems.isEmpty()) return;
    const std::size_t count = table.groups.size();
    addJobGroups(*m_session, std::move(table.groups));
    info(QStringLiteral("已从数据表添加 %1 个替换方案").arg(count));
}

void EditorController::saveGroupsToJobFile() {
    if (!m_session || !m_session->hasGroups() || m_busy) return;
    const QFileInfo document(m_session->path());
    const QString suggested =
        document.dir().filePath(documentBaseName(m_session->path()) + QStringLiteral("-方案.json"));
    const QString path =
        askForPath([&] { return m_dialogs.saveJobFile(suggested); }, QStringLiteral("选择保存位置失败"));
    if (path.isEmpty() || !m_session) return;
    try {
        saveJobFile(path, snapshotGroups(*m_session), *m_session);
        info(QStringLiteral("已保存 %1 个替换方案到：%2").arg(m_session->groupCount()).arg(path));
    } catch (const EditorException& e) {
        error(e.message());
    }
}

void EditorController::openGroupsFromJobFile() {
    if (!m_session || m_busy) return;
    const QString path =
        askForPath([this] { return m_dialogs.openJobFile(); }, QStringLiteral("选择方案文件失败"));
    if (path.isEmpty() || !m_session) return;
    try {
        std::vector<JobGroup> groups = loadJobFile(std::filesystem::path(path.toStdU16String()), *m_session);
        const std::size_t count = groups.size();
        addJobGroups(*m_session, std::move(groups));
        info(QStringLiteral("已从方案文件添加 %1 个替换方案").arg(count));
    } catch (const JobFileException& e) {
        error(QStringLiteral("方案文件无法使用：") + e.message());
    }
}

}  // namespace tessaly
