#pragma once

#include <exception>
#include <utility>

#include "editor/model/EditorErrors.h"
#include "pages/editor/EditFields.h"

namespace tessaly {

// Runs the body of a slot so that nothing it throws reaches Qt's event loop, which cannot carry
// an exception through its own frames: the failure's sentence goes to `show` instead.
template <class Body>
void guardSlot(const ShowMessage& show, Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
    } catch (...) {
        if (show) show(failureMessage(std::current_exception()));
    }
}

}  // namespace tessaly
