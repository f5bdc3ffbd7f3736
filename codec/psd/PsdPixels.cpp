#include "psd/PsdPixels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "primitives/PsExceptions.h"
#include "primitives/PsText.h"
#include "psd/PsdPlaneDecoder.h"

namespace tessaly {

namespace {

// Samples are reduced to 8 bits in chunks on the stack, so nothing is allocated per row.
constexpr std::size_t kChunk = 256;
constexpr std::size_t kPaletteSize = 768;

std::string layerLabel(const PsdLayer& layer) {
    return "Layer \"" + utf16ToUtf8(layer.name) + "\"";
}

std::uint64_t saturatingProduct(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return a * b;
}

std::uint8_t roundToByte(double x) {
    return static_cast<std::uint8_t>(std::round(x));
}

// v x 255 / 65535 rounded half away from zero, in integers; exact ties cannot occur.
std::uint8_t reduce16(unsigned v) {
    return static_cast<std::uint8_t>((v * 510 + 65535) / 131070);
}

std::uint8_t reduce32(std::uint32_t bits) {
    const double x = std::bit_cast<float>(bits);
    if (!std::isfinite(x)) return 0;
    return roundToByte(std::clamp(x, 0.0, 1.0) * 255);
}

// Samples x0 .. x0 + count of one row, as 0..255. Bitmap mode inverts: a set bit is black.
void reduceSamples(const std::uint8_t* row, int depth, bool invert, std::size_t x0, std::size_t count,
                   std::uint8_t* out) {
    switch (depth) {
        case 8:
            std::memcpy(out, row + x0, count);
            break;
        case 16:
            for (std::size_t k = 0; k < count; ++k) {
                const std::uint8_t* p = row + 2 * (x0 + k);
                out[k] = reduce16(unsigned{p[0]} << 8 | p[1]);
            }
            break;
        case 32:
            for (std::size_t k = 0; k < count; ++k) {
                const std::uint8_t* p = row + 4 * (x0 + k);
                out[k] = reduce32(std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                                  std::uint32_t{p[2]} << 8 | p[3]);
            }
            break;
        default:  // 1-bit, most significant bit first
            for (std::size_t k = 0; k < count; ++k) {
                const std::size_t x = x0 + k;
                const bool set = (row[x / 8] >> (7 - x % 8) & 1) != 0;
                out[k] = set != invert ? 255 : 0;
            }
            break;
    }
}

double inverseLabF(double t) {
    return t > 0.20689655172413793 ? t * t * t : (t - 0.13793103448275862) * 0.12841854934601665;
}

std::uint8_t srgb(double v) {
    const double e =
        (v > 0.0031308 || std::isnan(v)) ? 1.055 * std::pow(v, 0.4166666666666667) - 0.055 : 12.92 * v;
    if (std::isnan(e)) return 0;
    return roundToByte(std::clamp(e, 0.0, 1.0) * 255);
}

// CIE Lab (D50) to sRGB, on 8-bit samples whatever the document depth.
void writeLab(const std::uint8_t* l, const std::uint8_t* a, const std::uint8_t* b, std::size_t count,
              std::uint8_t* out) {
    for (std::size_t k = 0; k < count; ++k, out += 4) {
        const double fy = (static_cast<int>(l[k]) * 100 / 255.0 + 16) / 116;
        const double fx = fy + (static_cast<int>(a[k]) - 128) / 500.0;
        const double fz = fy - (static_cast<int>(b[k]) - 128) / 200.0;
        const double x = inverseLabF(fx) * 0.96422;
        const double y = inverseLabF(fy);
        const double z = inverseLabF(fz) * 0.82521;
        out[0] = srgb(3.1338561 * x - 1.6168667 * y - 0.4906146 * z);
        out[1] = srgb(-0.9787684 * x + 1.9161415 * y + 0.033454 * z);
        out[2] = srgb(0.0719453 * x - 0.2289914 * y + 1.4052427 * z);
    }
}

// The file stores CMYK inverted: 255 is no ink.
void writeCmyk(const std::uint8_t* const* s, std::size_t count, std::uint8_t* out) {
    for (std::size_t i = 0; i < count; ++i, out += 4) {
        const double k = s[3][i] / 255.0;
        for (int c = 0; c < 3; ++c) out[c] = roundToByte((s[c][i] / 255.0 * 255) * k);
    }
}

void writeColors(PsdColorMode mode, const std::uint8_t* const* s, std::size_t count,
                 const std::uint8_t* palette, std::uint8_t* out) {
    switch (mode) {
        case PsdColorMode::rgb:
            for (std::size_t i = 0; i < count; ++i, out += 4) {
                out[0] = s[0][i];
                out[1] = s[1][i];
                out[2] = s[2][i];
            }
            break;
        case PsdColorMode::indexed:
            for (std::size_t i = 0; i < count; ++i, out += 4) {
                out[0] = palette[s[0][i]];
                out[1] = palette[256 + s[0][i]];
                out[2] = palette[512 + s[0][i]];
            }
            break;
        case PsdColorMode::cmyk:
            writeCmyk(s, count, out);
            break;
        case PsdColorMode::lab:
            writeLab(s[0], s[1], s[2], count, out);
            break;
        default:  // bitmap, grayscale, duotone, multichannel: grey from the first channel
            for (std::size_t i = 0; i < count; ++i, out += 4) out[0] = out[1] = out[2] = s[0][i];
            break;
    }
}

struct LayerPlanes {
    const std::uint8_t* base[4] = {};
    const std::uint8_t* alpha = nullptr;
    int baseCount = 0;
};

// The common case of 8-bit RGB(A): a straight interleave, written once.
void interleaveRgb8(const LayerPlanes& planes, std::size_t count, std::uint8_t* out) {
    const std::uint8_t* r = planes.base[0];
    const std::uint8_t* g = planes.base[1];
    const std::uint8_t* b = planes.base[2];
    const std::uint8_t* a = planes.alpha;
    if (a) {
        for (std::size_t i = 0; i < count; ++i, out += 4) {
            out[0] = r[i];
            out[1] = g[i];
            out[2] = b[i];
            out[3] = a[i];
        }
    } else {
        for (std::size_t i = 0; i < count; ++i, out += 4) {
            out[0] = r[i];
            out[1] = g[i];
            out[2] = b[i];
            out[3] = 255;
        }
    }
}

void convertRows(const PsdDocument& document, const LayerPlanes& planes, std::size_t width,
                 std::size_t height, std::uint8_t* out) {
    const int depth = document.depth;
    const auto rowBytes = static_cast<std::size_t>(psdRowBytes(depth, static_cast<std::int64_t>(width)));
    const bool invert = document.colorMode == PsdColorMode::bitmap;
    std::uint8_t reduced[5][kChunk];
    const std::uint8_t* samples[4] = {reduced[0], reduced[1], reduced[2], reduced[3]};
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x0 = 0; x0 < width; x0 += kChunk) {
            const std::size_t count = std::min(kChunk, width - x0);
            std::uint8_t* pixel = out + 4 * (y * width + x0);
            for (int c = 0; c < planes.baseCount; ++c) {
                reduceSamples(planes.base[c] + y * rowBytes, depth, invert, x0, count, reduced[c]);
            }
            writeColors(document.colorMode, samples, count, document.colorModeData.data(), pixel);
            if (planes.alpha) reduceSamples(planes.alpha + y * rowBytes, depth, false, x0, count, reduced[4]);
            for (std::size_t i = 0; i < count; ++i) pixel[4 * i + 3] = planes.alpha ? reduced[4][i] : 255;
        }
    }
}

