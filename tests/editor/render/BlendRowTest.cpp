#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "editor/render/BlendRow.h"

namespace tessaly {
namespace {

constexpr float kHalf = 128.f / 255.f;

// Backdrop and source are premultiplied; the expectations were worked out by hand from the W3C
// formulas and rounded to nearest. Opaque pixels make co = B(Cb, Cs).
struct BlendCase {
    const char* what;
    BlendMode mode;
    QRgb backdrop;
    QRgb source;
    float alpha;
    QRgb expected;
};

const BlendCase kCases[] = {
    // 200 x 128 / 255 = 100.39; 100 x 255 / 255; 50 x 0.
    {"multiply", BlendMode::multiply, qRgb(200, 100, 50), qRgb(128, 255, 0), 1.f, qRgb(100, 100, 0)},
    // 200 + 100 - 78.43 = 221.57; 100 + 100 - 39.22 = 160.78; 0 + 255.
    {"screen", BlendMode::screen, qRgb(200, 100, 0), qRgb(100, 100, 255), 1.f, qRgb(222, 161, 255)},
    // Cb 64 <= half: Cs x 2Cb = 100.39. Cb 192: screen(Cs, 129/255) = 227.82. Cb 128 is just above half.
    {"overlay", BlendMode::overlay, qRgb(64, 192, 128), qRgb(200, 200, 200), 1.f, qRgb(100, 228, 200)},
    {"darken", BlendMode::darken, qRgb(10, 200, 128), qRgb(20, 100, 128), 1.f, qRgb(10, 100, 128)},
    {"lighten", BlendMode::lighten, qRgb(10, 200, 128), qRgb(20, 100, 128), 1.f, qRgb(20, 200, 128)},
    // Cb 0 gives 0 even under a white source; Cs 1 gives 1; 100/255 / (155/255) = 0.645 -> 164.52.
    {"color dodge", BlendMode::colorDodge, qRgb(0, 100, 100), qRgb(255, 255, 100), 1.f, qRgb(0, 255, 165)},
    // Cb 1 gives 1 even under black; Cs 0 gives 0; 1 - 55/200 = 0.725 -> 184.88.
    {"color burn", BlendMode::colorBurn, qRgb(255, 100, 200), qRgb(0, 0, 200), 1.f, qRgb(255, 0, 185)},
    // Cs 64: Cb x 2Cs = 100.39; Cs 192: screen(Cb, 129/255) = 227.82; Cs 128: screen(100/255, 1/255) =
    // 100.61.
    {"hard light", BlendMode::hardLight, qRgb(200, 200, 100), qRgb(64, 192, 128), 1.f, qRgb(100, 228, 101)},
    // Cs 64: Cb - (127/255) Cb (1 - Cb) = 40.13; Cs 200 with D = sqrt(Cb): 214.69;
    // Cb 32 <= 1/4 with D = ((16Cb - 12)Cb + 4)Cb under white: 87.87.
    {"soft light", BlendMode::softLight, qRgb(64, 200, 32), qRgb(64, 200, 255), 1.f, qRgb(40, 215, 88)},
    {"difference", BlendMode::difference, qRgb(200, 50, 0), qRgb(50, 200, 0), 1.f, qRgb(150, 150, 0)},
    // 300 - 156.86 = 143.14; 200 - 78.43 = 121.57; 510 - 510.
    {"exclusion", BlendMode::exclusion, qRgb(200, 100, 255), qRgb(100, 100, 255), 1.f, qRgb(143, 122, 0)},
    // Sat(Cb) = 100/255 puts green at (0, 100, 0); Lum(Cb) = 130/255 lifts it by 71.
    {"hue", BlendMode::hue, qRgb(200, 100, 100), qRgb(0, 255, 0), 1.f, qRgb(71, 171, 71)},
    // SetSat(Cb, 1) = red, lifted to Lum 130/255: red clips at 1, the others 130 - 76.5 x 125/178.5 = 76.43.
    {"saturation", BlendMode::saturation, qRgb(200, 100, 100), qRgb(255, 0, 0), 1.f, qRgb(255, 76, 76)},
    // Red lifted to Lum 100/255: red clips at 1, the others 100 - 0.3 x 155 / 0.7 = 33.57.
    {"color", BlendMode::color, qRgb(100, 100, 100), qRgb(255, 0, 0), 1.f, qRgb(255, 34, 34)},
    // Blue lifted to Lum 200/255: blue clips at 1, the others 200 - 0.11 x 55 / 0.89 = 193.20.
    {"luminosity", BlendMode::luminosity, qRgb(0, 0, 255), qRgb(200, 200, 200), 1.f, qRgb(193, 193, 255)},
    // 200 + 100 - 255 = 45; 100 + 100 < 255 gives 0; 255 + 255 - 255.
    {"linear burn", BlendMode::linearBurn, qRgb(200, 100, 255), qRgb(100, 100, 255), 1.f, qRgb(45, 0, 255)},
    // 200 + 100 clips at 255; 100 + 50; 0 + 0.
    {"linear dodge", BlendMode::linearDodge, qRgb(200, 100, 0), qRgb(100, 50, 0), 1.f, qRgb(255, 150, 0)},
    // Cs 64 <= half: burn by 2 Cs = 128: 255 - (255 - 200) x 255/128 = 145.43; Cs 191: dodge by
    // 2 Cs - 1 = 127/255: 100 / (128/255) = 199.22; Cs 255 dodges to white.
    {"vivid light", BlendMode::vividLight, qRgb(200, 100, 10), qRgb(64, 191, 255), 1.f, qRgb(145, 199, 255)},
    // Cb + 2 Cs - 1: 200 + 128 - 255 = 73; 100 + 382 - 255 = 227; 10 - 255 clips at 0.
    {"linear light", BlendMode::linearLight, qRgb(200, 100, 10), qRgb(64, 191, 0), 1.f, qRgb(73, 227, 0)},
    // Cs 64: min(200, 128) = 128; Cs 191: max(100, 127) = 127; Cs 0: min(10, 0) = 0.
    {"pin light", BlendMode::pinLight, qRgb(200, 100, 10), qRgb(64, 191, 0), 1.f, qRgb(128, 127, 0)},
    // Cb + Cs reaching 255 gives white, else black.
    {"hard mix", BlendMode::hardMix, qRgb(200, 100, 10), qRgb(64, 154, 0), 1.f, qRgb(255, 0, 0)},
    // Cb - Cs, not below 0.
    {"subtract", BlendMode::subtract, qRgb(200, 100, 10), qRgb(64, 154, 0), 1.f, qRgb(136, 0, 10)},
    // Cb / Cs: 100 / 250 x 255 = 102; 200 over 100 clips at 255; 0 stays 0.
    {"divide", BlendMode::divide, qRgb(100, 200, 0), qRgb(250, 100, 50), 1.f, qRgb(102, 255, 0)},
    // Lum of the source 0.3 x 255 = 76.5 below the backdrop's 100: the source's colour.
    {"darker color", BlendMode::darkerColor, qRgb(100, 100, 100), qRgb(255, 0, 0), 1.f, qRgb(255, 0, 0)},
    {"lighter color", BlendMode::lighterColor, qRgb(100, 100, 100), qRgb(255, 0, 0), 1.f, qRgb(100, 100, 100)},

    // Partial alpha: co = cs (1 - ab) + cb (1 - as) + as ab B(Cb, Cs), ao = as + ab - as ab.
    // ab = 128/255, Cb = (0.5, 0, 1): (127 x 200 + 128 x 0.5 x 200) / 255 = 149.80; 12700 / 255 = 49.80.
    {"multiply over half a backdrop", BlendMode::multiply, qRgba(64, 0, 128, 128), qRgb(200, 100, 0), 1.f,
     qRgb(150, 50, 0)},
    // as = 128/255, Cs = (1, 0.5, 0): (1 - as) Cb + as screen(Cb, Cs).
    {"screen of half a source", BlendMode::screen, qRgb(0, 255, 100), qRgba(128, 64, 0, 128), 1.f,
     qRgb(128, 255, 100)},
    // cs x 128/255 + cb x 127/255: 100.39, 50.20, 127.
    {"normal at layer alpha 128", BlendMode::normal, qRgb(0, 0, 255), qRgb(200, 100, 0), kHalf,
     qRgb(100, 50, 127)},
    // cs + cb (1 - 200/255): 100 x 55/255 = 21.57; alpha 200 + 21.57.
    {"normal over a translucent backdrop", BlendMode::normal, qRgba(100, 0, 0, 100), qRgba(0, 200, 0, 200),
     1.f, qRgba(22, 200, 0, 222)},
    // as = ab = 128/255; B = SetLum((0,0,1), 0.78125) = (0.7542, 0.7542, 1).
    {"luminosity of halves", BlendMode::luminosity, qRgba(0, 0, 128, 128), qRgba(100, 100, 100, 128), 1.f,
     qRgba(98, 98, 178, 192)},
};

TEST(BlendRow, MatchesTheW3CFormulasWorkedOutByHand) {
    for (const BlendCase& c : kCases) {
        SCOPED_TRACE(c.what);
        QRgb pixel = c.backdrop;
        blendRowFunction(c.mode)(&pixel, &c.source, 1, c.alpha);
        EXPECT_EQ(pixel, c.expected) << std::hex << "got " << pixel << " expected " << c.expected;
    }
}

// Clipped to the backdrop: co = cb (1 - as) + as ab B(Cb, Cs), ao = ab.
const BlendCase kClippedCases[] = {
    // 200 x 128/255 = 100.39; the blue backdrop is covered: 128 x 0.
    {"normal over half a backdrop", BlendMode::normal, qRgba(0, 0, 128, 128), qRgb(200, 0, 0), 1.f,
     qRgba(100, 0, 0, 128)},
    // Cb = (0.5, 0, 1), Cs = (200, 100, 0)/255: 128/255 x 0.5 x 200 = 50.20, then 0 and 0.
    {"multiply over half a backdrop", BlendMode::multiply, qRgba(64, 0, 128, 128), qRgb(200, 100, 0), 1.f,
     qRgba(50, 0, 0, 128)},
    {"anything over nothing", BlendMode::screen, 0, qRgb(200, 100, 0), 1.f, 0},
    // as = 128/255 over an opaque backdrop, as unclipped.
    {"normal at layer alpha 128", BlendMode::normal, qRgb(0, 0, 255), qRgb(200, 100, 0), kHalf,
     qRgb(100, 50, 127)},
};

TEST(BlendRow, ClippedToTheBackdropKeepsItsAlpha) {
    for (const BlendCase& c : kClippedCases) {
        SCOPED_TRACE(c.what);
        QRgb pixel = c.backdrop;
        blendRowFunction(c.mode, true)(&pixel, &c.source, 1, c.alpha);
        EXPECT_EQ(pixel, c.expected) << std::hex << "got " << pixel << " expected " << c.expected;
    }
}

constexpr std::array kAllModes = {
    BlendMode::normal,    BlendMode::multiply,   BlendMode::screen,     BlendMode::overlay,
    BlendMode::darken,    BlendMode::lighten,    BlendMode::colorDodge, BlendMode::colorBurn,
    BlendMode::hardLight, BlendMode::softLight,  BlendMode::difference, BlendMode::exclusion,
    BlendMode::hue,       BlendMode::saturation, BlendMode::color,      BlendMode::luminosity,
    BlendMode::linearBurn, BlendMode::linearDodge, BlendMode::vividLight, BlendMode::linearLight,
    BlendMode::pinLight,  BlendMode::hardMix,    BlendMode::subtract,   BlendMode::divide,
    BlendMode::darkerColor, BlendMode::lighterColor,
};

// Where either side is transparent the blend function drops out of the formula, in every mode.
TEST(BlendRow, TransparencyOnEitherSideLeavesPlainSourceOver) {
    for (BlendMode mode : kAllModes) {
        SCOPED_TRACE(static_cast<int>(mode));
        std::vector<QRgb> backdrop = {qRgba(10, 20, 30, 40), 0, qRgb(1, 2, 3)};
        const std::vector<QRgb> source = {0, qRgba(100, 50, 0, 200), qRgb(255, 255, 255)};
        blendRowFunction(mode)(backdrop.data(), source.data(), 2, kHalf);
        EXPECT_EQ(backdrop[0], qRgba(10, 20, 30, 40));
        // 100 x 128/255 = 50.20, 50 x 128/255 = 25.10, 200 x 128/255 = 100.39.
        EXPECT_EQ(backdrop[1], qRgba(50, 25, 0, 100));
        EXPECT_EQ(backdrop[2], qRgb(1, 2, 3)) << "a pixel past the count was touched";
    }
}

// Whatever the inputs, results stay valid premultiplied pixels.
TEST(BlendRow, KeepsColoursWithinAlpha) {
    std::vector<QRgb> sources;
    for (int a : {1, 37, 128, 254, 255})
        for (int c : {0, a / 3, a}) sources.push_back(qRgba(c, a - c, a / 2, a));
    for (BlendMode mode : kAllModes) {
        for (QRgb backdropPixel : sources) {
            std::vector<QRgb> row(sources.size(), backdropPixel);
            blendRowFunction(mode)(row.data(), sources.data(), static_cast<int>(row.size()), 0.7f);
            for (QRgb p : row) {
                ASSERT_LE(qRed(p), qAlpha(p));
                ASSERT_LE(qGreen(p), qAlpha(p));
                ASSERT_LE(qBlue(p), qAlpha(p));
            }
        }
    }
}

}  // namespace
}  // namespace tessaly
