/*
 * Holds the tables that map each PSD enumeration to its name and file code, and the small queries
 * on rectangles and layers. Each table lists (value, name) pairs; nameIn looks a value up and
 * fromCode looks a numeric code up, both by linear scan with the first match winning. They return
 * an empty name or nullopt when nothing matches. Layer queries pick channels, tagged blocks, the
 * section type and the rectangle that sizes a channel's plane.
 */
#include "psd/PsdDocument.h"

#include <algorithm>
#include <array>
#include <span>
#include <utility>

namespace tessaly {

namespace {

template <typename E>
using NameTable = std::span<const std::pair<E, std::string_view>>;

constexpr std::pair<PsdVersion, std::string_view> kVersions[] = {
    {PsdVersion::psd, "psd"}, {PsdVersion::psb, "psb"}};
constexpr std::pair<PsdColorMode, std::string_view> kColorModes[] = {
    {PsdColorMode::bitmap, "bitmap"}, {PsdColorMode::grayscale, "grayscale"},
    {PsdColorMode::indexed, "indexed"}, {PsdColorMode::rgb, "rgb"},
    {PsdColorMode::cmyk, "cmyk"}, {PsdColorMode::multichannel, "multichannel"},
    {PsdColorMode::duotone, "duotone"}, {PsdColorMode::lab, "lab"}};
constexpr std::pair<PsdCompression, std::string_view> kCompressions[] = {
    {PsdCompression::raw, "raw"}, {PsdCompression::rle, "rle"},
    {PsdCompression::zip, "zip"}, {PsdCompression::zipPrediction, "zipPrediction"}};
constexpr std::pair<PsdSectionType, std::string_view> kSectionTypes[] = {
    {PsdSectionType::other, "other"}, {PsdSectionType::openFolder, "openFolder"},
    {PsdSectionType::closedFolder, "closedFolder"},
    {PsdSectionType::boundingDivider, "boundingDivider"}};

template <typename E>
std::string_view nameIn(NameTable<E> table, E value) {
    for (const auto& [v, name] : table) {
        if (v == value) return name;
    }
    // A value missing from its table, such as a cast out-of-range number, has an empty name.
    return {};
}

template <typename E>
std::optional<E> fromCode(NameTable<E> table, std::uint32_t code) {
    for (const auto& [v, name] : table) {
        // Codes missing from a table are rejected: colour mode code 5 gives nullopt, because 5 and
        // 6 are not listed.
        if (static_cast<std::uint32_t>(v) == code) return v;
    }
    return std::nullopt;
}

std::int64_t clampedExtent(std::int32_t from, std::int32_t to) {
    // Widened before subtracting, so right 2147483647 and left -2147483648 give 4294967295,
    // clamped to 2147483647; a reversed pair gives 0.
    return std::clamp<std::int64_t>(std::int64_t{to} - from, 0, 2147483647);
}

} // namespace

int baseChannelCount(PsdColorMode mode) {
    switch (mode) {
        case PsdColorMode::rgb:
        case PsdColorMode::lab:
            return 3;
        case PsdColorMode::cmyk:
            return 4;
        default:
            // Bitmap, grayscale, indexed, multichannel and duotone.
            return 1;
    }
}

std::string_view psdName(PsdVersion v) { return nameIn<PsdVersion>(kVersions, v); }
std::string_view psdName(PsdColorMode v) { return nameIn<PsdColorMode>(kColorModes, v); }
std::string_view psdName(PsdCompression v) { return nameIn<PsdCompression>(kCompressions, v); }
std::string_view psdName(PsdSectionType v) { return nameIn<PsdSectionType>(kSectionTypes, v); }

std::optional<PsdVersion> psdVersionFromCode(std::uint32_t code) {
    return fromCode<PsdVersion>(kVersions, code);
}
std::optional<PsdColorMode> psdColorModeFromCode(std::uint32_t code) {
    return fromCode<PsdColorMode>(kColorModes, code);
}
std::optional<PsdCompression> psdCompressionFromCode(std::uint32_t code) {
    return fromCode<PsdCompression>(kCompressions, code);
}
std::optional<PsdSectionType> psdSectionTypeFromCode(std::uint32_t code) {
    return fromCode<PsdSectionType>(kSectionTypes, code);
}

std::int64_t PsdRectangle::width() const { return clampedExtent(left, right); }
std::int64_t PsdRectangle::height() const { return clampedExtent(top, bottom); }

const PsdChannel* PsdLayer::channel(std::int16_t id) const {
    auto it = std::find_if(channels.begin(), channels.end(), [id](const PsdChannel& c) { return c.id == id; });
    return it == channels.end() ? nullptr : &*it;
}

const PsdTaggedBlock* PsdLayer::taggedBlock(std::string_view key) const {
    auto it = std::find_if(taggedBlocks.rbegin(), taggedBlocks.rend(),
                           [key](const PsdTaggedBlock& b) { return b.key == key; });
    return it == taggedBlocks.rend() ? nullptr : &*it;
}

PsdSectionType PsdLayer::sectionType() const {
    // "lsct" wins whenever present, and each lookup takes the last block with its key.
    const PsdTaggedBlock* block = taggedBlock("lsct");
    if (!block) block = taggedBlock("lsdk");
    if (!block || block->data.size() < 4) return PsdSectionType::other;
    const auto& d = block->data;
    // Big-endian: bytes 00 00 00 02 give closedFolder; bytes past the fourth are ignored, and an
    // unlisted code such as 7 gives other.
    const std::uint32_t code = std::uint32_t{d[0]} << 24 | std::uint32_t{d[1]} << 16 | std::uint32_t{d[2]} << 8 | d[3];
    return psdSectionTypeFromCode(code).value_or(PsdSectionType::other);
}

PsdRectangle PsdLayer::channelRectangle(std::int16_t id) const {
    // Mask ids use a mask rectangle only when that rectangle exists; otherwise, like every other
    // id, they fall back to the layer rectangle.
    if (id == -2 && mask) return mask->rectangle;
    if (id == -3 && mask && mask->realRectangle) return *mask->realRectangle;
    return rectangle;
}

} // namespace tessaly
