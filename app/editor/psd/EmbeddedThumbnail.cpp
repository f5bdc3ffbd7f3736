#include "editor/psd/EmbeddedThumbnail.h"

#include <variant>

#include "primitives/PsBinaryReader.h"
#include "primitives/PsExceptions.h"
#include "psd/PsdImageResourceCodec.h"

namespace tessaly {

namespace {

constexpr std::uint16_t kThumbnailId = 1036;
constexpr std::uint16_t kBgrThumbnailId = 1033;
constexpr std::uint32_t kMaxThumbnailResourceSize = 0x2000000;  // 32 MiB
// Signature, id, an empty name with its pad byte, and the data size.
constexpr std::int64_t kSmallestResourceHeader = 12;

// The thumbnail held by one resource payload, when it is a well-formed raw or JPEG one.
std::optional<PsdThumbnailData> thumbnailOf(const PsBytes& payload, std::uint16_t id) {
    const PsdImageResourceData decoded = PsdImageResourceCodec::tryDecode(payload, id);
    const auto* resource = std::get_if<PsdThumbnailResource>(&decoded);
    if (resource == nullptr || resource->format > 1) return std::nullopt;
    return PsdThumbnailData{resource->format == 1, id == kBgrThumbnailId, resource->width,
                            resource->height,      resource->widthBytes,  resource->data};
}

}  // namespace

std::optional<PsdThumbnailData> parseEmbeddedThumbnail(const PsBytes& resources) {
    std::optional<PsdThumbnailData> current;
    std::optional<PsdThumbnailData> bgr;
    PsBinaryReader r(resources);
    try {
        while (r.remaining() > 0) {
            if (r.remaining() < kSmallestResourceHeader) return std::nullopt;
            r.skip(4);  // signature: "8BIM" in practice, never examined
            const std::uint16_t id = r.readUint16();
            const std::uint8_t nameLength = r.readUint8();
            // The name field, length byte included, has an even size.
            r.skip(nameLength + (nameLength % 2 == 0 ? 1 : 0));
            const std::uint32_t size = r.readUint32();
            const bool wanted = (id == kThumbnailId && !current) || (id == kBgrThumbnailId && !bgr);
            if (wanted && size <= kMaxThumbnailResourceSize) {
                auto found = thumbnailOf(r.readView(size), id);
                (id == kThumbnailId ? current : bgr) = std::move(found);
            } else {
                r.skip(size);
            }
            if (size % 2 != 0) r.skip(1);
        }
    } catch (const PsFormatException&) {
        return std::nullopt;
    }
    return current ? current : bgr;
}

}  // namespace tessaly
