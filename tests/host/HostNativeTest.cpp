// The Windows half of the host and the program resources, built into a Windows test program with
// MinGW and run under Wine by scripts/test-windows.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <gtest/gtest.h>
#include <objbase.h>

#include <string>
#include <vector>

#include "HostPlatform.h"

namespace {

using tessaly::host::handleThemeChange;

// No window: the test runs without a display, and a theme change for no window is only recognised.
MSG message(UINT id, LPARAM lParam = 0) {
    MSG msg{};
    msg.message = id;
    msg.lParam = lParam;
    return msg;
}

std::wstring versionString(const std::vector<char>& block, const wchar_t* name) {
    void* value = nullptr;
    UINT length = 0;
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
    if (!VerQueryValueW(block.data(), key.c_str(), &value, &length) || length == 0) return {};
    return std::wstring(static_cast<const wchar_t*>(value), length - 1);
}

TEST(HostNative, ThemeChangesAreRecognisedAndNeverOtherMessages) {
    wchar_t themeSetting[] = L"ImmersiveColorSet";
    wchar_t otherSetting[] = L"intl";
    struct Case {
        MSG message;
        bool handled;
    };
    const Case cases[] = {
        {message(WM_DWMCOLORIZATIONCOLORCHANGED), true},
        {message(WM_SETTINGCHANGE, reinterpret_cast<LPARAM>(themeSetting)), true},
        {message(WM_SETTINGCHANGE, reinterpret_cast<LPARAM>(otherSetting)), false},
        {message(WM_SETTINGCHANGE), false},
        {message(WM_PAINT), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(handleThemeChange(&c.message), c.handled) << "message " << c.message.message;
}

TEST(HostNative, ProcessScopeHoldsASingleThreadedApartment) {
    {
        const tessaly::host::ProcessScope scope;
        // Already initialised with the same model: S_FALSE, which still has to be balanced.
        const HRESULT again = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        EXPECT_EQ(again, S_FALSE);
        if (SUCCEEDED(again)) CoUninitialize();
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    }
    const HRESULT afterwards = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    EXPECT_EQ(afterwards, S_OK) << "the scope uninitialised COM when it ended";
    if (SUCCEEDED(afterwards)) CoUninitialize();
}

TEST(HostNative, ResourcesCarryTheIconTheManifestAndTheVersionBlock) {
    const HMODULE program = GetModuleHandleW(nullptr);
    EXPECT_NE(LoadIconW(program, MAKEINTRESOURCEW(101)), nullptr);

    const HRSRC manifest = FindResourceW(program, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
    ASSERT_NE(manifest, nullptr);
    const char* text = static_cast<const char*>(LockResource(LoadResource(program, manifest)));
    const std::string xml(text, SizeofResource(program, manifest));
    EXPECT_NE(
        xml.find(
            "<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2<"),
        std::string::npos);
    EXPECT_NE(xml.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos) << "Windows 10 declared";
    EXPECT_NE(xml.find("level=\"asInvoker\""), std::string::npos);

    wchar_t path[MAX_PATH];
    ASSERT_NE(GetModuleFileNameW(program, path, MAX_PATH), 0u);
    std::vector<char> block(GetFileVersionInfoSizeW(path, nullptr));
    ASSERT_FALSE(block.empty());
    ASSERT_TRUE(GetFileVersionInfoW(path, 0, static_cast<DWORD>(block.size()), block.data()));
    EXPECT_EQ(versionString(block, L"FileDescription"), L"Tessaly");
    EXPECT_EQ(versionString(block, L"InternalName"), L"Tessaly");
    EXPECT_EQ(versionString(block, L"ProductName"), L"Tessaly");
    EXPECT_EQ(versionString(block, L"OriginalFilename"), L"Tessaly.exe");
    EXPECT_EQ(versionString(block, L"FileVersion"), L"1.0.0+1");
    EXPECT_EQ(versionString(block, L"ProductVersion"), L"1.0.0+1");
}

}  // namespace
