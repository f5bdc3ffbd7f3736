#pragma once

#include <exception>
#include <iosfwd>

#include "primitives/PsBytes.h"

namespace tessaly::cli {

// Writes why a document could not be loaded: the sentence the window would show, and for a
// format fault also the codec's own text with its byte offset.
void reportLoadFailure(const PsBytes& bytes, std::exception_ptr error, std::ostream& err);

}  // namespace tessaly::cli
