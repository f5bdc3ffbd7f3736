#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <string>
#include <vector>

#include "CliCommands.h"
#include "editor/services/PendingWrites.h"

namespace {

// The tool's output is its own messages only: Qt's diagnostics (such as the runtime-directory
// warning when run as root) would mix into what scripts read from standard error. A fatal one
// still explains the abort that follows it.
void dropToolkitMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtFatalMsg) std::fprintf(stderr, "tessaly-cli: %s\n", message.toLocal8Bit().constData());
}

}  // namespace

int main(int argc, char** argv) {
    qInstallMessageHandler(dropToolkitMessages);
    // An interrupted write leaves no temporary file behind.
    tessaly::removePendingWritesOnSignals();
    std::vector<std::string> args(argv + 1, argv + argc);
    return tessaly::cli::run(args);
}
