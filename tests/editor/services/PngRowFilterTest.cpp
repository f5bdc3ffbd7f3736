#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "editor/services/PngRowFilter.h"

namespace tessaly {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The five PNG filters byte by byte as the format defines them, and the choice by the smallest sum
// of residuals read as signed bytes, ties to the lower type.
Bytes referenceFilter(const Bytes& row, const Bytes& above) {
    const auto at = [](const Bytes& bytes, std::size_t i) { return i >= 4 ? int{bytes[i - 4]} : 0; };
    std::array<Bytes, 5> filtered;
    for (std::size_t i = 0; i < row.size(); ++i) {
        const int x = row[i], a = at(row, i), b = above[i], c = at(above, i);
        const int p = a + b - c;
        const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        const int paeth = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        const int predictions[5] = {0, a, b, (a + b) / 2, paeth};
        for (int f = 0; f < 5; ++f) filtered[f].push_back(static_cast<std::uint8_t>(x - predictions[f]));
    }
    int best = 0;
    long bestSum = -1;
    for (int f = 0; f < 5; ++f) {
        long sum = 0;
        for (const std::uint8_t v : filtered[f]) sum += v < 128 ? v : 256 - v;
        if (bestSum < 0 || sum < bestSum) {
            best = f;
            bestSum = sum;
        }
    }
    Bytes out = {static_cast<std::uint8_t>(best)};
    out.insert(out.end(), filtered[best].begin(), filtered[best].end());
    return out;
}

Bytes filterRow(const Bytes& row, const Bytes& above) {
    Bytes out(row.size() + 1);
    filterRgbaRow(row.data(), above.data(), row.size(), out.data());
    return out;
}

// Rows of every width around the 16-byte steps, with noise, smooth gradients, flat runs and
// the extremes, so each filter wins somewhere and ties occur.
TEST(PngRowFilter, PicksAndAppliesTheFilterThePngDefinitionsGive) {
    std::mt19937 random(7);
    std::array<int, 5> wins{};
    for (std::size_t pixels = 1; pixels <= 40; ++pixels) {
        for (int kind = 0; kind < 6; ++kind) {
            const std::size_t bytes = 4 * pixels;
            Bytes row(bytes), above(bytes);
            for (std::size_t i = 0; i < bytes; ++i) {
                switch (kind) {
                    case 0:  // noise
                        row[i] = static_cast<std::uint8_t>(random());
                        above[i] = static_cast<std::uint8_t>(random());
                        break;
                    case 1:  // a horizontal gradient: Sub
                        row[i] = above[i] = static_cast<std::uint8_t>(i / 4 * 3 + i % 4);
                        above[i] ^= static_cast<std::uint8_t>(random() % 64);
                        break;
                    case 2:  // the row above again: Up
                        above[i] = static_cast<std::uint8_t>(random());
                        row[i] = static_cast<std::uint8_t>(above[i] + random() % 2);
                        break;
                    case 3:  // smooth in both directions: Average or Paeth
                        above[i] = static_cast<std::uint8_t>(i / 4 * 2 + 11 * (i % 4));
                        row[i] = static_cast<std::uint8_t>(above[i] + i / 4 + random() % 3);
                        break;
                    case 4:  // flat: every cost ties at zero or near it
                        row[i] = above[i] = 0;
                        break;
                    default:  // the extremes, where signed readings flip
                        row[i] = random() % 2 ? 0x80 : 0x7F;
                        above[i] = random() % 2 ? 0xFF : 0x00;
                        break;
                }
            }
            const Bytes expected = referenceFilter(row, above);
            ASSERT_EQ(filterRow(row, above), expected) << pixels << " pixels, kind " << kind;
            ++wins[expected[0]];
        }
    }
    for (int f = 0; f < 5; ++f) EXPECT_GT(wins[f], 0) << "filter " << f << " never chosen";
}

}  // namespace
}  // namespace tessaly
