#include <QString>
#include <QtGlobal>
#include <cstdio>
#ifdef __GLIBC__
#include <malloc.h>
#endif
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

// A batch makes one picture of the document's size per group. Above glibc's mapping threshold
// each would be fresh pages from the system, a fault per page on every group; kept in the heap
// once freed, the next group's picture reuses them.
void keepLargeBlocksInTheHeap() {
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 512 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    keepLargeBlocksInTheHeap();
    qInstallMessageHandler(dropToolkitMessages);
    // An interrupted write leaves no temporary file behind.
    tessaly::removePendingWritesOnSignals();
    std::vector<std::string> args(argv + 1, argv + argc);
    return tessaly::cli::run(args);
}
