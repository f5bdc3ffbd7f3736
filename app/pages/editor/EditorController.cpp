/*
 * Runs the editor page's file and group work. Opening a document happens in two stages: a worker
 * reads the file's bytes, then the PSD is parsed and installed as the new session together with
 * its renderer and group commands. Worker results come back on the controller's thread through
 * runInBackground, so flags such as m_busy, m_opening and m_loadingThumbnails are only touched
 * there. Unsaved groups are copied into a recovery store on a short debounce timer, and are
 * offered back when the same document is opened again. Anything that would replace or close the
 * session must first pass confirmDropGroups.
 */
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
#include "pages/editor/UserMessages.h"

namespace tessaly {

namespace {

// Runs `work` on a worker and hands its finished future to `done` on `context`'s thread.
template <class Work, class Done>
void runInBackground(QObject* context, Work work, Done done) {
    using Result = decltype(work());
    // The watcher is parented to context, so if context is destroyed first the watcher and its
    // connection go with it and done never runs. deleteLater only deletes once the slot has
    // returned, so watcher->future() is still valid inside done.
    auto* watcher = new QFutureWatcher<Result>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, done = std::move(done)] {
        watcher->deleteLater();
        done(watcher->future());
    });
    // The connection is made before setFuture, so a future that finishes at once still reaches
    // done.
    watcher->setFuture(QtConcurrent::run(backgroundWorkers(), std::move(work)));
}

// A worker's exception reaches the future wrapped unless it derives from QException.
std::exception_ptr unwrapped(std::exception_ptr failure) {
    // The failure is rethrown only so that its type can be inspected by the catch clauses below.
    try {
        std::rethrow_exception(failure);
    } catch (const QUnhandledException& wrapped) {
        // A wrapper that holds no inner exception is returned as it is, so the caller always gets
        // something it can rethrow.
        return wrapped.exception() ? wrapped.exception() : failure;
    } catch (...) {
        return failure;
    }
}

// The future's result; a failure is rethrown as the worker threw it.
template <class T>
T resultOf(const QFuture<T>& future) {
    // result() rethrows a failure stored in the future; the catch replaces it with the worker's
    // own exception.
    try {
        return future.result();
    } catch (...) {
        std::rethrow_exception(unwrapped(std::current_exception()));
    }
}

// Turns a failure into display text: the what() of a std::exception, read as local 8-bit, or a
// fixed fallback text for anything else.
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

// The recovery store is a "recovery" folder next to the recent-files storage file.
EditorController::EditorController(const FileService& files, const RecentFilesService& recentFiles,
                                   const ThumbnailService& thumbnails, FileDialogs& dialogs, QObject* parent)
    : QObject(parent),
      m_files(files),
      m_recentFiles(recentFiles),
      m_thumbnails(thumbnails),
      m_dialogs(dialogs),
      m_recovery(QFileInfo(recentFiles.storagePath()).absolutePath() + QStringLiteral("/recovery")) {
    // The timer is single-shot and every history change restarts it, so a burst of edits writes
    // one recovery. For example, edits at 0, 100 and 300 ms lead to a single save at 700 ms.
    m_recoveryTimer.setSingleShot(true);
    m_recoveryTimer.setInterval(400);
    connect(&m_recoveryTimer, &QTimer::timeout, this, &EditorController::saveRecovery);
}

// A running timer means changes that have not been written yet. The renderer and commands are
// released before the session is disposed, in the same order applySession uses.
EditorController::~EditorController() {
    // Whatever is unsaved stays in its recovery, as after a crash.
    if (m_recoveryTimer.isActive()) saveRecovery();
    m_renderer.reset();
    m_commands.reset();
    if (m_session) m_session->dispose();
}

// toggleExportTarget keeps each target in the list at most once, so a find is enough here.
bool EditorController::hasExportTarget(ExportTarget target) const {
    return std::find(m_exportTargets.begin(), m_exportTargets.end(), target) != m_exportTargets.end();
}

QString EditorController::settingsPath() const {
    return QFileInfo(m_recentFiles.storagePath()).absolutePath() + QStringLiteral("/window.ini");
}

