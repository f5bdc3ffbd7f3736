#include "editor/psd/BackgroundWorkers.h"

#include <QThread>
#include <QThreadPool>

namespace tessaly {

QThreadPool* backgroundWorkers() {
    static QThreadPool* const pool = [] {
        auto* workers = new QThreadPool();  // lives as long as the process, like the global pool
        workers->setMaxThreadCount(QThread::idealThreadCount());
        return workers;
    }();
    return pool;
}

}  // namespace tessaly
