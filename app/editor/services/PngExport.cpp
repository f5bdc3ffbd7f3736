#include "editor/services/PngExport.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tessaly {

namespace {

struct BackgroundRow {
    PngBackground background;
    std::string_view name;
    std::string_view label;
    std::optional<QRgb> fill;
};

constexpr std::array<BackgroundRow, 3> kBackgrounds = {{
    {PngBackground::transparent, "transparent", "透明", std::nullopt},
    {PngBackground::white, "white", "白色", 0xFFFFFFFFu},
    {PngBackground::black, "black", "黑色", 0xFF000000u},
}};

const BackgroundRow& rowOf(PngBackground background) {
    return *std::find_if(kBackgrounds.begin(), kBackgrounds.end(),
                         [&](const BackgroundRow& row) { return row.background == background; });
}

}  // namespace

std::string_view pngBackgroundName(PngBackground background) {
    return rowOf(background).name;
}

std::string_view pngBackgroundLabel(PngBackground background) {
    return rowOf(background).label;
}

std::optional<PngBackground> pngBackgroundFromName(std::string_view name) {
    for (const BackgroundRow& row : kBackgrounds) {
        if (row.name == name) return row.background;
    }
    return std::nullopt;
}

std::optional<QRgb> pngBackgroundFill(PngBackground background) {
    return rowOf(background).fill;
}

int pngScaledEdge(std::int64_t edge, double scale) {
    if (!std::isfinite(scale) || scale <= 0)
        throw std::invalid_argument("the scale must be a positive number");
    const double rounded = std::round(static_cast<double>(edge) * scale);
    if (rounded > static_cast<double>(kPngMaxEdge)) {
        throw PngExportException(QStringLiteral("输出尺寸 %1px 超过上限 %2 px，请降低倍率。")
                                     .arg(QString::number(rounded, 'f', 0))
                                     .arg(kPngMaxEdge));
    }
    return std::max(1, static_cast<int>(rounded));
}

}  // namespace tessaly
