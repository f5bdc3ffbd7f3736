#include "editor/render/BlendRow.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tessaly {

namespace {

// Blend functions B(Cb, Cs) on straight colours in 0..1, as W3C Compositing and Blending
// Level 1 defines them: Cb is the backdrop, Cs the source.

float multiply(float cb, float cs) {
    return cb * cs;
}

float screen(float cb, float cs) {
    return cb + cs - cb * cs;
}

float hardLight(float cb, float cs) {
    if (cs <= 0.5f) return multiply(cb, 2.f * cs);
    return screen(cb, 2.f * cs - 1.f);
}

float colorDodge(float cb, float cs) {
    if (cb == 0.f) return 0.f;
    if (cs >= 1.f) return 1.f;
    return std::min(1.f, cb / (1.f - cs));
}

float colorBurn(float cb, float cs) {
    if (cb >= 1.f) return 1.f;
    if (cs == 0.f) return 0.f;
    return 1.f - std::min(1.f, (1.f - cb) / cs);
}

float softLight(float cb, float cs) {
    if (cs <= 0.5f) return cb - (1.f - 2.f * cs) * cb * (1.f - cb);
    const float d = cb <= 0.25f ? ((16.f * cb - 12.f) * cb + 4.f) * cb : std::sqrt(cb);
    return cb + (2.f * cs - 1.f) * (d - cb);
}

struct Rgb {
    float c[3];
};

float lum(const Rgb& color) {
    return 0.3f * color.c[0] + 0.59f * color.c[1] + 0.11f * color.c[2];
}

Rgb clipColor(Rgb color) {
    const float l = lum(color);
    const float n = std::min({color.c[0], color.c[1], color.c[2]});
    const float x = std::max({color.c[0], color.c[1], color.c[2]});
    // The differences are checked as well: rounding can put l a hair below n or above x.
    if (n < 0.f && l > n) {
        for (float& v : color.c) v = l + (v - l) * l / (l - n);
    }
    if (x > 1.f && x > l) {
        for (float& v : color.c) v = l + (v - l) * (1.f - l) / (x - l);
    }
    return color;
}

Rgb setLum(Rgb color, float l) {
    const float d = l - lum(color);
    for (float& v : color.c) v += d;
    return clipColor(color);
}

float sat(const Rgb& color) {
    return std::max({color.c[0], color.c[1], color.c[2]}) - std::min({color.c[0], color.c[1], color.c[2]});
}

Rgb setSat(Rgb color, float s) {
    // Three distinct positions, so equal components still land in one role each.
    int max = 0;
    int min = 0;
    for (int i = 1; i < 3; ++i) {
        if (color.c[i] > color.c[max]) max = i;
        if (color.c[i] < color.c[min]) min = i;
    }
    if (max == min) min = max == 0 ? 1 : 0;
    const int mid = 3 - max - min;
    float* c = color.c;
    if (c[max] > c[min]) {
        c[mid] = (c[mid] - c[min]) * s / (c[max] - c[min]);
        c[max] = s;
    } else {
        c[mid] = c[max] = 0.f;
    }
    c[min] = 0.f;
    return color;
}

// Each mode as a type, so the row loop below is compiled once per mode with B inlined.
template <float (*F)(float, float)>
struct Separable {
    static Rgb blend(const Rgb& cb, const Rgb& cs) {
        return {{F(cb.c[0], cs.c[0]), F(cb.c[1], cs.c[1]), F(cb.c[2], cs.c[2])}};
    }
};

float overlayChannel(float cb, float cs) {
    return hardLight(cs, cb);
}
float darkenChannel(float cb, float cs) {
    return std::min(cb, cs);
}
float lightenChannel(float cb, float cs) {
    return std::max(cb, cs);
}
float differenceChannel(float cb, float cs) {
    return std::fabs(cb - cs);
}
float exclusionChannel(float cb, float cs) {
    return cb + cs - 2.f * cb * cs;
}

struct Hue {
    static Rgb blend(const Rgb& cb, const Rgb& cs) { return setLum(setSat(cs, sat(cb)), lum(cb)); }
};
struct Saturation {
    static Rgb blend(const Rgb& cb, const Rgb& cs) { return setLum(setSat(cb, sat(cs)), lum(cb)); }
};
struct Color {
    static Rgb blend(const Rgb& cb, const Rgb& cs) { return setLum(cs, lum(cb)); }
};
struct Luminosity {
    static Rgb blend(const Rgb& cb, const Rgb& cs) { return setLum(cb, lum(cs)); }
};

constexpr std::array<float, 256> kReciprocal = [] {
    std::array<float, 256> table{};
    for (int i = 1; i < 256; ++i) table[i] = 1.f / static_cast<float>(i);
    return table;
}();

Rgb straightColor(QRgb pixel) {
    const float inverse = kReciprocal[qAlpha(pixel)];
    return {{std::min(1.f, qRed(pixel) * inverse), std::min(1.f, qGreen(pixel) * inverse),
             std::min(1.f, qBlue(pixel) * inverse)}};
}

int toByte(float unit) {
    return static_cast<int>(std::clamp(unit, 0.f, 1.f) * 255.f + 0.5f);
}

// The source weighted by `alpha` over nothing: every blend function drops out.
QRgb scaled(QRgb source, float alpha) {
    const auto scale = [alpha](int v) { return static_cast<int>(static_cast<float>(v) * alpha + 0.5f); };
    return qRgba(scale(qRed(source)), scale(qGreen(source)), scale(qBlue(source)), scale(qAlpha(source)));
}

template <class Mode>
QRgb blendPixel(QRgb backdrop, QRgb source, float alpha) {
    const float as = qAlpha(source) * (1.f / 255.f) * alpha;
    const float ab = qAlpha(backdrop) * (1.f / 255.f);
    const Rgb cs = straightColor(source);
    const Rgb cb = straightColor(backdrop);
    const Rgb b = Mode::blend(cb, cs);
    const float sourceOnly = as * (1.f - ab);
    const float backdropOnly = ab * (1.f - as);
    const float both = as * ab;
    const int a = toByte(as + backdropOnly);
    int out[3];
    for (int i = 0; i < 3; ++i)
        out[i] = std::min(a, toByte(sourceOnly * cs.c[i] + backdropOnly * cb.c[i] + both * b.c[i]));
    return qRgba(out[0], out[1], out[2], a);
}

template <class Mode>
void blendRow(QRgb* backdrop, const QRgb* source, int count, float alpha) {
    for (int i = 0; i < count; ++i) {
        const QRgb s = source[i];
        if (qAlpha(s) == 0) continue;
        const QRgb d = backdrop[i];
        backdrop[i] = qAlpha(d) == 0 ? scaled(s, alpha) : blendPixel<Mode>(d, s, alpha);
    }
}

// Source-over needs no straight colours: co = cs + cb (1 - as), all premultiplied.
void normalRow(QRgb* backdrop, const QRgb* source, int count, float alpha) {
    for (int i = 0; i < count; ++i) {
        const QRgb s = source[i];
        if (qAlpha(s) == 0) continue;
        const QRgb d = backdrop[i];
        const float keep = 1.f - qAlpha(s) * (1.f / 255.f) * alpha;
        const auto mix = [&](int sv, int dv) {
            return static_cast<int>(static_cast<float>(sv) * alpha + static_cast<float>(dv) * keep + 0.5f);
        };
        backdrop[i] = qRgba(mix(qRed(s), qRed(d)), mix(qGreen(s), qGreen(d)), mix(qBlue(s), qBlue(d)),
                            mix(qAlpha(s), qAlpha(d)));
    }
}

}  // namespace