// Every plane must hold the layer's samples; a short one would be read past its end.
void requirePlaneSize(const PsdLayer& layer, const PsdChannel& channel, const PsBytes& plane,
                      std::uint64_t required) {
    if (plane.size() < required) {
        throw PsFormatException(layerLabel(layer) + " channel " + std::to_string(channel.id) + " has " +
                                std::to_string(plane.size()) + " bytes; expected " +
                                std::to_string(required));
    }
}

}  // namespace

PsdRgbaImage PsdPixels::decodeLayer(const PsdDocument& document, const PsdLayer& layer) {
    LayerPlanes planes;
    planes.baseCount = baseChannelCount(document.colorMode);
    const PsdChannel* channels[5] = {};
    for (int id = 0; id < planes.baseCount; ++id) {
        channels[id] = layer.channel(static_cast<std::int16_t>(id));
        if (!channels[id]) {
            throw PsFormatException(layerLabel(layer) + " is missing color channel " + std::to_string(id));
        }
    }
    channels[4] = layer.channel(-1);

    PsdRgbaImage image{layer.rectangle.width(), layer.rectangle.height(), {}};
    if (image.width == 0 || image.height == 0) return image;
    const int depth = document.depth;
    if (depth != 1 && depth != 8 && depth != 16 && depth != 32) {
        throw PsFormatException("Unsupported sample depth " + std::to_string(depth));
    }
    if (document.colorMode == PsdColorMode::indexed && document.colorModeData.size() < kPaletteSize) {
        throw PsFormatException("Indexed color data must contain a 768-byte palette");
    }
    const auto required = saturatingProduct(static_cast<std::uint64_t>(psdRowBytes(depth, image.width)),
                                            static_cast<std::uint64_t>(image.height));
    // Planes left in the file are decoded for this picture only.
    PsBytes decoded[5];
    for (int c = 0; c < 5; ++c) {
        if (!channels[c]) continue;
        decoded[c] = psdChannelPlane(document, layer, *channels[c]);
        requirePlaneSize(layer, *channels[c], decoded[c], required);
    }
    for (int c = 0; c < planes.baseCount; ++c) planes.base[c] = decoded[c].data();
    planes.alpha = channels[4] ? decoded[4].data() : nullptr;

    // The planes hold width x height samples, so this product fits.
    const auto width = static_cast<std::size_t>(image.width);
    const auto height = static_cast<std::size_t>(image.height);
    PsByteBuffer pixels(width * height * 4);
    if (depth == 8 && document.colorMode == PsdColorMode::rgb) {
        interleaveRgb8(planes, width * height, pixels.data());
    } else {
        convertRows(document, planes, width, height, pixels.data());
    }
    image.pixels = pixels.freeze();
    return image;
}

