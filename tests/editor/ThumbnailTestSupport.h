#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace tessaly::test {

using Bytes = std::vector<std::uint8_t>;

inline void appendUint32(Bytes& out, std::uint32_t v) {
    for (int shift : {24, 16, 8, 0}) out.push_back(std::uint8_t(v >> shift));
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// One image resource block: signature, id, Pascal name padded to an even size, size, data and
// the pad byte after odd data.
inline Bytes imageResource(std::uint16_t id, const Bytes& data, const std::string& name = "") {
    Bytes out = {'8', 'B', 'I', 'M', std::uint8_t(id >> 8), std::uint8_t(id)};
    out.push_back(std::uint8_t(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    if (name.size() % 2 == 0) out.push_back(0);
    appendUint32(out, std::uint32_t(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() % 2 != 0) out.push_back(0);
    return out;
}

// The payload of a thumbnail resource (1033 or 1036).
inline Bytes thumbnailPayload(std::uint32_t format, std::uint32_t width, std::uint32_t height,
                              std::uint32_t rowBytes, const Bytes& data) {
    Bytes out;
    for (std::uint32_t v : {format, width, height, rowBytes, rowBytes * height, std::uint32_t(data.size())}) {
        appendUint32(out, v);
    }
    out.insert(out.end(), {0, 24, 0, 1});  // bits per pixel, planes
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Raw rows of width × height pixels whose R is the column and G the row (both modulo 256) and
// B is `blue`, with `pad` unused bytes after each row.
inline Bytes gradientRows(int width, int height, std::uint8_t blue, int pad = 0, bool bgr = false) {
    Bytes out;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint8_t r = std::uint8_t(x), g = std::uint8_t(y);
            const Bytes pixel = bgr ? Bytes{blue, g, r} : Bytes{r, g, blue};
            out.insert(out.end(), pixel.begin(), pixel.end());
        }
        out.insert(out.end(), std::size_t(pad), 0xEE);
    }
    return out;
}

// The first bytes of a PSD (version 1) or PSB (2): header, colour mode data, then the image
// resources section; the body after it is left out, as the thumbnail reader never reaches it.
inline Bytes documentPrefix(const Bytes& resources, int version = 1, const Bytes& colorModeData = {}) {
    Bytes out = {'8', 'B', 'P', 'S', 0, std::uint8_t(version), 0, 0, 0, 0, 0, 0, 0, 3};
    appendUint32(out, 4);                 // height
    appendUint32(out, 4);                 // width
    out.insert(out.end(), {0, 8, 0, 3});  // depth, RGB
    appendUint32(out, std::uint32_t(colorModeData.size()));
    out.insert(out.end(), colorModeData.begin(), colorModeData.end());
    appendUint32(out, std::uint32_t(resources.size()));
    out.insert(out.end(), resources.begin(), resources.end());
    return out;
}

}  // namespace tessaly::test
