/*
 * Maps a failure to one line on the error stream and exit status 1.
 */
#include "CliFailure.h"

#include <new>
#include <ostream>
#include <stdexcept>

#include "Printable.h"
#include "editor/model/EditorErrors.h"
#include "primitives/PsExceptions.h"

namespace tessaly::cli {

int reportFailure(std::exception_ptr error, std::ostream& err, const std::string& doing) {
    // Rethrowing lets the catch order choose the message. bad_alloc must come before
    // std::exception, from which it derives, or low memory would print its bare what() text. Codec
    // errors print without the tool prefix.
    try {
        std::rethrow_exception(error);
    } catch (const PsMalformedDataError& e) {
        err << printable(std::string_view(e.what())) << '\n';
    } catch (const PsWriteException& e) {
        err << printable(std::string_view(e.what())) << '\n';
    } catch (const EditorException& e) {
        err << "tessaly-cli: " << printable(e.message()) << '\n';
    } catch (const std::bad_alloc&) {
        err << "tessaly-cli: not enough memory to " << printable(std::string_view(doing)) << '\n';
    } catch (const std::exception& e) {
        err << "tessaly-cli: " << printable(std::string_view(e.what())) << '\n';
    } catch (...) {
        err << "tessaly-cli: " << printable(std::string_view(doing)) << " failed for an unknown reason\n";
    }
    return 1;
}

}  // namespace tessaly::cli
