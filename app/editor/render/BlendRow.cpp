#include "editor/render/BlendRow.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace tessaly {

namespace {

// Blend functions B(Cb, Cs) on straight colours in 0..1, as W3C Compositing and Blending
// Level 1 defines them (Cb the backdrop, Cs the source). Each case is computed and then
// selected rather than branched to, so that the batch loops below vectorise; a case that is not
// selected may divide by zero, and its infinity or NaN is dropped by the selection.

float multiply(float cb, float cs) {
    return cb * cs;
}

float screen(float cb, float cs) {
    return cb + cs - cb * cs;
}

float hardLight(float cb, float cs) {
    return cs <= 0.5f ? multiply(cb, 2.f * cs) : screen(cb, 2.f * cs - 1.f);
}

float overlay(float cb, float cs) {
    return hardLight(cs, cb);
}

float darken(float cb, float cs) {
    return std::min(cb, cs);
}

float lighten(float cb, float cs) {
    return std::max(cb, cs);
}

float colorDodge(float cb, float cs) {
    const float dodged = cs >= 1.f ? 1.f : std::min(1.f, cb / (1.f - cs));
    return cb == 0.f ? 0.f : dodged;
}

float colorBurn(float cb, float cs) {
    const float burnt = cs == 0.f ? 0.f : 1.f - std::min(1.f, (1.f - cb) / cs);
    return cb >= 1.f ? 1.f : burnt;
}

float softLight(float cb, float cs) {
    const float d = cb <= 0.25f ? ((16.f * cb - 12.f) * cb + 4.f) * cb : std::sqrt(cb);
    const float darker = cb - (1.f - 2.f * cs) * cb * (1.f - cb);
    const float lighter = cb + (2.f * cs - 1.f) * (d - cb);
    return cs <= 0.5f ? darker : lighter;
}

float difference(float cb, float cs) {
    return std::fabs(cb - cs);
}

float exclusion(float cb, float cs) {
    return cb + cs - 2.f * cb * cs;
}

// Photoshop's own modes.

float linearBurn(float cb, float cs) {
    return std::max(0.f, cb + cs - 1.f);
}

float linearDodge(float cb, float cs) {
    return std::min(1.f, cb + cs);
}

float vividLight(float cb, float cs) {
    return cs <= 0.5f ? colorBurn(cb, 2.f * cs) : colorDodge(cb, 2.f * cs - 1.f);
}

float linearLight(float cb, float cs) {
    return std::clamp(cb + 2.f * cs - 1.f, 0.f, 1.f);
}

float pinLight(float cb, float cs) {
    return cs <= 0.5f ? std::min(cb, 2.f * cs) : std::max(cb, 2.f * cs - 1.f);
}

float hardMix(float cb, float cs) {
    return cb + cs >= 1.f ? 1.f : 0.f;
}

float subtract(float cb, float cs) {
    return std::max(0.f, cb - cs);
}

float divide(float cb, float cs) {
    const float divided = cs > 0.f ? std::min(1.f, cb / cs) : 1.f;
    return cb == 0.f ? 0.f : divided;
}

struct Rgb {
    float r, g, b;
};

inline float lum(Rgb c) {
    return 0.3f * c.r + 0.59f * c.g + 0.11f * c.b;
}

inline float maxOf(Rgb c) {
    return std::max(c.r, std::max(c.g, c.b));
}

inline float minOf(Rgb c) {
    return std::min(c.r, std::min(c.g, c.b));
}

inline Rgb towardLum(Rgb c, float l, float scale) {
    return {l + (c.r - l) * scale, l + (c.g - l) * scale, l + (c.b - l) * scale};
}

inline Rgb select(bool condition, Rgb yes, Rgb no) {
    return {condition ? yes.r : no.r, condition ? yes.g : no.g, condition ? yes.b : no.b};
}

inline Rgb clipColor(Rgb c) {
    const float l = lum(c);
    const float n = minOf(c);
    const float x = maxOf(c);
    // The second tests guard against rounding that puts l a hair outside [n, x]; & rather than
    // && keeps both tests unconditional, so no branch.
    c = select((n < 0.f) & (l > n), towardLum(c, l, l / (l - n)), c);
    c = select((x > 1.f) & (x > l), towardLum(c, l, (1.f - l) / (x - l)), c);
    return c;
}

inline Rgb setLum(Rgb c, float l) {
    const float d = l - lum(c);
    return clipColor({c.r + d, c.g + d, c.b + d});
}

inline float sat(Rgb c) {
    return maxOf(c) - minOf(c);
}

// Cmax becomes s, Cmin 0 and Cmid keeps its place in between: (C - Cmin) s / (Cmax - Cmin) does
// all three at once, and equal components need no tie-breaking.
inline Rgb setSat(Rgb c, float s) {
    const float low = minOf(c);
    const float range = maxOf(c) - low;
    const float scale = range > 0.f ? s / range : 0.f;
    return {(c.r - low) * scale, (c.g - low) * scale, (c.b - low) * scale};
}

template <float (*F)(float, float)>
Rgb separable(Rgb cb, Rgb cs) {
    return {F(cb.r, cs.r), F(cb.g, cs.g), F(cb.b, cs.b)};
}

inline Rgb hue(Rgb cb, Rgb cs) {
    return setLum(setSat(cs, sat(cb)), lum(cb));
}

inline Rgb saturation(Rgb cb, Rgb cs) {
    return setLum(setSat(cb, sat(cs)), lum(cb));
}

inline Rgb color(Rgb cb, Rgb cs) {
    return setLum(cs, lum(cb));
}

inline Rgb luminosity(Rgb cb, Rgb cs) {
    return setLum(cb, lum(cs));
}

// Darker and lighter colour keep whichever whole colour has the lower or higher luminosity.
inline Rgb darkerColor(Rgb cb, Rgb cs) {
    return select(lum(cs) < lum(cb), cs, cb);
}

inline Rgb lighterColor(Rgb cb, Rgb cs) {
    return select(lum(cs) > lum(cb), cs, cb);
}

// Rows are worked in batches of straight colours, one array per channel.
constexpr int kBatch = 64;

struct Batch {
    float sourceAlpha[kBatch];
    float backdropAlpha[kBatch];
    float source[3][kBatch];
    float backdrop[3][kBatch];
    float blended[3][kBatch];
};

constexpr std::array<float, 256> kReciprocal = [] {
    std::array<float, 256> table{};
    for (int i = 1; i < 256; ++i) table[i] = 1.f / static_cast<float>(i);
    return table;
}();

float alphaOf(QRgb pixel) {
    return static_cast<float>(static_cast<int>(pixel >> 24));
}
float red(QRgb pixel) {
    return static_cast<float>(static_cast<int>((pixel >> 16) & 0xFF));
}
float green(QRgb pixel) {
    return static_cast<float>(static_cast<int>((pixel >> 8) & 0xFF));
}
float blue(QRgb pixel) {
    return static_cast<float>(static_cast<int>(pixel & 0xFF));
}

// Unpremultiplies a batch; false when no source pixel in it shows.
bool unpack(Batch& batch, const QRgb* backdrop, const QRgb* source, int count, float alpha) {
    std::uint32_t anySource = 0;
    for (int i = 0; i < count; ++i) {
        const QRgb s = source[i];
        const QRgb d = backdrop[i];
        anySource |= s >> 24;
        const float sa = alphaOf(s);
        const float da = alphaOf(d);
        // Transparent pixels get colour 0.
        const float sourceInverse = kReciprocal[s >> 24];
        const float backdropInverse = kReciprocal[d >> 24];
        batch.sourceAlpha[i] = sa * (1.f / 255.f) * alpha;
        batch.backdropAlpha[i] = da * (1.f / 255.f);
        batch.source[0][i] = std::min(1.f, red(s) * sourceInverse);
        batch.source[1][i] = std::min(1.f, green(s) * sourceInverse);
        batch.source[2][i] = std::min(1.f, blue(s) * sourceInverse);
        batch.backdrop[0][i] = std::min(1.f, red(d) * backdropInverse);
        batch.backdrop[1][i] = std::min(1.f, green(d) * backdropInverse);
        batch.backdrop[2][i] = std::min(1.f, blue(d) * backdropInverse);
    }
    return anySource != 0;
}

template <Rgb (*Blend)(Rgb, Rgb)>
void blendBatch(Batch& batch, int count) {
    for (int i = 0; i < count; ++i) {
        const Rgb cb{batch.backdrop[0][i], batch.backdrop[1][i], batch.backdrop[2][i]};
        const Rgb cs{batch.source[0][i], batch.source[1][i], batch.source[2][i]};
        const Rgb b = Blend(cb, cs);
        batch.blended[0][i] = b.r;
        batch.blended[1][i] = b.g;
        batch.blended[2][i] = b.b;
    }
}

// Clamped after the conversion: clamping the float first keeps GCC from vectorising.
int toByte(float unit) {
    return std::clamp(static_cast<int>(unit * 255.f + 0.5f), 0, 255);
}

// co = cs (1 - ab) + cb (1 - as) + as ab B, ao = as + ab (1 - as); pixels whose source is
// transparent keep the backdrop exactly. Clipped to the backdrop, the source-only term drops out
// and the backdrop keeps its alpha: co = cb (1 - as) + as ab B, ao = ab.
template <bool ClipToBackdrop>
void pack(const Batch& batch, QRgb* backdrop, const QRgb* source, int count) {
    for (int i = 0; i < count; ++i) {
        const float as = batch.sourceAlpha[i];
        const float ab = batch.backdropAlpha[i];
        const float sourceOnly = ClipToBackdrop ? 0.f : as * (1.f - ab);
        const float backdropOnly = ab * (1.f - as);
        const float both = as * ab;
        const auto mix = [&](int c) {
            return sourceOnly * batch.source[c][i] + backdropOnly * batch.backdrop[c][i] +
                   both * batch.blended[c][i];
        };
        const int a = ClipToBackdrop ? toByte(ab) : toByte(as + backdropOnly);
        const int r = std::min(a, toByte(mix(0)));
        const int g = std::min(a, toByte(mix(1)));
        const int b = std::min(a, toByte(mix(2)));
        const auto pixel = static_cast<QRgb>(a << 24 | r << 16 | g << 8 | b);
        backdrop[i] = (source[i] >> 24) == 0 ? backdrop[i] : pixel;
    }
}

template <Rgb (*Blend)(Rgb, Rgb), bool ClipToBackdrop>
void blendRow(QRgb* backdrop, const QRgb* source, int count, float alpha) {
    Batch batch;
    for (int start = 0; start < count; start += kBatch) {
        const int n = std::min(kBatch, count - start);
        if (!unpack(batch, backdrop + start, source + start, n, alpha)) continue;
        blendBatch<Blend>(batch, n);
        pack<ClipToBackdrop>(batch, backdrop + start, source + start, n);
    }
}

// Source-over needs no straight colours: co = cs alpha + cb (1 - as), all premultiplied; clipped
// to the backdrop, co = cs alpha ab + cb (1 - as) and the alpha stays ab.
template <bool ClipToBackdrop>
void normalRow(QRgb* backdrop, const QRgb* source, int count, float alpha) {
    for (int i = 0; i < count; ++i) {
        const QRgb s = source[i];
        if ((s >> 24) == 0) continue;
        const QRgb d = backdrop[i];
        const float keep = 1.f - alphaOf(s) * (1.f / 255.f) * alpha;
        const float weight = ClipToBackdrop ? alpha * alphaOf(d) * (1.f / 255.f) : alpha;
        const auto mix = [&](float sv, float dv) { return static_cast<int>(sv * weight + dv * keep + 0.5f); };
        const int a = ClipToBackdrop ? static_cast<int>(d >> 24) : mix(alphaOf(s), alphaOf(d));
        backdrop[i] = static_cast<QRgb>(a << 24 | mix(red(s), red(d)) << 16 | mix(green(s), green(d)) << 8 |
                                        mix(blue(s), blue(d)));
    }
}

// Straight 8-bit levels raised to the text gamma, and levels of that space back to 8 bits.
constexpr int kGammaSteps = 4096;
struct TextGammaTables {
    std::array<float, 256> toGamma{};
    std::array<std::uint8_t, kGammaSteps + 1> fromGamma{};
};

const TextGammaTables& textGammaTables() {
    static const TextGammaTables tables = [] {
        TextGammaTables t;
        for (int i = 0; i < 256; ++i) t.toGamma[i] = static_cast<float>(std::pow(i / 255.0, kTextGamma));
        for (int i = 0; i <= kGammaSteps; ++i)
            t.fromGamma[i] = static_cast<std::uint8_t>(
                std::lround(std::pow(double(i) / kGammaSteps, 1 / kTextGamma) * 255));
        return t;
    }();
    return tables;
}

// ao = as + ab (1 - as); Co^g = (as Cs^g + ab (1 - as) Cb^g) / ao, straight colours; clipped to the
// backdrop ao = ab and Co^g = as Cs^g + (1 - as) Cb^g.
template <bool ClipToBackdrop>
void textGammaRow(QRgb* backdrop, const QRgb* source, int count, float alpha) {
    const TextGammaTables& t = textGammaTables();
    for (int i = 0; i < count; ++i) {
        const QRgb s = source[i];
        const int sourceAlpha = static_cast<int>(s >> 24);
        if (sourceAlpha == 0) continue;
        const QRgb d = backdrop[i];
        const int backdropAlpha = static_cast<int>(d >> 24);
        const float as = sourceAlpha * (1.f / 255.f) * alpha;
        const float ab = backdropAlpha * (1.f / 255.f);
        const float ao = ClipToBackdrop ? ab : as + ab * (1.f - as);
        if (ao <= 0.f) continue;
        const float sourceWeight = ClipToBackdrop ? as : as / ao;
        const float backdropWeight = ClipToBackdrop ? 1.f - as : ab * (1.f - as) / ao;
        const QRgb straightSource = qUnpremultiply(s);
        const QRgb straightBackdrop = backdropAlpha == 0 ? 0 : qUnpremultiply(d);
        const auto mix = [&](int shift) {
            const float g = sourceWeight * t.toGamma[(straightSource >> shift) & 0xFF] +
                            backdropWeight * t.toGamma[(straightBackdrop >> shift) & 0xFF];
            const int step = std::clamp(static_cast<int>(g * kGammaSteps + 0.5f), 0, kGammaSteps);
            return static_cast<int>(t.fromGamma[step]);
        };
        const int a = std::clamp(static_cast<int>(ao * 255.f + 0.5f), 0, 255);
        backdrop[i] = qPremultiply(qRgba(mix(16), mix(8), mix(0), a));
    }
}

template <bool ClipToBackdrop>
BlendRowFunction rowFunction(BlendMode mode) {
    switch (mode) {
        case BlendMode::normal:
            return normalRow<ClipToBackdrop>;
        case BlendMode::multiply:
            return blendRow<separable<multiply>, ClipToBackdrop>;
        case BlendMode::screen:
            return blendRow<separable<screen>, ClipToBackdrop>;
        case BlendMode::overlay:
            return blendRow<separable<overlay>, ClipToBackdrop>;
        case BlendMode::darken:
            return blendRow<separable<darken>, ClipToBackdrop>;
        case BlendMode::lighten:
            return blendRow<separable<lighten>, ClipToBackdrop>;
        case BlendMode::colorDodge:
            return blendRow<separable<colorDodge>, ClipToBackdrop>;
        case BlendMode::colorBurn:
            return blendRow<separable<colorBurn>, ClipToBackdrop>;
        case BlendMode::hardLight:
            return blendRow<separable<hardLight>, ClipToBackdrop>;
        case BlendMode::softLight:
            return blendRow<separable<softLight>, ClipToBackdrop>;
        case BlendMode::difference:
            return blendRow<separable<difference>, ClipToBackdrop>;
        case BlendMode::exclusion:
            return blendRow<separable<exclusion>, ClipToBackdrop>;
        case BlendMode::hue:
            return blendRow<hue, ClipToBackdrop>;
        case BlendMode::saturation:
            return blendRow<saturation, ClipToBackdrop>;
        case BlendMode::color:
            return blendRow<color, ClipToBackdrop>;
        case BlendMode::luminosity:
            return blendRow<luminosity, ClipToBackdrop>;
        case BlendMode::linearBurn:
            return blendRow<separable<linearBurn>, ClipToBackdrop>;
        case BlendMode::linearDodge:
            return blendRow<separable<linearDodge>, ClipToBackdrop>;
        case BlendMode::vividLight:
            return blendRow<separable<vividLight>, ClipToBackdrop>;
        case BlendMode::linearLight:
            return blendRow<separable<linearLight>, ClipToBackdrop>;
        case BlendMode::pinLight:
            return blendRow<separable<pinLight>, ClipToBackdrop>;
        case BlendMode::hardMix:
            return blendRow<separable<hardMix>, ClipToBackdrop>;
        case BlendMode::subtract:
            return blendRow<separable<subtract>, ClipToBackdrop>;
        case BlendMode::divide:
            return blendRow<separable<divide>, ClipToBackdrop>;
        case BlendMode::darkerColor:
            return blendRow<darkerColor, ClipToBackdrop>;
        case BlendMode::lighterColor:
            return blendRow<lighterColor, ClipToBackdrop>;
    }
    return normalRow<ClipToBackdrop>;
}

}  // namespace

BlendRowFunction blendRowFunction(BlendMode mode, bool clipToBackdrop) {
    return clipToBackdrop ? rowFunction<true>(mode) : rowFunction<false>(mode);
}

BlendRowFunction textGammaRowFunction(bool clipToBackdrop) {
    return clipToBackdrop ? textGammaRow<true> : textGammaRow<false>;
}

}  // namespace tessaly
