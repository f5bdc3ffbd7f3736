#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QFuture>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "editor/model/EditorNotice.h"
#include "editor/services/BatchExport.h"
#include "editor/services/DataTable.h"
#include "editor/services/FileService.h"
#include "editor/services/SessionRecovery.h"
#include "editor/session/EditorSession.h"
#include "pages/editor/ExportReport.h"
#include "pages/editor/GroupCommands.h"
#include "pages/editor/ReplacementDialog.h"

namespace tessaly {

class CompositionRenderer;
class FileDialogs;
class RecentFilesService;
class ThumbnailService;

// What the batch export produces, in this order.
enum class ExportTarget { image, psd };

// The application state and every action of the main screen. Each value has its own change
// signal, emitted only when the value changes; the screens re-read on it. Lives on the UI
// thread; waiting steps (reads, decoding, thumbnails) complete on it later.
class EditorController : public QObject {
    Q_OBJECT
    Q_PROPERTY(tessaly::EditorSession* session READ session NOTIFY sessionChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString busyLabel READ busyLabel NOTIFY busyLabelChanged)
    Q_PROPERTY(QString loadError READ loadError NOTIFY loadErrorChanged)
    Q_PROPERTY(bool panMode READ panMode NOTIFY panModeChanged)
    Q_PROPERTY(double scale READ scale NOTIFY scaleChanged)
    Q_PROPERTY(QStringList recentPaths READ recentPaths NOTIFY recentPathsChanged)

public:
    // The services must outlive the controller.
    EditorController(const FileService& files, const RecentFilesService& recentFiles,
                     const ThumbnailService& thumbnails, FileDialogs& dialogs, QObject* parent = nullptr);
    ~EditorController() override;

    EditorSession* session() const { return m_session.get(); }
    // The changes of the open document, with their history; null without one.
    GroupCommands* commands() const { return m_commands.get(); }
    // Groups changed since they were last saved as a job file.
    bool hasUnsavedGroups() const;
    const SessionRecovery& recovery() const { return m_recovery; }
    // The per-user settings file beside the recent-files list: the window's place and the
    // export dialog's choices.
    QString settingsPath() const;
    CompositionRenderer* renderer() const { return m_renderer.get(); }
    bool busy() const { return m_busy; }
    // A file dialog or read is under way, before any load.
    bool isOpening() const { return m_opening; }
    // Null when there is none.
    const QString& busyLabel() const { return m_busyLabel; }
    const QString& loadError() const { return m_loadError; }
    bool panMode() const { return m_panMode; }
    double scale() const { return m_scale; }
    const QStringList& recentPaths() const { return m_recentPaths; }
    const QHash<QString, QImage>& recentThumbnails() const { return m_recentThumbnails; }
    const std::vector<ExportTarget>& exportTargets() const { return m_exportTargets; }
    bool hasExportTarget(ExportTarget target) const;
    const std::optional<EditorNotice>& notice() const { return m_notice; }

    // The open dialog, then the file is read and loaded. A cancelled dialog changes nothing.
    void openPsd();
    // Reads `path` and loads it; a file that cannot be read is reported and the list refreshed.
    void openRecent(const QString& path);
    // Reads `path` and loads it: a file named on the command line or dropped on the window.
    void openFile(const QString& path);
    // Decodes on a worker and installs the new session; a failure keeps the open one.
    void loadFile(const OpenedFile& file);
    // Refused while busy, and when the user keeps unsaved groups.
    void closeFile();
    // Before the window closes: asks about unsaved groups; false when the user keeps them.
    // Otherwise the recovery is no longer needed and goes.
    bool prepareToQuit();
    // At start: offers the groups a crashed or killed run left, and opens their document.
    void offerRecovery();
    bool togglePanMode();
    void toggleExportTarget(ExportTarget target);
    // Changes of 0.0001 or less are ignored.
    void reportScale(double scale);
    // Reloads the list from storage, drops the thumbnails of paths that left it and fetches the
    // missing ones, one at a time.
    void refreshRecent();
    // The screen has shown the notice.
    void clearNotice();
    // Publishes a notice for the user, such as a field's refusal.
    void notify(const QString& message, EditorNoticeLevel level);

