#pragma once

#include <string>
#include <vector>

namespace tessaly::cli {

// `rewrite FILE OUT`: decodes FILE and encodes the document again into OUT. `args` are the
// arguments after the command name. Returns 0, 1 with the fault on standard error, or 2 for
// a wrong command line.
int runRewrite(const std::vector<std::string>& args);

}  // namespace tessaly::cli