// Returns false when no document is open.
bool EditorController::hasUnsavedGroups() const {
    return m_commands && m_commands->hasUnsavedChanges();
}

// All three open paths refuse while a parse or a read is running, or when the user cancels the
// question about unsaved groups.
void EditorController::openPsd() {
    if (m_busy || m_opening || !confirmDropGroups()) return;
    const QString path = m_dialogs.openPsd();
    // An empty path means the dialog was cancelled.
    if (path.isEmpty()) return;
    readFile(path, QStringLiteral("选择文件失败"), [this](std::optional<OpenedFile> file) {
        if (file) loadFile(*file);
    });
}

void EditorController::openRecent(const QString& path) {
    if (m_busy || m_opening || !confirmDropGroups()) return;
    readFile(path, QStringLiteral("读取最近文件失败"), [this](std::optional<OpenedFile> file) {
        if (file) {
            loadFile(*file);
        } else {
            refreshRecent();  // the file may be gone; its entry leaves the list
        }
    });
}

void EditorController::openFile(const QString& path) {
    if (m_busy || m_opening || !confirmDropGroups()) return;
    readFile(path, QStringLiteral("读取文件失败"), [this](std::optional<OpenedFile> file) {
        if (file) loadFile(*file);
    });
}

// m_opening stays set until the read returns. The worker captures its own copy of m_files rather
// than using the member.
void EditorController::readFile(const QString& path, const QString& label,
                                std::function<void(std::optional<OpenedFile>)> then) {
    m_opening = true;
    runInBackground(
        this, [files = m_files, path] { return files.openPath(path); },
        [this, label, then = std::move(then)](QFuture<OpenedFile> future) {
            // The flag is cleared first, and then always runs, with an empty optional on failure,
            // after the error notice has been set.
            m_opening = false;
            std::optional<OpenedFile> file;
            try {
                file = resultOf(future);
            } catch (const FileServiceException& e) {
                // A FileServiceException message is shown as it is; any other failure gets the
                // caller's label in front of it.
                error(e.message());
            } catch (...) {
                error(label + QStringLiteral("：") + describe(std::current_exception()));
            }
            then(std::move(file));
        });
}

// Only one parse can run at a time. loadPsdFromBytes can fail straight away by throwing, or later
// through its future; both paths set the load error and end in finishLoad.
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
    // A watcher is built by hand here because the future comes from loadPsdFromBytes, not from a
    // callable that runInBackground could run.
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
            // The session keeps the parsed document, the raw bytes, the path and the parsed
            // layers.
            applySession(std::make_unique<EditorSession>(loaded.document, file.bytes, file.path,
                                                         std::move(loaded.layers)));
            recordRecent(file.path);
            info(facts);
            // This runs after applySession, because offerRecoveryOf needs the new m_session and
            // m_commands.
            offerRecoveryOf(file.path);
        } catch (...) {
            // Every failure, also one the loader did not foresee, is the loader's message.
            const QString message = loadFailureMessage(std::current_exception());
            setLoadError(message);
            error(message);
        }
        // Reached on success and on failure alike, so the busy state always ends.
        finishLoad();
    });
    watcher->setFuture(loading);
}

void EditorController::finishLoad() {
    setBusy(false, {});
}

// Passing nullptr closes the document. The new commands' history is wired to the recovery timer,
// so every undo-stack change schedules a recovery save.
void EditorController::applySession(std::unique_ptr<EditorSession> session) {
    // The screens let go of the old session and renderer when told of the new ones; only
    // then are those released.
    std::unique_ptr<EditorSession> old = std::move(m_session);
    std::unique_ptr<CompositionRenderer> oldRenderer = std::move(m_renderer);
    std::unique_ptr<GroupCommands> oldCommands = std::move(m_commands);
    // The user has let the old groups go (or saved them): their recovery goes too.
    m_recoveryTimer.stop();
    // The old document's recovery is removed under its own path before the new session takes over.
    if (old) m_recovery.remove(old->path());
    m_session = std::move(session);
    m_renderer = m_session ? std::make_unique<CompositionRenderer>(*m_session) : nullptr;
    if (m_session) {
        m_commands = std::make_unique<GroupCommands>(*m_session);
        // Commands that GroupCommands refuses show up as error notices.
        connect(m_commands.get(), &GroupCommands::refused, this, &EditorController::error);
        QUndoStack* history = &m_commands->history();
        // Both the index change and the clean change restart the debounce, so a change back to the
        // saved state also reaches saveRecovery, which then removes the recovery.
        connect(history, &QUndoStack::indexChanged, &m_recoveryTimer, qOverload<>(&QTimer::start));
        connect(history, &QUndoStack::cleanChanged, &m_recoveryTimer, qOverload<>(&QTimer::start));
    }
    emit sessionChanged();
    // Every new or closed document starts at scale 1.0; setScale only emits when the value
    // actually changes.
    setScale(1.0);
    oldRenderer.reset();
    oldCommands.reset();
    if (old) old->dispose();
}

