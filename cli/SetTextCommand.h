#pragma once

#include <string>
#include <vector>

namespace tessaly::cli {

// `set-text [--encode] FILE OUT LAYER TEXT`: writes into OUT the bytes of FILE with the text layer
// whose record index is LAYER holding TEXT (UTF-8, lines separated by "\n"). Only that layer's
// type tool data changes: the text is spliced into its engine data, or with --encode the engine
// data is written anew from the layer's decoded content. `args` are the arguments after the
// command name. Returns 0, 1 with the fault on standard error, or 2 for a wrong command line.
int runSetText(const std::vector<std::string>& args);

}  // namespace tessaly::cli
