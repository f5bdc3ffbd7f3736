#include "editor/services/DocumentLoading.h"

#include "editor/psd/Worker.h"
#include "editor/services/FileService.h"
#include "editor/session/EditorSession.h"

namespace tessaly {

QFuture<LoadedDocument> loadDocumentFile(const QString& path, bool mapped) {
    return runOnWorker([path, mapped] {
        OpenedFile file = mapped ? FileService().mapPath(path) : FileService().openPath(path);
        PsdLoadResult content = loadPsd(file.bytes);
        return LoadedDocument{path, std::move(file.bytes), std::move(content)};
    });
}

std::unique_ptr<EditorSession> makeSession(LoadedDocument loaded, QObject* parent) {
    return std::make_unique<EditorSession>(std::move(loaded.content.document), std::move(loaded.fileBytes),
                                           std::move(loaded.path), std::move(loaded.content.layers), parent);
}

}  // namespace tessaly
