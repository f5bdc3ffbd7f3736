#pragma once

// What the Tessaly program needs from the operating system beyond Qt, kept out of main(): on
// Windows the console and COM rules of the process start and a title bar that follows the user's
// light or dark app theme; on other systems all of it is empty, as Qt covers the rest. Windows
// lives in HostPlatformWindows.cpp, every other system in HostPlatformOther.cpp; each file guards
// itself, so building either elsewhere yields nothing. No Qt type appears here and neither file
// includes Qt: a native window travels as its handle value (QWidget::winId()), a native message
// as the pointer that QAbstractNativeEventFilter receives.

#include <cstdint>

namespace tessaly::host {

// Held for the whole of main() and made before the QApplication. On Windows: attaches to the
// console of the parent process, or, under a debugger without one, opens a console and points
// standard output and error at it; then initialises COM for this thread as a single-threaded
// apartment, uninitialised again when the scope ends.
class ProcessScope {
public:
    ProcessScope();
    ~ProcessScope();
    ProcessScope(const ProcessScope&) = delete;
    ProcessScope& operator=(const ProcessScope&) = delete;

private:
    [[maybe_unused]] bool m_comInitialised = false;
};

// Dark native title bar when the user's apps use the dark theme, light otherwise; untouched when
// the setting cannot be read or the system draws no such title bar.
void applyTitleBarTheme(std::uintptr_t window);

// Call with every native message ("windows_generic_MSG"): when it announces a change of the
// system's colours or theme, applies the title-bar theme again to the window it was sent to and
// returns true. Never consumes the message.
bool handleThemeChange(const void* message);

}  // namespace tessaly::host
