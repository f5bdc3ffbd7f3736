#include <gtest/gtest.h>

#include <functional>
#include <new>

#include "PsdTestFile.h"
#include "primitives/PsBinaryWriter.h"
#include "primitives/PsExceptions.h"
#include "psd/PsdCodec.h"
#include "support/Fixtures.h"

namespace tessaly {
namespace {

using test::bytesOf;
using test::fileBytes;
using test::filledBytes;
using test::layerAndMaskBytes;
using test::layerInfoBytes;
using test::TestChannel;
using test::TestDocument;
using test::TestLayer;

PsBytes concat(std::initializer_list<PsBytes> parts) {
    PsBinaryWriter w;
    for (const PsBytes& p : parts) w.writeBytes(p.span());
    return w.takeBytes();
}

PsBytes text(std::string_view s) {
    return PsBytes::copyOf({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
}

PsBytes withByte(const PsBytes& bytes, std::size_t at, std::uint8_t value) {
    std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
    copy[at] = value;
    return PsBytes(std::move(copy));
}

// A 2x1 layer at (1, 0) with raw transparency and red channels.
TestLayer smallLayer() {
    TestLayer layer;
    layer.rectangle = {1, 0, 2, 2};
    layer.channels = {{-1, 0, bytesOf({255, 128})}, {0, 0, bytesOf({10, 20})}};
    layer.pascalName = "Layer";
    return layer;
}

TestDocument documentWithLayers(const std::vector<TestLayer>& layers, bool mergedAlpha = false,
                                const PsBytes& trailing = {}) {
    TestDocument d;
    d.layerAndMask = layerAndMaskBytes(layerInfoBytes(layers, d.version, mergedAlpha, trailing), d.version);
    return d;
}

// Header 26, colour mode data and image resources empty, then the two 4-byte section lengths.
constexpr std::int64_t kLayerInfoStart = 26 + 4 + 4 + 4 + 4;

struct Fault {
    const char* what;
    PsBytes file;
    std::string message;
    std::optional<std::int64_t> offset;
};

void expectFaults(const std::vector<Fault>& faults) {
    for (const Fault& fault : faults) {
        try {
            PsdCodec::decode(fault.file);
            ADD_FAILURE() << fault.what << ": decoded";
        } catch (const PsFormatException& e) {
            EXPECT_EQ(e.message(), fault.message) << fault.what;
            EXPECT_EQ(e.offset(), fault.offset) << fault.what;
        }
    }
}

TEST(PsdDecoder, RejectsMalformedHeaders) {
    const auto file = [](std::function<void(TestDocument&)> change) {
        TestDocument d;
        d.mergedData = PsBytes();  // every fault here comes before the merged image
        change(d);
        return fileBytes(d);
    };
    expectFaults({
        {"short reserved", bytesOf({'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0}),
         "Unexpected end of file: need 6 bytes, have 4", 6},
        {"signature", withByte(fileBytes({}), 3, 'X'), "Invalid file signature", 0},
        {"version", file([](auto& d) { d.version = PsdVersion{3}; }), "Unsupported PSD version 3", 6},
        {"reserved", withByte(fileBytes({}), 9, 1), "Reserved header bytes must be zero", 6},
        {"colour mode before counts", file([](auto& d) { d.colorMode = 5, d.channelCount = 0; }),
         "Unsupported color mode 5", 26},
        {"no channels",
         file([](auto& d) { d.channelCount = 0; }),
         "Channel count must be between 1 and 56",
         {}},
        {"57 channels",
         file([](auto& d) { d.channelCount = 57; }),
         "Channel count must be between 1 and 56",
         {}},
        {"zero width",
         file([](auto& d) { d.width = 0; }),
         "PSD dimensions must be between 1 and 30000 pixels",
         {}},
        {"wide PSD",
         file([](auto& d) { d.width = 40000, d.height = 2000; }),
         "PSD dimensions must be between 1 and 30000 pixels",
         {}},
        {"tall PSB",
         file([](auto& d) { d.version = PsdVersion::psb, d.height = 300001; }),
         "PSB dimensions must be between 1 and 300000 pixels",
         {}},
        {"area",
         file([](auto& d) { d.width = 30000, d.height = 30000; }),
         "Canvas area 900000000 exceeds the configured limit 100000000",
         {}},
        {"depth", file([](auto& d) { d.depth = 7; }), "Depth must be 1, 8, 16, or 32 bits", {}},
    });
}

TEST(PsdDecoder, WidePsbPassesTheHeaderChecks) {
    TestDocument d;
    d.version = PsdVersion::psb;
    d.width = 40000;
    d.height = 2000;
    d.mergedData = PsBytes();
    const PsBytes file = fileBytes(d);
    // Cut the merged image's compression code: the header was accepted when this is the fault.
    expectFaults({{"wide PSB", file.slice(0, file.size() - 2), "Missing merged image data",
                   static_cast<std::int64_t>(file.size()) - 2}});
}

TEST(PsdDecoder, RejectsMalformedSections) {
    TestDocument longColourData;
    longColourData.colorModeData = filledBytes(8, 0);
    const PsBytes colourFile = withByte(fileBytes(longColourData), 29, 100);
    TestDocument shortResource;
    shortResource.imageResources = concat({text("8BIM"), bytesOf({3, 0xED, 0, 0, 0, 0, 0})});
    TestDocument resourcePastSection;
    resourcePastSection.imageResources = concat({text("8BIM"), bytesOf({3, 0xED, 0, 0, 0, 0, 0, 9, 1, 2})});
    const PsBytes plain = fileBytes({});
    TestDocument badCompression;
    badCompression.mergedCompression = 9;
    expectFaults({
        {"colour mode data", colourFile,
         "color mode data length 100 exceeds the " + std::to_string(colourFile.size() - 30) +
             " remaining bytes",
         30},
        {"short resource", fileBytes(shortResource), "Truncated image resource block", 34},
        {"resource data", fileBytes(resourcePastSection), "Unexpected end of file: need 9 bytes, have 2", 46},
        {"no merged image", plain.slice(0, 38), "Missing merged image data", 38},
        {"one merged byte", plain.slice(0, 39), "Missing merged image data", 38},
        {"merged compression", fileBytes(badCompression), "Unsupported merged image compression 9", 40},
    });
}

TEST(PsdDecoder, RejectsMalformedLayerRecords) {
    TestLayer badSignature = smallLayer();
    badSignature.blendSignature = "8BIX";
    TestLayer shortMask = smallLayer();
    shortMask.mask = filledBytes(17, 0);
    TestLayer truncatedName = smallLayer();
    truncatedName.taggedBlocks = {{"luni", "8BIM", bytesOf({0, 0, 0, 3, 0, 'a', 0, 'b'})}};
    TestLayer shortChannel = smallLayer();
    shortChannel.channels[1].declaredLength = 1;
    TestLayer badCompression = smallLayer();
    badCompression.channels[1].compression = 7;
    TestDocument tooMany;
    tooMany.layerAndMask = layerAndMaskBytes(bytesOf({0xB1, 0xDF}), tooMany.version);  // -20001

    // count, rectangle, channel count, two channels, blend mode, opacity to filler, extra data
    const std::int64_t channelData = kLayerInfoStart + 2 + 16 + 2 + 2 * 6 + 8 + 4 + 4 + (4 + 4 + 8);
    expectFaults({
        {"layer count", fileBytes(tooMany), "Layer count 20001 exceeds the configured limit", {}},
        {"blend signature", fileBytes(documentWithLayers({badSignature})),
         "Invalid layer blend-mode signature", kLayerInfoStart + 2 + 16 + 2 + 2 * 6},
        {"mask", fileBytes(documentWithLayers({shortMask})), "Layer mask data is shorter than 18 bytes", {}},
        {"luni", fileBytes(documentWithLayers({truncatedName})), "Truncated Unicode layer name", {}},
        {"channel length",
         fileBytes(documentWithLayers({shortChannel})),
         "Layer channel length is smaller than its compression marker",
         {}},
        {"channel compression", fileBytes(documentWithLayers({badCompression})),
         "Unsupported layer channel compression 7", channelData + 4 + 2},
        {"trailing byte", fileBytes(documentWithLayers({smallLayer()}, false, bytesOf({1}))),
         "Unexpected 1 bytes at the end of layer info: 01", channelData + 8},
        {"trailing bytes",
         fileBytes(documentWithLayers({smallLayer()}, false,
                                      concat({filledBytes(3, 0), text("ABCDEFGHIJKLMNOPQ")}))),
         "Unexpected 20 bytes at the end of layer info: 00 00 00 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d",
         channelData + 8},
    });
}

TEST(PsdDecoder, DecodesEveryFieldOfASmallDocument) {
    TestLayer layer = smallLayer();
    layer.blendMode = "mul ";
    layer.opacity = 128;
    layer.clipping = 1;
    layer.flags = 2;
    layer.blendingRanges = bytesOf({1, 2, 3, 4});
    layer.taggedBlocks = {{"lsct", "8BIM", bytesOf({0, 0, 0, 1})}};
    TestDocument d;
    d.colorModeData = bytesOf({7, 7});
    d.imageResources = concat({text("8BIM"), bytesOf({0x03, 0xED, 1, 'n', 0, 0, 0, 3, 1, 2, 3, 0}),
                               text("MeSa"), bytesOf({0x04, 0x04, 0, 0, 0, 0, 0, 0})});
    d.layerAndMask = layerAndMaskBytes(layerInfoBytes({layer}, d.version, false, bytesOf({0})), d.version,
                                       bytesOf({9, 9, 9}), {{"Patt", "8BIM", bytesOf({5})}});
    d.mergedData = bytesOf({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    const PsBytes file = fileBytes(d);
    const PsdDocument doc = PsdCodec::decode(file);

    EXPECT_EQ(doc.version, PsdVersion::psd);
    EXPECT_EQ(doc.width, 2);
    EXPECT_EQ(doc.height, 2);
    EXPECT_EQ(doc.channelCount, 3);
    EXPECT_EQ(doc.depth, 8);
    EXPECT_EQ(doc.colorMode, PsdColorMode::rgb);
    EXPECT_EQ(doc.colorModeData, bytesOf({7, 7}));
    ASSERT_EQ(doc.imageResources.size(), 2u);
    EXPECT_EQ(doc.imageResources[0], (PsdImageResource{0x03ED, "n", "8BIM", bytesOf({1, 2, 3})}));
    EXPECT_EQ(doc.imageResources[1], (PsdImageResource{0x0404, "", "MeSa", PsBytes()}));
    EXPECT_EQ(doc.globalLayerMask, bytesOf({9, 9, 9}));
    EXPECT_EQ(doc.taggedBlocks, (std::vector<PsdTaggedBlock>{{"Patt", "8BIM", bytesOf({5})}}));
    EXPECT_FALSE(doc.hasMergedAlpha);
    EXPECT_EQ(doc.mergedCompression, PsdCompression::raw);
    EXPECT_EQ(doc.mergedChannels,
              (std::vector<PsBytes>{bytesOf({1, 2, 3, 4}), bytesOf({5, 6, 7, 8}), bytesOf({9, 10, 11, 12})}));

    ASSERT_EQ(doc.layers.size(), 1u);
    const PsdLayer& l = doc.layers[0];
    EXPECT_EQ(l.rectangle, (PsdRectangle{1, 0, 2, 2}));
    EXPECT_EQ(l.name, u"Layer");
    EXPECT_EQ(l.channels, (std::vector<PsdChannel>{{-1, bytesOf({255, 128}), PsdCompression::raw},
                                                   {0, bytesOf({10, 20}), PsdCompression::raw}}));
    EXPECT_EQ(l.blendMode, "mul ");
    EXPECT_EQ(l.opacity, 128);
    EXPECT_EQ(l.clipping, 1);
    EXPECT_EQ(l.flags, 2);
    EXPECT_FALSE(l.mask);
    EXPECT_EQ(l.blendingRanges, bytesOf({1, 2, 3, 4}));
    EXPECT_EQ(l.sectionType(), PsdSectionType::openFolder);

    // The input may be released after decoding: nothing points into it.
    const auto outside = [&](const PsBytes& b) {
        return b.empty() || b.end() <= file.begin() || b.begin() >= file.end();
    };
    EXPECT_TRUE(outside(doc.colorModeData) && outside(doc.imageResources[0].data) &&
                outside(doc.globalLayerMask));
    EXPECT_TRUE(outside(doc.taggedBlocks[0].data) && outside(l.taggedBlocks[0].data) &&
                outside(l.blendingRanges));
    EXPECT_TRUE(outside(l.channels[0].data) && outside(doc.mergedChannels[0]));
}

TEST(PsdDecoder, EmptyLayerSectionGivesNoLayers) {
    const PsdDocument doc = PsdCodec::decode(fileBytes({}));
    EXPECT_TRUE(doc.layers.empty());
    EXPECT_FALSE(doc.hasMergedAlpha);
    EXPECT_TRUE(doc.globalLayerMask.empty());
    EXPECT_TRUE(doc.taggedBlocks.empty());
    EXPECT_EQ(doc.mergedChannels.size(), 3u);
}

TEST(PsdDecoder, NegativeLayerCountMeansMergedAlpha) {
    const PsdDocument doc =
        PsdCodec::decode(fileBytes(documentWithLayers({smallLayer(), smallLayer(), smallLayer()}, true)));
    EXPECT_EQ(doc.layers.size(), 3u);
    EXPECT_TRUE(doc.hasMergedAlpha);
}

TEST(PsdDecoder, UnicodeNameWinsUnlessItsBlockIsTooShort) {
    TestLayer unicode = smallLayer();
    unicode.taggedBlocks = {test::unicodeNameBlock(u"Ф\U0001F47D"), {"luni", "8BIM", bytesOf({0, 0, 0})}};
    TestLayer shortBlock = smallLayer();
    shortBlock.taggedBlocks = {{"luni", "8BIM", bytesOf({0, 0, 0})}};
    const PsdDocument doc = PsdCodec::decode(fileBytes(documentWithLayers({unicode, shortBlock})));
    EXPECT_EQ(doc.layers[0].name, u"Ф\U0001F47D");
    EXPECT_EQ(doc.layers[1].name, u"Layer");
}

TEST(PsdDecoder, MaskRectanglesSizeTheMaskChannels) {
    PsBinaryWriter mask;
    for (int v : {0, 0, 1, 3}) mask.writeInt32(v);  // 1 x 3
    mask.writeZeros(2 + 2);
    for (int v : {0, 0, 2, 1}) mask.writeInt32(v);  // 2 x 1, the real user mask
    TestLayer layer = smallLayer();
    layer.mask = mask.takeBytes();
    ASSERT_EQ(layer.mask.size(), 36u);
    layer.channels.push_back({-2, 0, bytesOf({1, 2, 3})});
    layer.channels.push_back({-3, 0, bytesOf({4, 5})});
    const PsdDocument doc = PsdCodec::decode(fileBytes(documentWithLayers({layer})));
    const PsdLayer& l = doc.layers[0];
    ASSERT_TRUE(l.mask);
    EXPECT_EQ(l.mask->rectangle, (PsdRectangle{0, 0, 1, 3}));
    EXPECT_EQ(l.mask->realRectangle, (PsdRectangle{0, 0, 2, 1}));
    EXPECT_EQ(l.mask->data, layer.mask);
    EXPECT_EQ(l.channel(-2)->data, bytesOf({1, 2, 3}));
    EXPECT_EQ(l.channel(-3)->data, bytesOf({4, 5}));
}

TEST(PsdDecoder, AlternativeLayerInfoReplacesTheInPlaceLayers) {
    TestLayer first = smallLayer();
    first.pascalName = "first";
    first.channels = {{-1, 0, bytesOf({0, 1, 0, 2})}};  // 16-bit samples
    TestLayer second = first;
    second.pascalName = "second";
    TestDocument d;
    d.depth = 16;
    d.mergedData = filledBytes(24, 0);
    const PsBytes inPlace = layerInfoBytes({}, d.version);
    d.layerAndMask = layerAndMaskBytes(inPlace, d.version, {},
                                       {{"Lr16", "8BIM", layerInfoBytes({first}, d.version)},
                                        {"Lr16", "8BIM", layerInfoBytes({second, second}, d.version, true)}});
    const PsdDocument doc = PsdCodec::decode(fileBytes(d));
    ASSERT_EQ(doc.layers.size(), 2u);
    EXPECT_EQ(doc.layers[0].name, u"second");
    EXPECT_EQ(doc.layers[0].channels[0].data, bytesOf({0, 1, 0, 2}));
    EXPECT_TRUE(doc.hasMergedAlpha);
    EXPECT_EQ(doc.taggedBlocks.size(), 2u) << "the blocks stay in the document";

    // Faults inside the block count their offsets from its payload.
    TestLayer broken = first;
    broken.blendSignature = "XXXX";
    d.layerAndMask =
        layerAndMaskBytes(inPlace, d.version, {}, {{"Lr16", "8BIM", layerInfoBytes({broken}, d.version)}});
    expectFaults({{"Lr16 record", fileBytes(d), "Invalid layer blend-mode signature", 2 + 16 + 2 + 6}});
}

TEST(PsdDecoder, WithoutPlanesStillDecodesEveryPlane) {
    TestLayer badRows = smallLayer();
    // One row of two bytes, stored as a literal run of two with one byte present.
    badRows.channels[1] = {0, 1, bytesOf({0, 2, 0x01, 10})};
    const PsBytes file = fileBytes(documentWithLayers({badRows}));
    const auto faultOf =
        [&](PsdDocument (*decode)(const PsBytes&)) -> std::pair<std::string, std::optional<std::int64_t>> {
        try {
            decode(file);
        } catch (const PsFormatException& e) {
            return {e.message(), e.offset()};
        }
        return {"decoded", std::nullopt};
    };
    const auto expected = faultOf(&PsdCodec::decode);
    EXPECT_NE(expected.first, "decoded");
    EXPECT_EQ(faultOf(&PsdCodec::decodeWithoutPlanes), expected);
}

TEST(PsdDecoder, RawMergedImageMustEndTheFile) {
    TestDocument d;
    d.mergedData = filledBytes(13, 0);
    EXPECT_THROW(PsdCodec::decode(fileBytes(d)), PsFormatException);
}

// ZIP streams of a few bytes may declare planes of 1 GiB each: a small file must not make
// the decoder ask for more memory than the machine has.
TEST(PsdDecoder, PlanesBeyondPhysicalMemoryFailAsOutOfMemoryBeforeDecoding) {
    TestLayer huge;
    huge.rectangle = {0, 0, 32768, 32768};  // 1 GiB per 8-bit plane, the most a plane may have
    const PsBytes emptyStream = bytesOf({0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    huge.channels.assign(1024, TestChannel{0, 2, emptyStream});
    const PsBytes file = fileBytes(documentWithLayers({huge}));
    ASSERT_LT(file.size(), 20000u);
    // 1 TiB in all; decoding any plane would end in a format fault, not in bad_alloc.
    EXPECT_THROW(PsdCodec::decode(file), std::bad_alloc);
}

}  // namespace
}  // namespace tessaly
