#ifdef _WIN32

#include "HostPlatform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <dwmapi.h>
#include <io.h>
#include <objbase.h>

#include <cstdio>
#include <cwchar>
#include <ios>

namespace tessaly::host {

namespace {

// DWMWA_USE_IMMERSIVE_DARK_MODE; older SDKs do not name it, and Windows 10 before 20H1 refuses it.
constexpr DWORD kUseImmersiveDarkMode = 20;

// A GUI program has no console of its own. Started from a console, it writes to that one; under a
// debugger without one, it gets a new console so that its output is seen.
void attachConsole() {
    if (AttachConsole(ATTACH_PARENT_PROCESS) || !IsDebuggerPresent()) return;
    if (!AllocConsole()) return;
    FILE* reopened = nullptr;
    if (freopen_s(&reopened, "CONOUT$", "w", stdout) != 0) _dup2(_fileno(stdout), 1);
    if (freopen_s(&reopened, "CONOUT$", "w", stderr) != 0) _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
}

}  // namespace

ProcessScope::ProcessScope() {
    attachConsole();
    // Native file dialogs and drag and drop need an apartment-threaded COM on the UI thread.
    m_comInitialised = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
}

ProcessScope::~ProcessScope() {
    if (m_comInitialised) CoUninitialize();
}

void applyTitleBarTheme(std::uintptr_t window) {
    DWORD appsUseLightTheme = 1;
    DWORD size = sizeof appsUseLightTheme;
    const LSTATUS status =
        RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &appsUseLightTheme, &size);
    if (status != ERROR_SUCCESS) return;
    const BOOL dark = appsUseLightTheme == 0 ? TRUE : FALSE;
    DwmSetWindowAttribute(reinterpret_cast<HWND>(window), kUseImmersiveDarkMode, &dark, sizeof dark);
}

bool handleThemeChange(const void* message) {
    const auto* msg = static_cast<const MSG*>(message);
    // Switching between light and dark apps arrives as a setting change named "ImmersiveColorSet".
    const bool themeSetting =
        msg->message == WM_SETTINGCHANGE && msg->lParam != 0 &&
        std::wcscmp(reinterpret_cast<const wchar_t*>(msg->lParam), L"ImmersiveColorSet") == 0;
    if (msg->message != WM_DWMCOLORIZATIONCOLORCHANGED && !themeSetting) return false;
    applyTitleBarTheme(reinterpret_cast<std::uintptr_t>(msg->hwnd));
    return true;
}

}  // namespace tessaly::host

#endif