std::array<PsBytes, 4> PsdPixels::encodeRgb(const PsdRgbaImage& image) {
    if (image.width < 0 || image.height < 0) throw PsWriteException("RGBA image size cannot be negative");
    const std::uint64_t count =
        saturatingProduct(static_cast<std::uint64_t>(image.width), static_cast<std::uint64_t>(image.height));
    const std::uint64_t expected = saturatingProduct(count, 4);
    if (image.pixels.size() != expected) {
        throw PsWriteException("RGBA image has " + std::to_string(image.pixels.size()) + " bytes; expected " +
                               std::to_string(expected));
    }
    const auto n = static_cast<std::size_t>(count);
    std::array<PsByteBuffer, 4> planes{PsByteBuffer(n), PsByteBuffer(n), PsByteBuffer(n), PsByteBuffer(n)};
    std::uint8_t* r = planes[0].data();
    std::uint8_t* g = planes[1].data();
    std::uint8_t* b = planes[2].data();
    std::uint8_t* a = planes[3].data();
    const std::uint8_t* in = image.pixels.data();
    for (std::size_t i = 0; i < n; ++i, in += 4) {
        r[i] = in[0];
        g[i] = in[1];
        b[i] = in[2];
        a[i] = in[3];
    }
    return {planes[0].freeze(), planes[1].freeze(), planes[2].freeze(), planes[3].freeze()};
}

}  // namespace tessaly
