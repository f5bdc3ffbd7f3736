#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace tessaly::cli {

// `fonts FILE [--json]`: every font the document's text layers use, the family it stands for,
// the family that draws it here, whether that is the font itself, and the layers using it.
// Returns 0, 1 with the reason on `err`, or 2 for a wrong command line.
int runFonts(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace tessaly::cli
