#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "primitives/PsBytes.h"

namespace tessaly {

// Coordinates are fractions of the document size, stored as 8.24 fixed point.
struct PsPathPoint {
    double vertical = 0;
    double horizontal = 0;

    bool operator==(const PsPathPoint&) const = default;
};

// Selectors 0 (closed) and 3 (open): the number of knot records that follow.
struct PsSubpathLengthRecord {
    bool closed = false;
    std::uint16_t knotCount = 0;
    std::int16_t operation = 0;

    bool operator==(const PsSubpathLengthRecord&) const = default;
};

// Selectors 1, 2 (closed) and 4, 5 (open); linked knots keep their control points aligned.
struct PsBezierKnotRecord {
    bool closed = false;
    bool linked = false;
    PsPathPoint controlBefore;
    PsPathPoint anchor;
    PsPathPoint controlAfter;

    bool operator==(const PsBezierKnotRecord&) const = default;
};

// Selector 6.
struct PsPathFillRuleRecord {
    std::uint16_t value = 0;

    bool operator==(const PsPathFillRuleRecord&) const = default;
};

// Selector 7: the bounds and resolution of the clipboard the path was copied for.
struct PsPathClipboardRecord {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    double resolution = 0;

    bool operator==(const PsPathClipboardRecord&) const = default;
};

// Selector 8.
struct PsPathInitialFillRecord {
    std::uint16_t value = 0;

    bool operator==(const PsPathInitialFillRecord&) const = default;
};

struct PsUnknownPathRecord {
    std::uint16_t selector = 0;
    PsBytes data;  // the 24 bytes after the selector

    bool operator==(const PsUnknownPathRecord&) const = default;
};

using PsPathRecord = std::variant<PsSubpathLengthRecord, PsBezierKnotRecord, PsPathFillRuleRecord,
                                  PsPathClipboardRecord, PsPathInitialFillRecord, PsUnknownPathRecord>;

struct PsVectorPath {
    std::vector<PsPathRecord> records;

    bool operator==(const PsVectorPath&) const = default;
};

class PsVectorPathCodec {
public:
    static constexpr std::int64_t recordSize = 26;
    static constexpr std::int64_t maxRecordCount = 1'000'000;

    // Path data: whole 26-byte records, each a 16-bit selector and 24 bytes.
    static PsVectorPath decode(const PsBytes& data);
};

}  // namespace tessaly
