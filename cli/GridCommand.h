#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace tessaly::cli {

// `grid FILE (--job JOB.json | --data TABLE) -o SHEET.png [--columns N] [--width PX]`: one
// picture of every group's rendering, named and marked where the export would warn, for reviews
// by mail. `args` are the arguments after the command name. Each group's warnings go to `out`.
// Returns 0, 1 with the reason on `err`, or 2 for a wrong command line.
int runGrid(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace tessaly::cli
