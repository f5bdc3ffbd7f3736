#include "editor/psd/BackgroundWorkers.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

namespace tessaly {

QThreadPool* backgroundWorkers() {
    static QThreadPool* const pool = [] {
        auto* workers = new QThreadPool();  // lives as long as the process, like the global pool
        workers->setMaxThreadCount(QThread::idealThreadCount());
        // A task still running when the application object goes would find Qt's plugins and
        // paths gone (a thumbnail decode at quit crashed in the image plugin loader).
        qAddPostRoutine([] { backgroundWorkers()->waitForDone(); });
        return workers;
    }();
    return pool;
}

}  // namespace tessaly
