#pragma once

#include <exception>
#include <memory>
#include <stdexcept>
#include <vector>

#include <QFuture>
#include <QString>
#include <QStringList>

#include "editor/model/EditorErrors.h"
#include "editor/model/LayerNode.h"
#include "primitives/PsBytes.h"
#include "psd/PsdDocument.h"

namespace tessaly {

// A decoded document with its layer tree; the tree's nodes share ownership of the document.
struct PsdLoadResult {
    std::shared_ptr<const PsdDocument> document;
    std::vector<LayerNode> layers;
    // What the user should know about a document that opened anyway, one sentence each.
    QStringList warnings;
};

// A load that failed for a reason the user can act on.
class PsdLoadException : public EditorException {
public:
    using EditorException::EditorException;
};

// Decodes on a worker thread. The header is checked on the calling thread first, so a file that
// is no PSD fails without starting a worker (the future is then already finished). The future
// finishes on the worker: attach continuations with a context object (or use a QFutureWatcher)
// to receive the result on the UI thread. It fails with PsdLoadException for an expected fault;
// any other error passes unchanged. QFuture::result() waits and rethrows, for headless callers.
QFuture<PsdLoadResult> loadPsdFromBytes(const PsBytes& bytes);

// The error a failed decode is reported as: a codec format fault or exhausted memory becomes
// a PsdLoadException with its message and the original as cause; anything else stays as it is.
std::exception_ptr toLoadError(std::exception_ptr error);

// The sentence a person sees for any failed load: a PsdLoadException's message (toLoadError
// first), and for a failure the loader did not foresee the format fault's wording with the
// error's own text, so no failed load goes unexplained.
QString loadFailureMessage(std::exception_ptr error);

// The notices for a decoded document: a merged image that could not be read.
QStringList psdLoadWarnings(const PsdDocument& document);

// Throws PsdLoadException for bytes that are empty or do not start like a PSD or PSB file.
void checkPsdHeader(const PsBytes& bytes);

// The whole load on the calling thread: the header check, the decode and the tree, failing as
// the future of loadPsdFromBytes does.
PsdLoadResult loadPsd(const PsBytes& bytes);

// The worker's body: decodes and builds the layer tree. Throws PsdLoadException when the
// document has no layer records; codec errors pass unchanged.
PsdLoadResult decodePsd(const PsBytes& bytes);

}  // namespace tessaly
