#pragma once

#include <cstdint>
#include <functional>

class QByteArray;

namespace tessaly {

// What the program around the application adds for its operating system.
struct HostHooks {
    // Right after the toolkit has started, before any window exists.
    std::function<void()> applicationStarted;
    // Once the main window is shown, with its native handle.
    std::function<void(std::uintptr_t window)> windowShown;
    // Every native message the toolkit receives; never consumes it.
    std::function<void(const QByteArray& type, void* message)> nativeEvent;
};

// The application: starts the toolkit, prepares and shows the main window, registers the
// services and runs until the window closes. A first argument names a document to open.
// Returns the process's exit code.
int runTessaly(int argc, char** argv, const HostHooks& hooks = {});

}  // namespace tessaly
