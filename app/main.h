#pragma once

namespace tessaly {

// The application: starts the toolkit, prepares and shows the main window, registers the
// services and runs until the window closes. A first argument names a document to open.
// Returns the process's exit code.
int runTessaly(int argc, char** argv);

}  // namespace tessaly
