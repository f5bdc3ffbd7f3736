#pragma once

#include <iosfwd>
#include <memory>
#include <string>

#include "Json.h"
#include "psd/PsdDocument.h"

namespace tessaly::cli {

// The header, the image resource ids, every layer record exactly as stored with the kind of
// its tree node, and the layer tree.
JsonValue psdInfo(const std::shared_ptr<const PsdDocument>& document);

// `info FILE`: the info object on `out`, or the reason the file cannot be read or decoded
// on `err`. Returns the exit status: 0, or 1 for a file that cannot be loaded.
int runInfo(const std::string& path, std::ostream& out, std::ostream& err);

}  // namespace tessaly::cli
