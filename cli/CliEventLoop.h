#pragma once

#include <memory>
#include <stdexcept>

#include <QEventLoop>
#include <QFuture>
#include <QFutureWatcher>
#include <QGuiApplication>

namespace tessaly::cli {

// Fonts, pictures and the event loop need an application object; the headless commands do not.
// Null when one exists already (as in the tests).
std::unique_ptr<QGuiApplication> startGuiIfNeeded();

// Runs the event loop until `future` is done, since the steps it waits for report back through
// it; returns its result or rethrows its error.
template <class T>
T awaitFuture(QFuture<T> future) {
    if (!future.isFinished()) {
        QEventLoop loop;
        QFutureWatcher<T> watcher;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        loop.exec();
    }
    if (future.resultCount() == 0) {
        // A failed future also counts as cancelled; waiting rethrows its error.
        future.waitForFinished();
        throw std::runtime_error("the operation was cancelled");
    }
    return future.takeResult();
}

}  // namespace tessaly::cli
