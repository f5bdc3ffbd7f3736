#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "primitives/PsBinaryWriter.h"
#include "primitives/PsExceptions.h"
#include "psd/PsdCodec.h"
#include "psd/PsdLinkedFiles.h"
#include "psd/PsdPlacedLayer.h"
#include "support/Fixtures.h"

namespace tessaly {
namespace {

// The fixture's one layer is a 32 x 32 smart object placed 1:1 at the origin, embedding "A.png".
constexpr const char* kFixture = "pt-smartobject-layer.psd";
constexpr const char* kFixtureId = "903957cc-082d-464a-b13e-d55023442674";

PsdDocument fixtureDocument() {
    return PsdCodec::decode(test::readFile(test::fixture(kFixture)));
}

PsdLayer withoutBlock(PsdLayer layer, std::string_view key) {
    std::erase_if(layer.taggedBlocks, [&](const PsdTaggedBlock& block) { return block.key == key; });
    return layer;
}

TEST(PsdPlacedLayer, ReadsTheFixturesPlacementFromEitherBlock) {
    TESSALY_REQUIRE_FIXTURES();
    const PsdLayer layer = fixtureDocument().layers.at(0);
    const PsdQuad square{{{0, 0}, {32, 0}, {32, 32}, {0, 32}}};
    // "PlLd" alone has no size; the warp bounds stand in for it.
    for (const PsdLayer& candidate : {layer, withoutBlock(layer, "SoLd")}) {
        const std::optional<PsdPlacedLayer> placed = decodePsdPlacedLayer(candidate);
        ASSERT_TRUE(placed.has_value());
        EXPECT_EQ(placed->uniqueId, kFixtureId);
        EXPECT_EQ(placed->corners, square);
        EXPECT_EQ(placed->placement(), square);
        EXPECT_EQ(placed->width, 32);
        EXPECT_EQ(placed->height, 32);
        EXPECT_FALSE(placed->isWarped());
        EXPECT_FALSE(placed->isPerspective());
    }
    EXPECT_FALSE(decodePsdPlacedLayer(withoutBlock(withoutBlock(layer, "SoLd"), "PlLd")).has_value());
}

TEST(PsdPlacedLayer, WritesAnUpdateAndKeepsEverythingElse) {
    TESSALY_REQUIRE_FIXTURES();
    const PsdLayer layer = fixtureDocument().layers.at(0);
    const PsdPlacedLayer placed = *decodePsdPlacedLayer(layer);
    // The placement as it is re-encodes to the very same bytes.
    const PsdPlacedUpdate same{placed.uniqueId, placed.width, placed.height, placed.corners, {}, placed.warp};
    for (const char* key : {"SoLd", "PlLd"}) {
        const PsBytes& data = layer.taggedBlock(key)->data;
        const PsBytes again = std::string(key) == "PlLd" ? encodePsdPlacedLayerData(data, same)
                                                         : encodePsdSmartObjectData(data, same);
        EXPECT_EQ(again, data) << key;
    }

    PsdPlacedUpdate update;
    update.uniqueId = "0a0b0c0d-0000-4000-8000-000000000001";
    update.width = 300;
    update.height = 200;
    update.corners = {{{1, 2}, {31, 4}, {30, 30}, {2, 28}}};
    update.perspectiveCorners = update.corners;
    update.warp = placed.warp;
    update.warp->bounds = {0, 0, 300, 200};
    PsdLayer updated = layer;
    for (PsdTaggedBlock& block : updated.taggedBlocks) {
        if (block.key == "SoLd") block.data = encodePsdSmartObjectData(block.data, update);
        if (block.key == "PlLd") block.data = encodePsdPlacedLayerData(block.data, update);
    }
    for (const PsdLayer& candidate : {updated, withoutBlock(updated, "SoLd")}) {
        const PsdPlacedLayer read = *decodePsdPlacedLayer(candidate);
        EXPECT_EQ(read.uniqueId, update.uniqueId);
        EXPECT_EQ(read.placement(), update.corners);
        EXPECT_EQ(read.width, 300);
        EXPECT_EQ(read.height, 200);
        EXPECT_TRUE(read.isPerspective());
    }
}

PsBytes bytesWith(std::string_view signature, const PsBytes& rest) {
    PsBinaryWriter writer;
    writer.writeString(signature);
    writer.writeBytes(rest.span());
    return writer.takeBytes();
}

TEST(PsdPlacedLayer, RefusesBlocksThatDoNotDecode) {
    TESSALY_REQUIRE_FIXTURES();
    const PsdLayer layer = fixtureDocument().layers.at(0);
    const PsBytes soLd = layer.taggedBlock("SoLd")->data;
    struct Case {
        const char* label;
        std::string key;
        PsBytes data;
        std::string message;
        std::optional<std::int64_t> offset;
    };
    const Case cases[] = {
        {"foreign signature", "SoLd", bytesWith("soLX", soLd.slice(4, soLd.size() - 4)),
         "Unsupported smart-object data signature", 0},
        {"cut short", "SoLd", soLd.slice(0, 10), "Unexpected end of file: need 4 bytes, have 2", 8},
        {"placed-layer signature", "PlLd", bytesWith("plcX", {}), "Unsupported placed-layer data signature",
         0},
    };
    for (const Case& c : cases) {
        PsdLayer broken = withoutBlock(withoutBlock(layer, "SoLd"), "PlLd");
        broken.taggedBlocks.push_back({c.key, "8BIM", c.data});
        try {
            decodePsdPlacedLayer(broken);
            ADD_FAILURE() << c.label << ": no error";
        } catch (const PsFormatException& e) {
            EXPECT_EQ(e.message(), c.message) << c.label;
            EXPECT_EQ(e.offset(), c.offset) << c.label;
        }
        EXPECT_FALSE(tryDecodePsdPlacedLayer(broken).has_value()) << c.label;
    }
}

TEST(PsdPlacedWarp, IsIdentityOnlyWithoutBending) {
    PsdPlacedWarp warp;
    warp.style = "warpCustom";
    warp.bounds = {0, 0, 30, 60};
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) warp.mesh.push_back({10.0 * column, 20.0 * row});
    EXPECT_TRUE(warp.isIdentity());
    warp.mesh[5].y += 0.5;
    EXPECT_FALSE(warp.isIdentity());
    const PsdPlacedWarp flatArc{.style = "warpArc", .value = 0};
    const PsdPlacedWarp bentArc{.style = "warpArc", .value = 25};
    EXPECT_TRUE(flatArc.isIdentity());
    EXPECT_FALSE(bentArc.isIdentity());
}

TEST(PsdLinkedFiles, ReadsTheFixturesEmbeddedPngAndAnAppendedEntry) {
    TESSALY_REQUIRE_FIXTURES();
    PsdDocument document = fixtureDocument();
    const std::vector<PsdLinkedFile> files = decodePsdLinkedFiles(document);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].kind, "liFD");
    EXPECT_EQ(files[0].uniqueId, kFixtureId);
    EXPECT_EQ(files[0].name, u"A.png");
    EXPECT_EQ(files[0].fileType, "png ");
    ASSERT_GE(files[0].data.size(), 8u);
    EXPECT_EQ(files[0].data.slice(0, 4), test::bytesOf({0x89, 'P', 'N', 'G'}));

    const PsBytes picture = test::bytesOf({1, 2, 3, 4, 5});
    const PsBytes entry = encodePsdEmbeddedFile("new-id", u"新.png", "png ", picture);
    EXPECT_EQ(entry.size() % 4, 0u);
    for (PsdTaggedBlock& block : document.taggedBlocks) {
        if (block.key != "lnk2") continue;
        PsBinaryWriter joined;
        joined.writeBytes(block.data.span());
        joined.writeBytes(entry.span());
        block.data = joined.takeBytes();
    }
    // Through the encoder and back, as an export writes it.
    const std::vector<PsdLinkedFile> again =
        decodePsdLinkedFiles(PsdCodec::decode(PsdCodec::encode(document)));
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[1].uniqueId, "new-id");
    EXPECT_EQ(again[1].name, u"新.png");
    EXPECT_EQ(again[1].version, 7u);
    EXPECT_EQ(again[1].data, picture);
}

TEST(PsdLinkedFiles, RefusesEntriesThatRunPastTheirBlock) {
    PsdDocument document;
    PsBinaryWriter data;
    data.writeUint64(1000);
    data.writeZeros(8);
    document.taggedBlocks.push_back({"lnk2", "8BIM", data.takeBytes()});
    try {
        decodePsdLinkedFiles(document);
        ADD_FAILURE() << "no error";
    } catch (const PsFormatException& e) {
        EXPECT_EQ(e.message().rfind("linked-file entry length 1000", 0), 0u) << e.message();
    }
}

}  // namespace
}  // namespace tessaly
