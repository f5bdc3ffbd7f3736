#include "primitives/PsVectorPath.h"

#include <string>

#include "primitives/PsBinaryReader.h"
#include "primitives/PsExceptions.h"

namespace tessaly {

namespace {

double readFixed(PsBinaryReader& reader) {
    return reader.readInt32() / 16777216.0;
}

PsPathPoint readPoint(PsBinaryReader& reader) {
    const double vertical = readFixed(reader);
    return {vertical, readFixed(reader)};
}

PsPathRecord readSubpathLength(PsBinaryReader& payload, bool closed) {
    const std::uint16_t knotCount = payload.readUint16();
    return PsSubpathLengthRecord{closed, knotCount, payload.readInt16()};
}

PsPathRecord readKnot(PsBinaryReader& payload, bool closed, bool linked) {
    PsBezierKnotRecord knot{closed, linked};
    knot.controlBefore = readPoint(payload);
    knot.anchor = readPoint(payload);
    knot.controlAfter = readPoint(payload);
    return knot;
}

PsPathRecord readClipboard(PsBinaryReader& payload) {
    PsPathClipboardRecord clipboard;
    clipboard.top = readFixed(payload);
    clipboard.left = readFixed(payload);
    clipboard.bottom = readFixed(payload);
    clipboard.right = readFixed(payload);
    clipboard.resolution = readFixed(payload);
    return clipboard;
}

PsPathRecord readRecord(std::uint16_t selector, PsBinaryReader& payload) {
    switch (selector) {
        case 0:
            return readSubpathLength(payload, true);
        case 3:
            return readSubpathLength(payload, false);
        case 1:
            return readKnot(payload, true, true);
        case 2:
            return readKnot(payload, true, false);
        case 4:
            return readKnot(payload, false, true);
        case 5:
            return readKnot(payload, false, false);
        case 6:
            return PsPathFillRuleRecord{payload.readUint16()};
        case 7:
            return readClipboard(payload);
        case 8:
            return PsPathInitialFillRecord{payload.readUint16()};
        default:
            return PsUnknownPathRecord{selector, payload.bytes()};
    }
}

}  // namespace

PsVectorPath PsVectorPathCodec::decode(const PsBytes& data) {
    const auto length = static_cast<std::int64_t>(data.size());
    if (const std::int64_t partial = length % recordSize; partial != 0) {
        throw PsFormatException("Photoshop path data must contain complete 26-byte records", length - partial,
                                data);
    }
    const std::int64_t count = length / recordSize;
    if (count > maxRecordCount) {
        throw PsFormatException("Photoshop path record count " + std::to_string(count) +
                                    " exceeds the configured " + std::to_string(maxRecordCount) + " limit",
                                0, data);
    }
    PsBinaryReader reader(data);
    PsVectorPath path;
    path.records.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        const std::uint16_t selector = reader.readUint16();
        PsBinaryReader payload = reader.readReader(recordSize - 2);
        path.records.push_back(readRecord(selector, payload));
    }
    return path;
}

}  // namespace tessaly