    // Adds the confirmed draft as a new group and says so.
    void addReplacementGroup(const ReplacementDraft& draft);
    // The picture dialog, then the file is read and decoded; failures become notices.
    std::optional<PickedImage> pickReplacementImageFile();
    // As pickReplacementImageFile, and the picture becomes the group's edit of the layer.
    void pickImageForLayer(std::int64_t groupId, std::int64_t index);
    // The folder dialog, opened in the document's folder; nothing when cancelled.
    std::optional<QString> chooseExportDirectory();
    // The batch export of every group, step by step, with the busy overlay's progress. Refused
    // without groups or while busy.
    void exportGroups(const BatchExportSettings& settings);
    bool isExporting() const { return m_exporting; }
    // Stops an export after the group it is working on.
    void cancelExport();
    // What the last export did, by group; none before the first.
    const std::optional<ExportReport>& lastExportReport() const { return m_lastExportReport; }

    // The table dialog, then the table checked against the open document; nothing when cancelled.
    std::optional<DataTableImport> chooseDataTable();
    // Adds the groups of a table without problems and says how many.
    void addDataTableGroups(DataTableImport table);
    // The save dialog, then the session's groups written as a job file with their pictures.
    // False when nothing was saved.
    bool saveGroupsToJobFile();
    // The open dialog, then every group of the job file added, or none when it is refused.
    void openGroupsFromJobFile();

signals:
    void sessionChanged();
    void busyChanged();
    void busyLabelChanged();
    void loadErrorChanged();
    void panModeChanged();
    void scaleChanged();
    void recentPathsChanged();
    void recentThumbnailsChanged();
    void exportTargetsChanged();
    void noticeChanged();
    // An export ended; its report is lastExportReport.
    void exportReported();

private:
    // Reads `path` on a worker; a failure becomes an error notice (`label` prefixes failures
    // that are not the file service's own) and `then` gets nothing.
    void readFile(const QString& path, const QString& label,
                  std::function<void(std::optional<OpenedFile>)> then);
    void applySession(std::unique_ptr<EditorSession> session);
    // Asks before unsaved groups would be dropped; true when they may go.
    bool confirmDropGroups();
    // Writes or removes the open document's recovery to match its unsaved groups.
    void saveRecovery();
    // After a load: the recovery of the document, taken back or dropped.
    void offerRecoveryOf(const QString& path);
    void finishLoad();
    void finishExport(ExportReport report);
    void setBusy(bool busy, const QString& label);
    void setLoadError(const QString& message);
    void setScale(double scale);
    void setRecentPaths(QStringList paths);
    void recordRecent(const QString& path);
    void pruneThumbnails();
    void loadRecentThumbnails(QStringList pending);
    void info(const QString& message);
    void error(const QString& message);
    // Runs a file dialog; its failure becomes a notice and an empty answer.
    QString askForPath(const std::function<QString()>& dialog, const QString& failureLabel);

    const FileService& m_files;
    const RecentFilesService& m_recentFiles;
    const ThumbnailService& m_thumbnails;
    FileDialogs& m_dialogs;

    SessionRecovery m_recovery;
    // Saves the recovery a moment after the last change, not on every keystroke.
    QTimer m_recoveryTimer;
    // The document whose recovery the user already chose to take back.
    QString m_restorePath;

    // The commands and the renderer refer to the session, so they are declared after it and go first.
    std::unique_ptr<EditorSession> m_session;
    std::unique_ptr<GroupCommands> m_commands;
    std::unique_ptr<CompositionRenderer> m_renderer;
    bool m_busy = false;
    // A dialog or read in progress before the load itself, so a second open waits its turn.
    bool m_opening = false;
    QString m_busyLabel;
    QString m_loadError;
    bool m_panMode = false;
    double m_scale = 1.0;
    QStringList m_recentPaths;
    QHash<QString, QImage> m_recentThumbnails;
    bool m_loadingThumbnails = false;
    // The list changed during a run: one more pass over it when the run ends.
    bool m_thumbnailRescan = false;
    std::vector<ExportTarget> m_exportTargets{ExportTarget::image, ExportTarget::psd};
    std::optional<EditorNotice> m_notice;
    bool m_exporting = false;
    std::optional<ExportReport> m_lastExportReport;
    bool m_cancelExport = false;
};

}  // namespace tessaly
