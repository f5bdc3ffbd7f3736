#pragma once

#include <string>
#include <vector>

namespace tessaly::cli {

// `render FILE -o OUT.png [--scale S] [--background transparent|white|black]`: loads FILE as the
// window does and writes the PNG the export would make with no edits. `args` are the arguments
// after the command name. Starts Qt (offscreen unless QT_QPA_PLATFORM says otherwise) when no
// application object exists yet. Returns 0, 1 with the user-facing message on standard error,
// or 2 for a wrong command line.
int runRender(const std::vector<std::string>& args);

}  // namespace tessaly::cli
