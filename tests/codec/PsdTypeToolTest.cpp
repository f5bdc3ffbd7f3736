#include <gtest/gtest.h>

#include <string>

#include "primitives/PsBinaryWriter.h"
#include "primitives/PsDescriptorCodec.h"
#include "primitives/PsExceptions.h"
#include "psd/PsdPlacedLayer.h"
#include "psd/text/PsdTypeTool.h"
#include "support/Fixtures.h"

namespace tessaly {
namespace {

using namespace std::string_literals;

PsBytes ascii(std::string_view text) {
    return PsBytes::copyOf({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

PsEnumeratedValue enumerated(std::string type, std::string value) {
    // Photoshop stores four-character identifiers in the compact form.
    const bool typeCompact = type.size() == 4;
    const bool valueCompact = value.size() == 4;
    return {std::move(type), std::move(value), typeCompact, valueCompact};
}

PsdTypeTool sampleTool() {
    PsdTypeTool tool;
    tool.transform = {2, 0, 0, 2, 10.5, -20};
    tool.textDescriptor.classId = "TxLr";
    tool.textDescriptor.items = {
        {"Txt ", PsStringValue{u"Hi\r\0"s}, true},
        {"textGridding", enumerated("textGridding", "Rnd "), false},
        {"Ornt", enumerated("Ornt", "Vrtc"), true},
        {"AntA", enumerated("Annt", "antiAliasSharp"), true},
        {"TextIndex", PsIntegerValue{0}, false},
        {"EngineData",
         PsRawValue{ascii("<< /EngineDict << /Editor << /Text (Hey\\r) >> /StyleRun << "
                          "/RunArray [ << >> ] /RunLengthArray [ 4 ] >> >> >>")},
         false},
    };
    tool.warpDescriptor.classId = "warp";
    tool.warpDescriptor.items = {{"warpStyle", enumerated("warpStyle", "warpNone"), false},
                                 {"warpValue", PsDoubleValue{0}, false}};
    tool.bounds = {-1.5, -20.25, 100, 65536.5};
    tool.trailing = ascii("xyz");
    return tool;
}

TEST(PsdTypeToolCodec, EncodesAndDecodesEveryField) {
    const PsdTypeTool tool = sampleTool();
    const PsBytes payload = PsdTypeToolCodec::encode(tool);
    const PsdTypeTool decoded = PsdTypeToolCodec::decode(payload);
    EXPECT_EQ(decoded, tool);
    EXPECT_EQ(PsdTypeToolCodec::encode(decoded), payload);
    // version, transform, text versions, descriptor, warp versions, descriptor, bounds, trailing
    const std::size_t textDescriptorSize = PsDescriptorCodec::encode(tool.textDescriptor).size();
    const std::size_t warpDescriptorSize = PsDescriptorCodec::encode(tool.warpDescriptor).size();
    EXPECT_EQ(payload.size(), 2 + 48 + 6 + textDescriptorSize + 6 + warpDescriptorSize + 16 + 3);
}

// A warped text: the style, its bend and distortions in percent (kept within -100 to 100) and the
// axis it bends along; a new text keeps the warp as it was.
TEST(PsdTypeTool, ItsWarpIsReadAndKeptWithANewText) {
    PsdTypeTool tool = sampleTool();
    tool.warpDescriptor.items = {{"warpStyle", enumerated("warpStyle", "warpArcLower"), false},
                                 {"warpValue", PsDoubleValue{35}, false},
                                 {"warpPerspective", PsDoubleValue{-20}, false},
                                 {"warpPerspectiveOther", PsDoubleValue{150}, false},
                                 {"warpRotate", enumerated("Ornt", "Vrtc"), false}};
    const PsdPlacedWarp warp = decodePsdWarp(tool.warpDescriptor);
    EXPECT_EQ(warp.style, "warpArcLower");
    EXPECT_EQ(warp.value, 35);
    EXPECT_EQ(warp.horizontalDistortion, -20);
    EXPECT_EQ(warp.verticalDistortion, 100);
    EXPECT_TRUE(warp.vertical);
    EXPECT_FALSE(warp.isIdentity());
    EXPECT_EQ(tool.withText(u"Another text").warpDescriptor, tool.warpDescriptor);

    // No bend but a distortion still warps; nothing at all does not.
    PsdPlacedWarp distorted;
    distorted.style = "warpArc";
    distorted.verticalDistortion = 10;
    EXPECT_FALSE(distorted.isIdentity());
    distorted.verticalDistortion = 0;
    EXPECT_TRUE(distorted.isIdentity());
}

TEST(PsdTypeToolCodec, KeepsBoundsAsThirtyTwoBitFloats) {
    PsdTypeTool tool = sampleTool();
    tool.trailing = {};
    tool.bounds = {0.1, 1.0 / 3, -7, 1e-3};
    const PsBytes payload = PsdTypeToolCodec::encode(tool);
    EXPECT_EQ(payload.slice(payload.size() - 8, 4), test::bytesOf({0xC0, 0xE0, 0x00, 0x00}))
        << "-7 as a float";
    const PsdTypeTool decoded = PsdTypeToolCodec::decode(payload);
    EXPECT_EQ(decoded.bounds.left, static_cast<double>(0.1f));
    EXPECT_EQ(PsdTypeToolCodec::encode(decoded), payload);
}

TEST(PsdTypeTool, ReadsTextOptionsFromTheDescriptor) {
    const PsdTypeTool tool = sampleTool();
    EXPECT_EQ(tool.text(), u"Hi\r");
    EXPECT_EQ(tool.orientation(), PsdTextOrientation::vertical);
    EXPECT_EQ(tool.gridding(), PsdTextGridding::round);
    EXPECT_EQ(tool.antiAlias(), PsdTextAntiAlias::sharp);
    const PsdTextContent content = tool.content();
    EXPECT_EQ(content.text, u"Hey");
    ASSERT_EQ(content.styleRuns.size(), 1u);
    EXPECT_EQ(content.styleRuns[0].length, 3);
    EXPECT_EQ(content.orientation, PsdTextOrientation::vertical);
    EXPECT_EQ(content.antiAlias, PsdTextAntiAlias::sharp);
}

TEST(PsdTypeTool, TreatsMissingOrForeignItemsAsAbsent) {
    PsdTypeTool tool = sampleTool();
    tool.textDescriptor.items = {{"Txt ", PsStringValue{u"ab\0\0"s}, true},
                                 {"Ornt", PsStringValue{u"Vrtc"}, true},
                                 {"EngineData", PsStringValue{u"<< >>"}, false}};
    EXPECT_EQ(tool.text(), u"ab\0"s);
    EXPECT_EQ(tool.engineData(), std::nullopt);
    EXPECT_EQ(tool.orientation(), PsdTextOrientation::horizontal);
    EXPECT_EQ(tool.gridding(), PsdTextGridding::none);
    EXPECT_EQ(tool.antiAlias(), std::nullopt);
    const PsdTextContent content = tool.content();
    EXPECT_EQ(content.text, u"ab\0"s) << "the fallback keeps the descriptor text";
    EXPECT_EQ(content.antiAlias, PsdTextAntiAlias::sharp);

    tool.textDescriptor.items = {{"Txt ", PsIntegerValue{5}, true}};
    EXPECT_EQ(tool.text(), u"");
}

TEST(PsdTypeTool, DecodesDescriptorAntiAliasValues) {
    const std::pair<PsDescriptorValue, std::optional<PsdTextAntiAlias>> cases[] = {
        {enumerated("Annt", "Anno"), PsdTextAntiAlias::none},
        {enumerated("Annt", "AnSh"), PsdTextAntiAlias::sharp},
        {enumerated("Annt", "antiAliasSharp"), PsdTextAntiAlias::sharp},
        {enumerated("Annt", "AnCr"), PsdTextAntiAlias::crisp},
        {enumerated("Annt", "AnSt"), PsdTextAntiAlias::strong},
        {enumerated("Annt", "AnSm"), PsdTextAntiAlias::smooth},
        {enumerated("Annt", "antiAliasPlatformGray"), PsdTextAntiAlias::platform},
        {enumerated("Annt", "antiAliasPlatformLCD"), PsdTextAntiAlias::platformLcd},
        {enumerated("Annt", "AnXX"), std::nullopt},
        {PsStringValue{u"AnSh"}, std::nullopt},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(tryDecodeDescriptorAntiAlias(&value), expected);
    EXPECT_EQ(tryDecodeDescriptorAntiAlias(nullptr), std::nullopt);
}

std::string decodeError(const PsBytes& payload) {
    try {
        PsdTypeToolCodec::decode(payload);
    } catch (const PsFormatException& e) {
        return "reader: " + std::string(e.what());
    } catch (const PsMalformedDataError& e) {
        return e.what();
    }
    return "no error";
}

TEST(PsdTypeToolCodec, ReportsWhichPartIsMalformed) {
    const PsBytes payload = PsdTypeToolCodec::encode(sampleTool());
    const std::size_t textStart = 2 + 48 + 6;
    const std::size_t warpStart =
        textStart + PsDescriptorCodec::encode(sampleTool().textDescriptor).size() + 6;

    EXPECT_EQ(decodeError(payload.slice(0, 30)),
              "reader: PsFormatException at byte 26: Unexpected end of file: need 8 bytes, have 4");
    EXPECT_EQ(
        decodeError(payload.slice(0, textStart + 10)),
        "Invalid TySh text descriptor: PsFormatException at byte 8: Unexpected end of file: need 4 bytes, "
        "have 2");
    EXPECT_EQ(
        decodeError(payload.slice(0, warpStart + 3)),
        "Invalid TySh warp descriptor: PsFormatException at byte 0: Unexpected end of file: need 4 bytes, "
        "have 3");
    EXPECT_EQ(decodeError(payload.slice(0, payload.size() - 3 - 1)),
              "reader: PsFormatException at byte " + std::to_string(payload.size() - 3 - 4) +
                  ": Unexpected end of file: need 4 bytes, have 3");
    for (std::size_t cut : {std::size_t{0}, textStart + 10, warpStart + 3, payload.size() - 4}) {
        EXPECT_EQ(PsdTypeToolCodec::tryDecode(payload.slice(0, cut)), std::nullopt) << cut;
    }
}

PsdTaggedBlock block(std::string key, PsBytes data) {
    return {std::move(key), "8BIM", std::move(data)};
}

TEST(PsdTypeToolLayer, ReadsTheLastBlockAndReplacesTheFirst) {
    PsdTypeTool first = sampleTool();
    PsdTypeTool second = sampleTool();
    second.textDescriptor = second.textDescriptor.withValue("Txt ", PsStringValue{u"second\0"s});
    PsdLayer layer;
    layer.name = u"Title";
    layer.opacity = 128;
    layer.taggedBlocks = {block("luni", ascii("n")), block("TySh", PsdTypeToolCodec::encode(first)),
                          block("lfx2", ascii("fx")), block("TySh", PsdTypeToolCodec::encode(second))};
    EXPECT_EQ(psdTypeTool(layer)->text(), u"second");

    PsdTypeTool replacement = sampleTool();
    replacement.textDescriptor = replacement.textDescriptor.withValue("Txt ", PsStringValue{u"new\0"s});
    const PsdLayer edited = psdWithTypeTool(layer, replacement);
    ASSERT_EQ(edited.taggedBlocks.size(), 3u);
    EXPECT_EQ(edited.taggedBlocks[0], layer.taggedBlocks[0]);
    EXPECT_EQ(edited.taggedBlocks[1], block("TySh", PsdTypeToolCodec::encode(replacement)));
    EXPECT_EQ(edited.taggedBlocks[2], layer.taggedBlocks[2]);
    EXPECT_EQ(edited.name, layer.name);
    EXPECT_EQ(edited.opacity, 128);
    EXPECT_EQ(psdTypeTool(layer)->text(), u"second") << "the original layer is unchanged";
}

TEST(PsdTypeToolLayer, DropsLegacyBlocksAndAppendsWhenThereIsNoTypeTool) {
    PsdLayer legacyAndNew;
    legacyAndNew.taggedBlocks = {block("tySh", ascii("old")), block("TySh", ascii("broken"))};
    EXPECT_EQ(psdTypeTool(legacyAndNew), std::nullopt) << "a damaged block counts as none";
    const PsdLayer edited = psdWithTypeTool(legacyAndNew, sampleTool());
    ASSERT_EQ(edited.taggedBlocks.size(), 1u);
    EXPECT_EQ(psdTypeTool(edited), sampleTool());

    PsdLayer plain;
    plain.taggedBlocks = {block("luni", ascii("n")), block("lsct", ascii("s"))};
    const PsdLayer appended = psdWithTypeTool(plain, sampleTool());
    ASSERT_EQ(appended.taggedBlocks.size(), 3u);
    EXPECT_EQ(appended.taggedBlocks[2].key, "TySh");
    EXPECT_EQ(psdTypeTool(PsdLayer{}), std::nullopt);
}

}  // namespace
}  // namespace tessaly
