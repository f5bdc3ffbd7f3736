#pragma once

#include <array>

#include "editor/model/LayerEdit.h"
#include "editor/model/TextStyleOverrides.h"

namespace tessaly {

// The job file's spelling of each value; reading and writing job files both use these tables.
template <class E>
struct Named {
    const char* key;
    E value;
};

constexpr std::array kFits{
    Named<ImageFit>{"fill", ImageFit::fill},           Named<ImageFit>{"contain", ImageFit::contain},
    Named<ImageFit>{"cover", ImageFit::cover},         Named<ImageFit>{"fitWidth", ImageFit::fitWidth},
    Named<ImageFit>{"fitHeight", ImageFit::fitHeight}, Named<ImageFit>{"none", ImageFit::none}};

constexpr std::array kAlignments{Named<ImageAlignment>{"topLeft", ImageAlignment::topLeft},
                                 Named<ImageAlignment>{"topCenter", ImageAlignment::topCenter},
                                 Named<ImageAlignment>{"topRight", ImageAlignment::topRight},
                                 Named<ImageAlignment>{"centerLeft", ImageAlignment::centerLeft},
                                 Named<ImageAlignment>{"center", ImageAlignment::center},
                                 Named<ImageAlignment>{"centerRight", ImageAlignment::centerRight},
                                 Named<ImageAlignment>{"bottomLeft", ImageAlignment::bottomLeft},
                                 Named<ImageAlignment>{"bottomCenter", ImageAlignment::bottomCenter},
                                 Named<ImageAlignment>{"bottomRight", ImageAlignment::bottomRight}};

constexpr std::array kFontStyles{Named<TextFontStyle>{"normal", TextFontStyle::normal},
                                 Named<TextFontStyle>{"italic", TextFontStyle::italic}};

constexpr std::array kTextAligns{
    Named<TextAlign>{"left", TextAlign::left}, Named<TextAlign>{"center", TextAlign::center},
    Named<TextAlign>{"right", TextAlign::right}, Named<TextAlign>{"justify", TextAlign::justify}};

// The fields of an edit's "style" object.
constexpr std::array<const char*, 9> kStyleKeys{"fontFamily",    "fontSize",  "color",
                                                "fontWeight",    "fontStyle", "lineHeight",
                                                "letterSpacing", "textAlign", "fit"};

template <class E, std::size_t N>
const char* keyOf(const std::array<Named<E>, N>& table, E value) {
    for (const auto& entry : table)
        if (entry.value == value) return entry.key;
    return table.front().key;
}

}  // namespace tessaly
