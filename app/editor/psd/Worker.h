#pragma once

#include <exception>
#include <type_traits>
#include <utility>

#include <QFuture>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include "editor/psd/BackgroundWorkers.h"

namespace tessaly {

// Runs `function` on the background workers. Unlike a plain QtConcurrent::run, which wraps every
// exception that is no QException into a QUnhandledException, the future fails with the very
// error the function threw, so callers catch the editor's own exception types.
template <class Function>
auto runOnWorker(Function function) -> QFuture<std::invoke_result_t<Function&>> {
    using Result = std::invoke_result_t<Function&>;
    return QtConcurrent::run(backgroundWorkers(),
                             [function = std::move(function)](QPromise<Result>& promise) mutable {
                                 try {
                                     if constexpr (std::is_void_v<Result>) {
                                         function();
                                     } else {
                                         promise.addResult(function());
                                     }
                                 } catch (...) {
                                     promise.setException(std::current_exception());
                                 }
                             });
}

}  // namespace tessaly
