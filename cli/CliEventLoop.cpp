/*
 * Creates a headless QGuiApplication on demand, defaulting to the offscreen platform.
 */
#include "CliEventLoop.h"

namespace tessaly::cli {

std::unique_ptr<QGuiApplication> startGuiIfNeeded() {
    if (QCoreApplication::instance()) return nullptr;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // These are static because the application keeps argc and argv for its whole lifetime.
    static int argc = 1;
    static char name[] = "tessaly-cli";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QGuiApplication>(argc, argv);
}

}  // namespace tessaly::cli
