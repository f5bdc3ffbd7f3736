#pragma once

#include <exception>
#include <iosfwd>
#include <memory>
#include <string>

namespace tessaly {
class EditorSession;
}

namespace tessaly::cli {

// Writes why a document could not be loaded: the sentence the window would show, and for a
// format fault also the codec's own text with its byte offset.
void reportLoadFailure(std::exception_ptr error, std::ostream& err);

// The session of the document at `path`, loaded as the window loads it; null after writing the
// reason to `err`.
std::unique_ptr<EditorSession> openSession(const std::string& path, std::ostream& err);

}  // namespace tessaly::cli
