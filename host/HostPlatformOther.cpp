#ifndef _WIN32

#include "HostPlatform.h"

namespace tessaly::host {

// There is no console to attach and no COM to start, and Qt's platform plug-in draws the
// window frame in the desktop's own theme.
ProcessScope::ProcessScope() = default;
ProcessScope::~ProcessScope() = default;

void applyTitleBarTheme(std::uintptr_t) {}

bool handleThemeChange(const void*) {
    return false;
}

}  // namespace tessaly::host

#endif