// Returns true when nothing is unsaved or the user chooses discard. Choosing save returns
// saveGroupsToJobFile's result, so cancelling the save dialog keeps the session. Cancel returns
// false.
bool EditorController::confirmDropGroups() {
    if (!hasUnsavedGroups()) return true;
    const QString name = documentBaseName(m_session->path());
    switch (m_dialogs.askToSaveGroups(name, static_cast<int>(m_session->groupCount()))) {
        case UnsavedChoice::save:
            return saveGroupsToJobFile();
        case UnsavedChoice::discard:
            return true;
        case UnsavedChoice::cancel:
            break;
    }
    return false;
}

// After the user has answered, the recovery for this document is removed. Stopping the timer keeps
// the destructor from writing it again.
bool EditorController::prepareToQuit() {
    if (!confirmDropGroups()) return false;
    m_recoveryTimer.stop();
    if (m_session) m_recovery.remove(m_session->path());
    return true;
}

// With no unsaved groups left, the recovery for this document is deleted instead of written. The
// timer is stopped first, so a direct call also cancels a save that is still pending.
void EditorController::saveRecovery() {
    m_recoveryTimer.stop();
    if (!m_session) return;
    try {
        if (hasUnsavedGroups()) {
            m_recovery.save(*m_session);
        } else {
            m_recovery.remove(m_session->path());
        }
    } catch (const EditorException& e) {
        // The work itself is intact; only its safety copy could not be written.
        qWarning("Saving the recovery failed: %s", qUtf8Printable(e.message()));
    }
}

// Only runs with nothing open and nothing in progress, and handles at most one entry per call.
// Accepting opens the document and marks its path for restoring; declining deletes that entry.
void EditorController::offerRecovery() {
    if (m_session || m_busy || m_opening) return;
    for (const SessionRecovery::Entry& entry : m_recovery.entries()) {
        // A document that is gone (or on a drive not there now) keeps its recovery for later.
        if (!QFileInfo(entry.documentPath).isFile()) continue;
        if (m_dialogs.askToRestoreGroups(documentBaseName(entry.documentPath), entry.groupCount)) {
            m_restorePath = entry.documentPath;
            openFile(entry.documentPath);
        } else {
            m_recovery.remove(entry.documentPath);
        }
        return;
    }
}

void EditorController::offerRecoveryOf(const QString& path) {
    // std::exchange clears the mark on every call, so a later, plain open of the same file asks
    // the question again.
    const bool chosen = std::exchange(m_restorePath, QString()) == path;
    const std::optional<SessionRecovery::Entry> entry = m_recovery.find(path);
    if (!entry || !m_session || !m_commands) return;
    // A path the user already accepted in offerRecovery is not asked about a second time.
    if (!chosen && !m_dialogs.askToRestoreGroups(documentBaseName(path), entry->groupCount)) {
        m_recovery.remove(path);
        return;
    }
    try {
        // Loading can throw EditorException; in that case nothing is restored and the recovery is
        // kept.
        std::vector<JobGroup> groups = m_recovery.load(*entry, *m_session);
        const std::size_t count = groups.size();
        m_commands->restoreGroups(std::move(groups));
        info(QStringLiteral("已恢复 %1 个未保存的替换方案").arg(count));
    } catch (const EditorException& e) {
        error(QStringLiteral("未保存的替换方案无法恢复：") + chineseProblem(e.message()));
    }
}

