#pragma once

#include "primitives/PsBytes.h"
#include "psd/PsdDocument.h"

namespace tessaly {

class PsdCodec {
public:
    // The document held by the complete bytes of a PSD or PSB file. Throws PsFormatException
    // for any malformed or over-limit input, and std::bad_alloc when its planes together would
    // not fit in the machine's memory. The document shares no storage with `bytes`.
    static PsdDocument decode(const PsBytes& bytes);
    // The same document without pixels: every plane is decoded, so a malformed one fails alike,
    // but none is kept; channel data and the merged image are empty.
    static PsdDocument decodeWithoutPlanes(const PsBytes& bytes);
    // The same document with every plane decoded and checked, but the planes of the layers'
    // colour and transparency channels not kept: those channels hold their `stored` bytes, which
    // share `bytes`' storage, and are decoded where they are used (psdChannelPlane). Masks and
    // the merged image are kept decoded.
    static PsdDocument decodeDeferringLayerPlanes(const PsBytes& bytes);
    // The document as a complete file; sections held as raw bytes are copied unchanged, layer
    // info, channel planes, "luni" names and the merged image are written anew. Throws
    // PsWriteException for anything the format cannot hold.
    static PsBytes encode(const PsdDocument& document);
};

}  // namespace tessaly
