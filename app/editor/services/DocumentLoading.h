#pragma once

#include <memory>

#include <QFuture>
#include <QString>

#include "editor/psd/PsdLoader.h"
#include "primitives/PsBytes.h"

class QObject;

namespace tessaly {

class EditorSession;

// A document file read whole and decoded, ready to become a session.
struct LoadedDocument {
    QString path;
    PsBytes fileBytes;
    PsdLoadResult content;
};

// Reads the file and decodes it, both on a worker. Fails with FileServiceException when the
// file cannot be read and PsdLoadException when it holds no loadable document; other errors
// pass unchanged. With `mapped` the file is mapped instead of copied, which only a run that ends
// before anyone could cut the file short should ask for (see mapPsFile): its pages are then
// let go as the layer pictures are made of them.
QFuture<LoadedDocument> loadDocumentFile(const QString& path, bool mapped = false);

// The session of a loaded document, on the calling thread.
std::unique_ptr<EditorSession> makeSession(LoadedDocument loaded, QObject* parent = nullptr);

}  // namespace tessaly
