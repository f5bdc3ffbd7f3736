#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "primitives/PsBytes.h"
#include "psd/PsdDocument.h"

namespace tessaly {

// Straight (not premultiplied) 8-bit sRGB pixels, R G B A each, rows top to bottom.
struct PsdRgbaImage {
    std::int64_t width = 0;
    std::int64_t height = 0;
    PsBytes pixels;

    bool operator==(const PsdRgbaImage&) const = default;
};

// A colour-managed conversion of a document's samples to display colours, where one replaces the
// built-in formulas (the codec itself knows no colour profiles). Must be safe to call from several
// threads at once.
class PsdColorConverter {
public:
    virtual ~PsdColorConverter() = default;
    // R, G and B of `count` pixels, written 4 bytes apart from `rgba` (alpha left alone), from one
    // array of 8-bit samples per colour channel, in the file's sense (CMYK 255 is no ink).
    virtual void convert8(const std::uint8_t* const* samples, std::size_t count,
                          std::uint8_t* rgba) const = 0;
    // The same from 32-bit samples, which are linear light.
    virtual void convertFloat(const float* const* samples, std::size_t count, std::uint8_t* rgba) const = 0;
};

// Layer planes to display pixels and back. Pure functions, safe from any thread.
class PsdPixels {
public:
    PsdPixels() = delete;

    // The layer's colour channels in the document's mode and depth, with alpha from the
    // transparency channel (opaque without one). Masks and extra channels are ignored.
    static PsdRgbaImage decodeLayer(const PsdDocument& document, const PsdLayer& layer);
    // Planes R, G, B and A of width x height bytes each; alpha is not applied to the colours.
    static std::array<PsBytes, 4> encodeRgb(const PsdRgbaImage& image);
};

// A layer's colours and transparency read a band of rows at a time, straight from the channels'
// stored PackBits or raw rows where the plane was left in the file, so no plane of the whole layer
// is made on the way to its picture. Other channels are decoded whole first. Reading is const and
// allocates its own scratch, so bands can be read on several threads at once; the document must
// outlive the reader.
class PsdLayerPixelReader {
public:
    // Throws PsFormatException for a layer without its colour channels or with planes too short.
    // Colours go through `converter` when given (not owned; must outlive the reader), except in
    // bitmap and indexed mode.
    PsdLayerPixelReader(const PsdDocument& document, const PsdLayer& layer,
                        const PsdColorConverter* converter = nullptr);
    ~PsdLayerPixelReader();
    PsdLayerPixelReader(const PsdLayerPixelReader&) = delete;
    PsdLayerPixelReader& operator=(const PsdLayerPixelReader&) = delete;

    std::int64_t width() const { return m_width; }
    std::int64_t height() const { return m_height; }

    // Rows [first, first + count) as straight RGBA bytes, the first at `out`, `stride` bytes apart.
    void readRgba(std::int64_t first, std::int64_t count, std::uint8_t* out, std::size_t stride) const;
    // The same rows as premultiplied 0xAARRGGBB words (Qt's ARGB32_Premultiplied), `stride` words
    // apart, rounded as Qt rounds.
    void readPremultiplied(std::int64_t first, std::int64_t count, std::uint32_t* out,
                           std::size_t stride) const;

private:
    struct ChannelRows;

    template <typename WriteRow>
    void readRows(std::int64_t first, std::int64_t count, WriteRow&& write) const;
    bool isRgb8() const;

    const PsdDocument& m_document;
    const PsdColorConverter* m_converter = nullptr;
    std::int64_t m_width = 0;
    std::int64_t m_height = 0;
    std::size_t m_rowBytes = 0;
    // Colour channels 0..3, then transparency.
    std::array<std::unique_ptr<ChannelRows>, 5> m_channels;
};

}  // namespace tessaly
