#pragma once

#include <exception>
#include <vector>

#include "primitives/PsBytes.h"
#include "psd/PsdDocument.h"

namespace tessaly {

// The stored form of one compressed plane, or the error its compression raised.
class PsdEncodedPlane {
public:
    PsdEncodedPlane() = default;
    explicit PsdEncodedPlane(PsBytes stored) : m_stored(std::move(stored)) {}
    explicit PsdEncodedPlane(std::exception_ptr error) : m_error(std::move(error)) {}

    // The stored bytes (after the compression code); rethrows the compression error instead.
    const PsBytes& stored() const {
        if (m_error) std::rethrow_exception(m_error);
        return m_stored;
    }

private:
    PsBytes m_stored;
    std::exception_ptr m_error;
};

struct PsdEncodedPlanes {
    // Every channel of every layer, in layer order and channel order.
    std::vector<PsdEncodedPlane> channels;
    PsdEncodedPlane merged;
};

// Compresses every layer channel (sized by the channel rectangle rule) and the merged image,
// each with its own compression, on all cores. Errors are kept with their plane, so the caller
// reports them at the point of writing where a sequential encoder would have met them.
PsdEncodedPlanes encodePsdPlanes(const PsdDocument& document);

}  // namespace tessaly
