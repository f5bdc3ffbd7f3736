/*
 * Reports why a load failed, preferring the loader's own message and adding the codec's text for a
 * format cause.
 */
#include "LoadFailure.h"

#include <cstring>
#include <ostream>

#include "editor/psd/PsdLoader.h"
#include "primitives/PsExceptions.h"

namespace tessaly::cli {

namespace {

bool looksLikePsd(const PsBytes& bytes) {
    return bytes.size() >= 4 && std::memcmp(bytes.data(), "8BPS", 4) == 0;
}

} // namespace

void reportLoadFailure(const PsBytes& bytes, std::exception_ptr error, std::ostream& err) {
    // For bytes lacking the PSD signature, the loader is run again only to capture the exception
    // its header check throws; that exception replaces the error passed in.
    if (!looksLikePsd(bytes)) {
        // The loader refuses these on its header check, before any decoding: ask it for its sentence.
        try {
            loadPsdFromBytes(bytes).result();
        } catch (...) {
            error = std::current_exception();
        }
    }
    try {
        std::rethrow_exception(toLoadError(error));
    } catch (const PsdLoadException& e) {
        err << e.message().toStdString() << '\n';
        if (!e.cause()) return;
        // Only a PsFormatException cause adds a second line; any other cause is ignored.
        try {
            std::rethrow_exception(e.cause());
        } catch (const PsFormatException& cause) {
            err << cause.what() << '\n';
        } catch (...) {
        }
    } catch (const std::exception& e) {
        // Errors that toLoadError does not turn into a PsdLoadException are printed with the
        // command prefix.
        err << "tessaly-cli: " << e.what() << '\n';
    }
}

} // namespace tessaly::cli
