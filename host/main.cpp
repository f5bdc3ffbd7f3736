// The Tessaly program: owns the process, sets up what the operating system needs around the
// toolkit, and hands the rest to the application.
#include <QApplication>
#include <QByteArray>
#include <QIcon>

#include "HostPlatform.h"
#include "main.h"

int main(int argc, char** argv) {
    const tessaly::host::ProcessScope process;
    tessaly::HostHooks hooks;
    hooks.applicationStarted = [] {
        QIcon icon;
        for (int size : {16, 24, 32, 48, 64, 128, 256})
            icon.addFile(QStringLiteral(":/icons/tessaly-%1.png").arg(size));
        QApplication::setWindowIcon(icon);
    };
    hooks.windowShown = [](std::uintptr_t window) { tessaly::host::applyTitleBarTheme(window); };
    hooks.nativeEvent = [](const QByteArray& type, void* message) {
        if (type == "windows_generic_MSG") tessaly::host::handleThemeChange(message);
    };
    return tessaly::runTessaly(argc, argv, hooks);
}
