#pragma once

#include <exception>
#include <iosfwd>
#include <string>

namespace tessaly::cli {

// How every command ends on a failure: one line on `err` and exit status 1. A codec fault is
// shown as the codec words it (with its byte offset); the editor's failures by their message;
// exhausted memory as "not enough memory to `doing`"; anything else by its own text.
int reportFailure(std::exception_ptr error, std::ostream& err, const std::string& doing);

// Runs `body` (which returns the exit status); whatever it throws ends the command through
// reportFailure.
template <class Body>
int runReportingFailure(std::ostream& err, const std::string& doing, Body&& body) {
    try {
        return body();
    } catch (...) {
        return reportFailure(std::current_exception(), err, doing);
    }
}

}  // namespace tessaly::cli