// Closing also turns pan mode off, so the next document starts without it.
void EditorController::closeFile() {
    if (!m_session || m_busy || !confirmDropGroups()) return;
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

// Toggles membership: a present target is removed and a missing one is appended, so list order
// follows the order of selection.
void EditorController::toggleExportTarget(ExportTarget target) {
    const auto found = std::find(m_exportTargets.begin(), m_exportTargets.end(), target);
    if (found != m_exportTargets.end()) {
        m_exportTargets.erase(found);
    } else {
        m_exportTargets.push_back(target);
    }
    emit exportTargetsChanged();
}

// Differences up to 0.0001 are ignored; for example, reporting 1.00005 while at 1.0 changes
// nothing.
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
    // Null-ness is compared as well, because a null and an empty QString compare equal; a change
    // from one to the other still emits.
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
    // Same null-versus-empty check as setBusy, so a cleared error and an empty one count as
    // different states.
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
            // Thumbnails of paths no longer in the list are dropped before missing ones are
            // fetched.
            pruneThumbnails();
            loadRecentThumbnails(m_recentPaths);
        });
}

// The worker returns the updated list, which replaces m_recentPaths once it is done.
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

// Erasing through the returned iterator keeps the loop valid while entries are being removed.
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

// The leading entries that are already loaded or no longer in the list are skipped. If a load is
// already running, only a rescan flag is set and the running chain handles it.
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
            // The flag is cleared before anything else, so the recursive call below can start the
            // next load.
            m_loadingThumbnails = false;
            QImage picture;
            try {
                picture = future.result();
            } catch (...) {
                // A thumbnail that cannot be read is simply absent.
            }
            // The list may have changed while the worker ran, so the picture is kept only if its
            // path is still listed and has no picture yet.
            if (!picture.isNull() && m_recentPaths.contains(path) && !m_recentThumbnails.contains(path)) {
                m_recentThumbnails.insert(path, picture);
                emit recentThumbnailsChanged();
            }
            // When the pending list is exhausted and a rescan was asked for, the whole current
            // list is walked again; otherwise the chain moves on with what remains.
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

// info and error replace the single current notice; there is no queue.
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

// An empty string from addDraftGroup means nothing was added, so no notice is shown.
void EditorController::addReplacementGroup(const ReplacementDraft& draft) {
    if (!m_commands) return;
    const QString added = addDraftGroup(*m_commands, draft);
    if (!added.isEmpty()) info(added);
}

std::optional<PickedImage> EditorController::pickReplacementImageFile() {
    return pickPictureFile([this] { return m_dialogs.openImage(); },
                           [this](const QString& message) { error(message); });
}

// Picking and decoding can take a while; the session pointer is remembered so the picture is
// dropped if the document changed in the meantime.
void EditorController::pickImageForLayer(std::int64_t groupId, std::int64_t index) {
    if (!m_commands) return;
    const EditorSession* session = m_session.get();
    std::optional<PickedImage> picked = pickReplacementImageFile();
    // The document may have been closed while the picture was decoded.
    if (!picked || !m_commands || m_session.get() != session) return;
    m_commands->setPicture(groupId, index, picked->sourceName, std::move(picked->image), picked->sourcePath);
}

// The folder dialog starts in the document's folder when one is open.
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

