#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "primitives/PsExceptions.h"
#include "psd/PsdCodec.h"
#include "psd/PsdPlaneDecoder.h"
#include "support/Fixtures.h"

namespace tessaly {
namespace {

struct Description {
    PsdVersion version;
    int depth;
    PsdColorMode colorMode;
    std::int64_t width;
    std::int64_t height;
    std::size_t records;
};

// The fixture README describes each file as "PSD v1, 8-bit RGB, 4x4, 2 records; ...".
std::map<std::string, Description> readmeDescriptions() {
    std::ifstream in(test::fixture("README.md"));
    std::stringstream text;
    text << in.rdbuf();
    const std::string readme = text.str();
    const std::regex row(
        R"(\| `(pt-[^`]+)` \|[^|]*\|[^|]*\| (PSD|PSB) v\d, (\d+)-bit (\w+), (\d+)x(\d+), (\d+) records?)");
    const std::map<std::string, PsdColorMode> modes = {
        {"bitmap", PsdColorMode::bitmap},   {"gray", PsdColorMode::grayscale},
        {"indexed", PsdColorMode::indexed}, {"RGB", PsdColorMode::rgb},
        {"CMYK", PsdColorMode::cmyk},       {"multichannel", PsdColorMode::multichannel},
        {"duotone", PsdColorMode::duotone}, {"Lab", PsdColorMode::lab}};
    std::map<std::string, Description> descriptions;
    for (auto it = std::sregex_iterator(readme.begin(), readme.end(), row); it != std::sregex_iterator();
         ++it) {
        const std::smatch& m = *it;
        descriptions[m[1]] = {m[2] == "PSB" ? PsdVersion::psb : PsdVersion::psd,
                              std::stoi(m[3]),
                              modes.at(m[4]),
                              std::stoll(m[5]),
                              std::stoll(m[6]),
                              std::stoul(m[7])};
    }
    return descriptions;
}

PsdDocument decodeFixture(const std::string& name) {
    return PsdCodec::decode(test::readFile(test::fixture(name)));
}

const PsdLayer& layerNamed(const PsdDocument& document, std::u16string_view name) {
    auto it = std::find_if(document.layers.begin(), document.layers.end(),
                           [&](const PsdLayer& layer) { return layer.name == name; });
    if (it == document.layers.end()) throw std::runtime_error("no such layer");
    return *it;
}

TEST(PsdFixtures, EveryFixtureDecodesAsItsDescriptionSays) {
    TESSALY_REQUIRE_FIXTURES();
    const auto descriptions = readmeDescriptions();
    for (const auto& path : test::fixtureFiles()) {
        SCOPED_TRACE(path.filename().string());
        ASSERT_TRUE(descriptions.contains(path.filename().string()));
        const Description& expected = descriptions.at(path.filename().string());
        const PsdDocument doc = PsdCodec::decode(test::readFile(path));
        EXPECT_EQ(doc.version, expected.version);
        EXPECT_EQ(doc.depth, expected.depth);
        EXPECT_EQ(doc.colorMode, expected.colorMode);
        EXPECT_EQ(doc.width, expected.width);
        EXPECT_EQ(doc.height, expected.height);
        EXPECT_EQ(doc.layers.size(), expected.records);

        const auto planeSize = [&](const PsdRectangle& r) {
            return r.height() * psdRowBytes(doc.depth, r.width());
        };
        ASSERT_EQ(doc.mergedChannels.size(), static_cast<std::size_t>(doc.channelCount));
        for (const PsBytes& plane : doc.mergedChannels) {
            EXPECT_EQ(static_cast<std::int64_t>(plane.size()),
                      planeSize({0, 0, static_cast<std::int32_t>(doc.height),
                                 static_cast<std::int32_t>(doc.width)}));
        }
        for (const PsdLayer& layer : doc.layers) {
            for (const PsdChannel& channel : layer.channels) {
                EXPECT_EQ(static_cast<std::int64_t>(channel.data.size()),
                          planeSize(layer.channelRectangle(channel.id)));
            }
        }
    }
}

TEST(PsdFixtures, WithoutPlanesIsTheDocumentWithItsPixelsLeftOut) {
    TESSALY_REQUIRE_FIXTURES();
    for (const auto& path : test::fixtureFiles()) {
        SCOPED_TRACE(path.filename().string());
        const PsBytes bytes = test::readFile(path);
        PsdDocument expected = PsdCodec::decode(bytes);
        expected.mergedChannels.clear();
        for (PsdLayer& layer : expected.layers) {
            for (PsdChannel& channel : layer.channels) channel.data = {};
        }
        EXPECT_EQ(PsdCodec::decodeWithoutPlanes(bytes), expected);
    }
}

// Deferred planes decode where they are used to the planes a full decode keeps, and the
// document encodes to the same bytes.
TEST(PsdFixtures, DeferredLayerPlanesDecodeToTheKeptOnes) {
    TESSALY_REQUIRE_FIXTURES();
    for (const auto& path : test::fixtureFiles()) {
        SCOPED_TRACE(path.filename().string());
        const PsBytes bytes = test::readFile(path);
        PsdDocument full;
        try {
            full = PsdCodec::decode(bytes);
        } catch (const PsFormatException&) {
            EXPECT_THROW(PsdCodec::decodeDeferringLayerPlanes(bytes), PsFormatException);
            continue;
        }
        const PsdDocument deferred = PsdCodec::decodeDeferringLayerPlanes(bytes);
        ASSERT_EQ(deferred.layers.size(), full.layers.size());
        EXPECT_EQ(deferred.mergedChannels, full.mergedChannels);
        for (std::size_t i = 0; i < full.layers.size(); ++i) {
            const PsdLayer& layer = deferred.layers[i];
            ASSERT_EQ(layer.channels.size(), full.layers[i].channels.size());
            for (std::size_t c = 0; c < layer.channels.size(); ++c) {
                const PsdChannel& channel = layer.channels[c];
                const bool kept = channel.id < -1;
                EXPECT_EQ(channel.data.empty(), !kept || full.layers[i].channels[c].data.empty());
                EXPECT_TRUE(psdChannelPlane(deferred, layer, channel) == full.layers[i].channels[c].data);
            }
        }
        if (full.depth == 8 && full.colorMode == PsdColorMode::rgb) {
            EXPECT_TRUE(PsdCodec::encode(deferred) == PsdCodec::encode(full));
        }
    }
}

TEST(PsdFixtures, LayerRecordsReadAsStored) {
    TESSALY_REQUIRE_FIXTURES();
    const PsdDocument emoji = decodeFixture("pt-layer-name-emoji.psd");
    EXPECT_EQ(emoji.layers[0].name, u"\U0001F47D");
    EXPECT_EQ(emoji.layers[0].blendMode, "lddg");
    EXPECT_EQ(emoji.layers[0].opacity, 128);

    const PsdDocument gimp = decodeFixture("pt-transparentbg-gimp.psd");
    EXPECT_TRUE(gimp.hasMergedAlpha);
    EXPECT_EQ(gimp.layers[0].name, u"Фон");

    const PsdDocument broken = decodeFixture("pt-broken-groups.psb");
    EXPECT_TRUE(broken.hasMergedAlpha);
    EXPECT_EQ(broken.layers[0].name, u"End of layer group");
    EXPECT_EQ(broken.layers[0].opacity, 0);
    EXPECT_EQ(broken.layers[0].sectionType(), PsdSectionType::boundingDivider);
    EXPECT_EQ(broken.layers[2].sectionType(), PsdSectionType::openFolder);

    const PsdDocument clipping = decodeFixture("pt-clipping-mask.psd");
    const auto any = [&](auto predicate) {
        return std::any_of(clipping.layers.begin(), clipping.layers.end(), predicate);
    };
    EXPECT_TRUE(any([](const PsdLayer& l) { return l.rectangle.top == -73; }));
    EXPECT_TRUE(any([](const PsdLayer& l) { return l.clipping == 1; }));
    EXPECT_TRUE(any([](const PsdLayer& l) { return l.sectionType() == PsdSectionType::closedFolder; }));

    const PsdDocument hidden = decodeFixture("pt-hidden-groups.psd");
    EXPECT_EQ(layerNamed(hidden, u"Group 1").flags & 2, 2);
    EXPECT_EQ(layerNamed(hidden, u"Group 2").flags & 2, 0);

    const PsdDocument pass = decodeFixture("pt-blend-pass-through.psd");
    const PsdLayer& group = layerNamed(pass, u"Group 1");
    EXPECT_EQ(group.blendMode, "norm");
    EXPECT_EQ(group.sectionType(), PsdSectionType::openFolder);
    const PsBytes& lsct = group.taggedBlock("lsct")->data;
    EXPECT_EQ(std::string(lsct.begin() + 8, lsct.begin() + 12), "pass");

    const std::pair<const char*, const char*> modes[] = {{"color-dodge", "div "}, {"dissolve", "diss"},
                                                         {"luminosity", "lum "},  {"multiply", "mul "},
                                                         {"overlay", "over"},     {"screen", "scrn"}};
    for (const auto& [file, key] : modes) {
        for (const PsdLayer& layer : decodeFixture(std::string("pt-blend-") + file + ".psd").layers) {
            EXPECT_EQ(layer.blendMode, key) << file;
        }
    }

    const PsdDocument partial = decodeFixture("pt-16bit5x5.psd");
    EXPECT_EQ(partial.layers[2].rectangle, (PsdRectangle{1, 4, 4, 5}));
    EXPECT_EQ(partial.layers[2].channels[0].data.size(), 3u * 2u);

    const PsdDocument mask = decodeFixture("pt-mask.psd");
    const PsdLayer& masked = layerNamed(mask, u"Background copy");
    ASSERT_TRUE(masked.mask);
    EXPECT_EQ(masked.channel(-2)->data.size(),
              static_cast<std::size_t>(masked.mask->rectangle.width() * masked.mask->rectangle.height()));
}

TEST(PsdFixtures, FlattenedFileHasOnlyAMergedImage) {
    TESSALY_REQUIRE_FIXTURES();
    const PsdDocument doc = decodeFixture("pt-0layers.psd");
    EXPECT_TRUE(doc.layers.empty());
    EXPECT_EQ(doc.mergedChannels.size(), 3u);
    EXPECT_EQ(doc.mergedChannels[0].size(), 1600u * 1200u);
}

TEST(PsdFixtures, PsbTwinsHoldTheSameLayerPixels) {
    TESSALY_REQUIRE_FIXTURES();
    for (const std::string name : {"pt-16bit5x5", "pt-32bit5x5"}) {
        const PsdDocument psd = decodeFixture(name + ".psd");
        const PsdDocument psb = decodeFixture(name + ".psb");
        ASSERT_EQ(psd.layers.size(), psb.layers.size()) << name;
        for (std::size_t i = 0; i < psd.layers.size(); ++i) {
            EXPECT_EQ(psd.layers[i].name, psb.layers[i].name);
            EXPECT_EQ(psd.layers[i].rectangle, psb.layers[i].rectangle);
            EXPECT_EQ(psd.layers[i].channels, psb.layers[i].channels) << name << " layer " << i;
        }
    }
}

}  // namespace
}  // namespace tessaly
