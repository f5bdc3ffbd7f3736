/*
 * Builds text colours from RGB, grayscale or CMYK components, always filling the RGB channels so
 * any colour can be shown as RGB, and finds the style in effect at a character offset.
 */
#include "psd/text/PsdTextContent.h"

#include <algorithm>
#include <cmath>

namespace tessaly {

namespace {

// One channel of the CMYK to RGB conversion, rounded half away from zero.
int fromInk(int ink, int black) {
    // With no ink and no black the channel is 255; ink 100 with black 51 gives 155 × 204 / 255 =
    // 124.
    return static_cast<int>(std::round((255.0 - ink) * (255.0 - black) / 255.0));
}

}  // namespace

PsdTextColor PsdTextColor::rgb(int alpha, int red, int green, int blue) {
    PsdTextColor color;
    color.alpha = alpha;
    color.red = red;
    color.green = green;
    color.blue = blue;
    return color;
}

PsdTextColor PsdTextColor::grayscale(int alpha, int gray) {
    PsdTextColor color = rgb(alpha, gray, gray, gray);
    color.space = PsdTextColorSpace::grayscale;
    color.gray = gray;
    return color;
}

PsdTextColor PsdTextColor::cmyk(int alpha, int cyan, int magenta, int yellow, int black) {
    // Inks are clamped so the derived RGB channels stay within 0 to 255; alpha is passed on
    // unclamped.
    cyan = std::clamp(cyan, 0, 255);
    magenta = std::clamp(magenta, 0, 255);
    yellow = std::clamp(yellow, 0, 255);
    black = std::clamp(black, 0, 255);
    PsdTextColor color = rgb(alpha, fromInk(cyan, black), fromInk(magenta, black), fromInk(yellow, black));
    color.space = PsdTextColorSpace::cmyk;
    color.cyan = cyan;
    color.magenta = magenta;
    color.yellow = yellow;
    color.black = black;
    return color;
}

std::optional<PsdTextStyle> PsdTextContent::styleAt(std::int64_t offset) const {
    // Runs are searched from the last, so a later run wins where runs overlap; a run covers start
    // up to but not including start + length, so a zero-length run never matches.
    for (auto run = styleRuns.rbegin(); run != styleRuns.rend(); ++run) {
        if (run->start <= offset && offset - run->start < run->length) return run->style;
    }
    return std::nullopt;
}

}  // namespace tessaly