// The export runs while the busy flag is set; m_cancelExport is reset for each run.
void EditorController::exportGroups(const BatchExportSettings& settings) {
    if (!m_session || !m_session->hasGroups() || m_busy) return;
    setBusy(true, QStringLiteral("正在批量导出…"));
    m_exporting = true;
    m_cancelExport = false;
    // The snapshot fixes the groups as they are now; the user may keep editing while it runs.
    std::vector<ReplacementGroupSnapshot> groups = snapshotGroups(*m_session);
    // The run's notices go into its report, read once it ends, instead of queueing as messages.
    auto report = std::make_shared<ExportReportBuilder>(groups, m_session->path(), settings);
    BatchExportSteps steps;
    // Each progress label marks a new group start in the report and becomes the busy text.
    steps.progress = [this, report](const QString& label) {
        report->groupStarted();
        setBusy(true, label);
    };
    steps.notify = [report](const EditorNotice& notice) { report->notice(notice); };
    // The run polls this flag, which cancelExport sets.
    steps.cancelRequested = [this] { return m_cancelExport; };
    // The continuation runs with this as context, so finishExport and setBusy run on the
    // controller's thread.
    exportSessionGroups(*m_session, std::move(groups), settings, std::move(steps))
        .then(this,
              [this, report](QFuture<BatchExportResult> finished) {
                  try {
                      finishExport(report->finish(finished.result()));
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

// The run counts as failed if any item failed or it was aborted; for example, 2 failures append a
// suffix naming 2 to the summary. The report is stored before exportReported is emitted, so
// listeners can read it.
void EditorController::finishExport(ExportReport report) {
    const bool failed = report.failureCount() > 0 || report.aborted;
    QString message = report.summary;
    if (failed) message += QStringLiteral("；%1 项失败，详见导出报告").arg(report.failureCount());
    m_lastExportReport = std::move(report);
    emit exportReported();
    failed ? error(message) : info(message);
}

void EditorController::cancelExport() {
    if (m_exporting) m_cancelExport = true;
}

// Returns an empty string both on cancel and when the dialog throws; callers treat both as "no
// path".
QString EditorController::askForPath(const std::function<QString()>& dialog, const QString& failureLabel) {
    try {
        return dialog();
    } catch (const std::exception& e) {
        error(failureLabel + QStringLiteral("：") + QString::fromUtf8(e.what()));
    }
    return {};
}

// The session is checked again after the dialog, since it may have been closed while the dialog
// was open.
std::optional<DataTableImport> EditorController::chooseDataTable() {
    if (!m_session || m_busy) return std::nullopt;
    const QString path =
        askForPath([this] { return m_dialogs.openDataTable(); }, QStringLiteral("选择数据表失败"));
    if (path.isEmpty() || !m_session) return std::nullopt;
    // The import dialog shows a column that names no layer as one for file names.
    return loadDataTable(path, *m_session, DataColumns{.all = true});
}

// A table with problems is not imported at all. m_commands exists whenever m_session does, because
// applySession creates them together.
void EditorController::addDataTableGroups(DataTableImport table) {
    if (!m_session || m_busy || !table.problems.isEmpty()) return;
    const std::size_t count = table.groups.size();
    m_commands->addGroups(std::move(table.groups), QStringLiteral("导入数据表"));
    info(QStringLiteral("已从数据表添加 %1 个替换方案").arg(count));
}

bool EditorController::saveGroupsToJobFile() {
    if (!m_session || !m_session->hasGroups() || m_busy) return false;
    const QFileInfo document(m_session->path());
    // The suggested file sits next to the document and is named after it.
    const QString suggested =
        document.dir().filePath(documentBaseName(m_session->path()) + QStringLiteral("-方案.json"));
    const QString path =
        askForPath([&] { return m_dialogs.saveJobFile(suggested); }, QStringLiteral("选择保存位置失败"));
    if (path.isEmpty() || !m_session) return false;
    try {
        saveJobFile(path, snapshotGroups(*m_session), *m_session);
        // The groups are marked saved only after the file is written; if saveJobFile throws, they
        // stay unsaved.
        m_commands->markSaved();
        info(QStringLiteral("已保存 %1 个替换方案到：%2").arg(m_session->groupCount()).arg(path));
        return true;
    } catch (const EditorException& e) {
        error(e.message());
    }
    return false;
}

void EditorController::openGroupsFromJobFile() {
    if (!m_session || m_busy) return;
    const QString path =
        askForPath([this] { return m_dialogs.openJobFile(); }, QStringLiteral("选择方案文件失败"));
    if (path.isEmpty() || !m_session) return;
    try {
        // The path goes through UTF-16, so non-ASCII paths reach std::filesystem intact.
        std::vector<JobGroup> groups = loadJobFile(std::filesystem::path(path.toStdU16String()), *m_session);
        const std::size_t count = groups.size();
        m_commands->addGroups(std::move(groups), QStringLiteral("打开方案文件"));
        info(QStringLiteral("已从方案文件添加 %1 个替换方案").arg(count));
    } catch (const JobFileException& e) {
        error(chineseProblem(e.message()));
    }
}

}  // namespace tessaly
