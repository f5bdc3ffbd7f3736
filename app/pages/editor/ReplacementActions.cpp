/*
 * Picks and decodes a picture file off the GUI thread for the replacement flow. Turns a confirmed
 * draft into a group, plus the notice text that reports it.
 */
#include "pages/editor/ReplacementActions.h"

#include <QApplication>
#include <QEventLoop>
#include <QFutureWatcher>

#include "editor/psd/Worker.h"
#include "editor/services/FileService.h"
#include "editor/services/ImageImport.h"
#include "editor/session/EditorSession.h"
#include "pages/editor/GroupCommands.h"

namespace tessaly {

namespace {

// A large picture takes a while to decode: the window keeps painting meanwhile, but takes no
// input, so nothing can change under the dialog that asked for the picture.
template <class T>
T waitKeepingWindowAlive(QFuture<T> future) {
    QFutureWatcher<T> watcher;
    QEventLoop loop;
    // The watcher is connected before the future is set, so a finish cannot slip past the loop. A
    // future that has already finished skips the loop and the wait cursor.
    QObject::connect(&watcher, &QFutureWatcher<T>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    if (!future.isFinished()) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        QApplication::restoreOverrideCursor();
    }
    // result() rethrows an exception raised on the worker, so read and decode failures reach the
    // caller's catches here.
    return future.result();
}

}  // namespace

std::optional<PickedImage> pickPictureFile(const std::function<QString()>& openImageDialog,
                                           const ShowMessage& showError) {
    QString path;
    try {
        path = openImageDialog();
    } catch (const std::exception& e) {
        showError(QStringLiteral("选择图片失败：") + QString::fromUtf8(e.what()));
        return std::nullopt;
    }
    // An empty path means the dialog was cancelled, and nothing is shown.
    if (path.isEmpty()) return std::nullopt;
    try {
        // The path is captured by copy because the lambda runs on the worker. Exceptions other
        // than the two caught below propagate to the caller.
        return waitKeepingWindowAlive(runOnWorker([path] {
            const OpenedFile file = FileService().openPath(path);
            return PickedImage{file.baseName(), decodeImageBytes(file.bytes.span()), file.path};
        }));
    } catch (const EditorException& e) {
        // The file service's and the importer's own sentences.
        showError(e.message());
    } catch (const std::bad_alloc&) {
        showError(QStringLiteral("选择图片失败：内存不足"));
    }
    return std::nullopt;
}

QString addDraftGroup(GroupCommands& commands, const ReplacementDraft& draft) {
    const auto group = commands.addGroup(draft);
    // When no group is added, the notice is empty.
    if (!group) return {};
    return draft.keepTicks
               ? QStringLiteral("已添加替换方案「%1」，图层勾选已保留，可继续点「替换」").arg(group->name())
               : QStringLiteral("已添加替换方案「%1」，可继续勾选图层重复添加").arg(group->name());
}

}  // namespace tessaly