BlendRowFunction blendRowFunction(BlendMode mode) {
    switch (mode) {
        case BlendMode::normal:
            return normalRow;
        case BlendMode::multiply:
            return blendRow<Separable<multiply>>;
        case BlendMode::screen:
            return blendRow<Separable<screen>>;
        case BlendMode::overlay:
            return blendRow<Separable<overlayChannel>>;
        case BlendMode::darken:
            return blendRow<Separable<darkenChannel>>;
        case BlendMode::lighten:
            return blendRow<Separable<lightenChannel>>;
        case BlendMode::colorDodge:
            return blendRow<Separable<colorDodge>>;
        case BlendMode::colorBurn:
            return blendRow<Separable<colorBurn>>;
        case BlendMode::hardLight:
            return blendRow<Separable<hardLight>>;
        case BlendMode::softLight:
            return blendRow<Separable<softLight>>;
        case BlendMode::difference:
            return blendRow<Separable<differenceChannel>>;
        case BlendMode::exclusion:
            return blendRow<Separable<exclusionChannel>>;
        case BlendMode::hue:
            return blendRow<Hue>;
        case BlendMode::saturation:
            return blendRow<Saturation>;
        case BlendMode::color:
            return blendRow<Color>;
        case BlendMode::luminosity:
            return blendRow<Luminosity>;
    }
    return normalRow;
}

}  // namespace tessaly
