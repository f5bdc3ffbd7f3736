#include "CliSession.h"

#include <ostream>

#include "CliEventLoop.h"
#include "CliFiles.h"
#include "Printable.h"
#include "editor/services/DocumentLoading.h"
#include "editor/services/FileService.h"
#include "editor/session/EditorSession.h"
#include "primitives/PsExceptions.h"

namespace tessaly::cli {

void reportLoadFailure(std::exception_ptr error, std::ostream& err) {
    try {
        std::rethrow_exception(toLoadError(error));
    } catch (const PsdLoadException& e) {
        err << printable(e.message()) << '\n';
        if (!e.cause()) return;
        try {
            std::rethrow_exception(e.cause());
        } catch (const PsFormatException& cause) {
            err << cause.what() << '\n';
        } catch (...) {
        }
    } catch (...) {
        err << printable(loadFailureMessage(error)) << '\n';
    }
}

std::unique_ptr<EditorSession> openSession(const std::string& path, std::ostream& err) {
    const QString name = QString::fromStdString(path);
    try {
        // A command's run is short: the file is mapped, not copied into memory.
        return makeSession(awaitFuture(loadDocumentFile(name, true)));
    } catch (const FileServiceException& e) {
        err << "tessaly-cli: " << describeFileFailure(path, e) << '\n';
    } catch (...) {
        reportLoadFailure(std::current_exception(), err);
    }
    return nullptr;
}

}  // namespace tessaly::cli
