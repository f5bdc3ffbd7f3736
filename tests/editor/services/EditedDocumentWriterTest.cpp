#include <gtest/gtest.h>

#include <memory>

#include "editor/EditorTestSupport.h"
#include "editor/psd/LayerTreeBuilder.h"
#include "editor/psd/PsdLoader.h"
#include "editor/render/FontResolver.h"
#include "editor/services/EditedDocumentWriter.h"
#include "editor/services/EditedTypeTool.h"
#include "editor/services/PngExport.h"
#include "editor/services/SessionExport.h"
#include "editor/session/EditorSession.h"
#include "psd/PsdCodec.h"
#include "psd/text/PsdTypeTool.h"
#include "support/Fixtures.h"

namespace tessaly {
namespace {

struct OpenedSession {
    std::unique_ptr<EditorSession> session;
    ~OpenedSession() {
        if (session) session->dispose();
    }
    EditorSession& operator*() const { return *session; }

    std::int64_t firstOfKind(LayerKind kind) const {
        for (const LayerNode& node : session->roots())
            if (node.kind == kind) return node.index;
        return -1;
    }
};

// `keepBytes` false gives a session without the file as read, as after a failed read-back.
OpenedSession open(const std::string& fixture, bool keepBytes = true) {
    const PsBytes bytes = test::readFile(test::fixture(fixture));
    PsdLoadResult loaded = decodePsd(bytes);
    return {std::make_unique<EditorSession>(loaded.document, keepBytes ? bytes : PsBytes(),
                                            QString::fromStdString(fixture), loaded.layers)};
}

LayerEditMap textEdit(const EditorSession& session, std::int64_t index, const QString& text,
                      TextStyleOverrides overrides = {}) {
    auto edit = session.createTextEdit(index, text);
    edit->overrides = overrides;
    LayerEditMap edits;
    edits.set(index, edit);
    return edits;
}

bool hasTxt2(const PsdDocument& document) {
    for (const auto& block : document.taggedBlocks)
        if (block.key == "Txt2") return true;
    return false;
}

EditedPixelRenderers solidRenderers(QRgb color) {
    const auto fill = [color](QSize size) {
        QImage picture(size, QImage::Format_ARGB32);
        picture.fill(color);
        return picture;
    };
    return {[fill](const LayerEditMap&, QSize size) { return fill(size); },
            [fill](const LayerEdit&, QSize size) { return fill(size); }};
}

TEST(EditedDocumentWriter, WritesPlainTextInBothPathsAndDropsTheSecondTextCopy) {
    TESSALY_REQUIRE_FIXTURES();
    for (const bool keepBytes : {true, false}) {
        const OpenedSession opened = open("pt-text.psd", keepBytes);
        const std::int64_t index = opened.firstOfKind(LayerKind::text);
        ASSERT_TRUE(hasTxt2((*opened).document()));
        const PsdWriteResult result = buildEditedPsd(textEdit(*opened, index, QStringLiteral("新的\n文字")),
                                                     PsdSaveMode::editableDataOnly, documentSource(*opened));
        EXPECT_TRUE(result.warnings.empty()) << keepBytes;
        const PsdDocument written = PsdCodec::decode(result.bytes);
        EXPECT_FALSE(hasTxt2(written)) << keepBytes;
        const auto tool = psdTypeTool(written.layers[static_cast<std::size_t>(index)]);
        ASSERT_TRUE(tool.has_value());
        EXPECT_EQ(tool->text(), u"新的\r文字");
        EXPECT_EQ(written.mergedChannels, (*opened).document().mergedChannels);
    }
}

TEST(EditedDocumentWriter, StyledTextGetsTheSystemFontWarning) {
    TESSALY_REQUIRE_FIXTURES();
    const OpenedSession opened = open("pt-text.psd");
    const std::int64_t index = opened.firstOfKind(LayerKind::text);
    TextStyleOverrides overrides;
    overrides.textAlign = TextAlign::right;
    const PsdWriteResult result = buildEditedPsd(textEdit(*opened, index, QStringLiteral("x")),
                                                 PsdSaveMode::editableDataOnly, documentSource(*opened));
    EXPECT_TRUE(result.warnings.empty());
    const PsdWriteResult styled = buildEditedPsd(textEdit(*opened, index, QStringLiteral("x"), overrides),
                                                 PsdSaveMode::editableDataOnly, documentSource(*opened));
    const QString name = QString::fromStdU16String((*opened).document().layers[index].name);
    EXPECT_EQ(
        styled.warnings,
        std::vector<QString>{QStringLiteral("图层「") + name +
                             QStringLiteral("」写入了系统字体族名，Photoshop 打开时可能提示字体缺失。")});
    const auto tool = psdTypeTool(PsdCodec::decode(styled.bytes).layers[static_cast<std::size_t>(index)]);
    ASSERT_TRUE(tool.has_value());
    EXPECT_EQ(tool->content().paragraphs.at(0).justification, PsdTextJustification::right);
}

struct StyleCase {
    TextStyleOverrides overrides;
    bool fauxBold;
    std::optional<double> tracking;
};

TEST(EditedDocumentWriter, StyledContentFollowsTheOverrides) {
    TextLayerEdit edit{QRectF()};
    edit.text = QStringLiteral("ab\ncd");
    PsdTextStyle base;
    base.fauxBold = true;
    base.fontName = u"ArialMT";
    base.fontSize = 20;
    base.tracking = 5;
    base.fillColor = PsdTextColor::rgb(255, 1, 2, 3);
    edit.layerStyle = base;
    const auto weight = [](int value) {
        TextStyleOverrides o;
        o.fontWeight = value;
        return o;
    };
    TextStyleOverrides spacing;
    spacing.letterSpacing = 2;
    for (const StyleCase& c : {StyleCase{weight(600), true, 5}, StyleCase{weight(500), false, 5},
                               StyleCase{spacing, false, 100.0}}) {
        edit.overrides = c.overrides;
        const PsdTextContent content = styledTextContent(PsdTextContent{}, edit);
        EXPECT_EQ(content.text, u"ab\rcd");
        ASSERT_EQ(content.styleRuns.size(), 1u);
        EXPECT_EQ(content.styleRuns[0].length, 5);
        EXPECT_EQ(content.styleRuns[0].style.fauxBold, c.fauxBold);
        EXPECT_EQ(content.styleRuns[0].style.tracking, c.tracking);
        EXPECT_EQ(content.styleRuns[0].style.fillColor, PsdTextColor::rgb(255, 1, 2, 3));
        EXPECT_EQ(content.paragraphs.at(0).length, 5);
        EXPECT_EQ(content.styleRuns[0].style.fontName,
                  resolveFont(QStringLiteral("ArialMT")).family.toStdU16String());
    }
    edit.overrides = {};
    edit.overrides.fontFamily = QStringLiteral("Noto Sans");
    EXPECT_EQ(styledTextContent(PsdTextContent{}, edit).styleRuns.at(0).style.fontName, u"Noto Sans");
}

// Text scaled 2.5 times by its transform: the user's 30 px are 12 in the layer's own units.
TEST(EditedDocumentWriter, StyledSizesAreStoredInTheTextsOwnUnits) {
    TextLayerEdit edit{QRectF()};
    edit.text = QStringLiteral("ab");
    edit.layerFrame = TextFrame{QTransform(2.5, 0, 0, 2.5, 10, 20), std::nullopt, 1.2};
    edit.overrides.fontSize = 30;
    edit.overrides.lineHeight = 45;
    edit.overrides.letterSpacing = 3;
    const PsdTextStyle style = styledTextContent(PsdTextContent{}, edit).styleRuns.at(0).style;
    EXPECT_DOUBLE_EQ(*style.fontSize, 12);
    EXPECT_DOUBLE_EQ(*style.leading, 18);
    // 3 px of 30 px is a tenth of an em whatever the scale.
    EXPECT_DOUBLE_EQ(*style.tracking, 100);
}

TEST(EditedDocumentWriter, PicturesAreLeftOutOfEditableDataWithAWarning) {
    TESSALY_REQUIRE_FIXTURES();
    const OpenedSession opened = open("pt-text.psd");
    const std::int64_t index = opened.firstOfKind(LayerKind::raster);
    LayerEditMap edits;
    QImage picture(2, 2, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    edits.set(index, (*opened).createImageEdit(index, QStringLiteral("red"), picture));
    const PsdWriteResult result =
        buildEditedPsd(edits, PsdSaveMode::editableDataOnly, documentSource(*opened));
    const QString name = QString::fromStdU16String((*opened).document().layers[index].name);
    EXPECT_TRUE(result.warnings.empty());
    EXPECT_EQ(result.unwrittenPictureLayers, std::vector<QString>{name});
    // Read as the session reads its document, pixels left stored, so the records compare alike.
    EXPECT_EQ(PsdCodec::decodeDeferringLayerPlanes(result.bytes).layers[index],
              (*opened).document().layers[index]);
}

TEST(EditedDocumentWriter, UpdatePixelsWritesTheRoundedRectangleAndAMergedImage) {
    TESSALY_REQUIRE_FIXTURES();
    const OpenedSession opened = open("pt-text.psd");
    const std::int64_t index = opened.firstOfKind(LayerKind::raster);
    auto edit = (*opened).createImageEdit(index, QStringLiteral("red"), QImage(2, 2, QImage::Format_ARGB32));
    edit->targetRect = QRectF(QPointF(10.4, 20.6), QPointF(110.5, 70.4));
    LayerEditMap edits;
    edits.set(index, edit);
    const PsdWriteResult result =
        buildEditedPsd(edits, PsdSaveMode::updatePixels, documentSource(*opened), solidRenderers(0xff204060));
    const PsdDocument written = PsdCodec::decode(result.bytes);
    const PsdLayer& layer = written.layers[static_cast<std::size_t>(index)];
    EXPECT_EQ(layer.rectangle.top, 21);
    EXPECT_EQ(layer.rectangle.left, 10);
    EXPECT_EQ(layer.rectangle.bottom, 71);
    EXPECT_EQ(layer.rectangle.right, 110);
    ASSERT_NE(layer.channel(1), nullptr);
    EXPECT_EQ(layer.channel(1)->data.size(), 100u * 50u);
    EXPECT_EQ(layer.channel(1)->data.span()[0], 0x40);
    EXPECT_EQ(written.channelCount, 4);
    EXPECT_TRUE(written.hasMergedAlpha);
    ASSERT_EQ(written.mergedChannels.size(), 4u);
    EXPECT_EQ(written.mergedChannels[2].span()[0], 0x60);
}

// A white picture and composite written in each document's own mode: white is no ink in CMYK,
// which the file stores as 255, and 255 in grey; 16-bit samples are 0xFFFF.
TEST(EditedDocumentWriter, UpdatePixelsWritesGreyCmykAndSixteenBitDocumentsInTheirOwnMode) {
    TESSALY_REQUIRE_FIXTURES();
    for (const char* fixture : {"pt-4x4_8bit_cmyk.psd", "pt-4x4_8bit_grayscale.psd", "pt-16bit5x5.psd"}) {
        SCOPED_TRACE(fixture);
        const OpenedSession opened = open(fixture);
        const PsdDocument& original = (*opened).document();
        const std::int64_t index = opened.firstOfKind(LayerKind::raster);
        ASSERT_GE(index, 0);
        LayerEditMap edits;
        edits.set(index, (*opened).createImageEdit(index, QStringLiteral("white"),
                                                   QImage(2, 2, QImage::Format_ARGB32)));
        const PsdDocument written =
            PsdCodec::decode(buildEditedPsd(edits, PsdSaveMode::updatePixels, documentSource(*opened),
                                            solidRenderers(0xffffffff))
                                 .bytes);
        EXPECT_EQ(written.colorMode, original.colorMode);
        EXPECT_EQ(written.depth, original.depth);
        const int colours = baseChannelCount(original.colorMode);
        EXPECT_EQ(written.channelCount, colours + 1);
        ASSERT_EQ(written.mergedChannels.size(), static_cast<std::size_t>(colours + 1));
        const std::size_t samples = static_cast<std::size_t>(original.width * original.height);
        for (const PsBytes& plane : written.mergedChannels) {
            ASSERT_EQ(plane.size(), samples * static_cast<std::size_t>(original.depth / 8));
            EXPECT_EQ(plane.span()[0], 0xFF);
            EXPECT_EQ(plane.span()[plane.size() - 1], 0xFF);
        }
        const PsdLayer& layer = written.layers[static_cast<std::size_t>(index)];
        for (int id = -1; id < colours; ++id) {
            const PsdChannel* channel = layer.channel(static_cast<std::int16_t>(id));
            ASSERT_NE(channel, nullptr) << id;
            EXPECT_EQ(channel->data.span()[0], 0xFF) << id;
        }
    }
}

TEST(EditedDocumentWriter, UpdatePixelsRefusesLabAndThirtyTwoBitDocumentsUpFront) {
    TESSALY_REQUIRE_FIXTURES();
    for (const auto& [fixture, reason] :
         {std::pair{"pt-4x4_8bit_lab.psd", "lab"}, std::pair{"pt-32bit5x5.psd", "32 位"}}) {
        SCOPED_TRACE(fixture);
        const OpenedSession opened = open(fixture);
        const std::int64_t index = opened.firstOfKind(LayerKind::raster);
        ASSERT_GE(index, 0);
        LayerEditMap edits;
        edits.set(index,
                  (*opened).createImageEdit(index, QStringLiteral("p"), QImage(2, 2, QImage::Format_ARGB32)));
        try {
            buildEditedPsd(edits, PsdSaveMode::updatePixels, documentSource(*opened),
                           solidRenderers(0xff000000));
            ADD_FAILURE() << "was written";
        } catch (const PsdWriteException& e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("写入 PSD 失败：")))
                << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(reason))) << e.message().toStdString();
        }
        // The recommended mode leaves the pixels alone and so stays available.
        EXPECT_NO_THROW(buildEditedPsd(edits, PsdSaveMode::editableDataOnly, documentSource(*opened)));
    }
}

TEST(EditedDocumentWriter, LegacyTextIsLeftAsItIsWithAWarning) {
    PsdDocument encodable =
        *test::documentOf({test::pixelLayer(u"bottom"),
                           test::withBlock(PsdLayer{.name = u"old"}, "tySh", test::minimalLegacyTypeTool())});
    encodable.mergedChannels.assign(3, PsBytes(std::vector<std::uint8_t>(16)));
    const auto document = std::make_shared<const PsdDocument>(std::move(encodable));
    EditorSession session(document, PsBytes(), QStringLiteral("a.psd"), buildLayerTree(document));
    LayerEditMap edits = textEdit(session, 1, QStringLiteral("new"));
    // An entry whose index names no layer of the tree changes nothing and says nothing.
    edits.set(7, std::make_shared<TextLayerEdit>(QRectF()));
    const PsdWriteResult result =
        buildEditedPsd(edits, PsdSaveMode::editableDataOnly, documentSource(session));
    EXPECT_EQ(result.warnings, std::vector<QString>{QStringLiteral(
                                   "图层「old」使用 Photoshop 5.x 旧版文字格式，本次未写回文字内容。")});
    const PsdLayer written = PsdCodec::decode(result.bytes).layers.at(1);
    ASSERT_NE(written.taggedBlock("tySh"), nullptr);
    // Encoded anew, an odd block's pad byte is counted in its length and reads back as data.
    const PsBytes legacy = test::minimalLegacyTypeTool();
    const PsBytes& data = written.taggedBlock("tySh")->data;
    ASSERT_EQ(data.size(), legacy.size() + legacy.size() % 2);
    EXPECT_EQ(data.slice(0, legacy.size()), legacy);
    EXPECT_EQ(written.taggedBlock("TySh"), nullptr);
    session.dispose();
}

TEST(EditedDocumentWriter, AFailedPatchFallsBackToReencodingWithAWarning) {
    TESSALY_REQUIRE_FIXTURES();
    // The file as read has a single record, so the text layer's record cannot be patched.
    const PsBytes bytes = test::readFile(test::fixture("pt-text.psd"));
    PsdLoadResult loaded = decodePsd(bytes);
    EditorSession session(loaded.document, test::readFile(test::fixture("pt-type-layer.psd")),
                          QStringLiteral("pt-text.psd"), loaded.layers);
    std::int64_t index = -1;
    for (const LayerNode& node : session.roots())
        if (node.kind == LayerKind::text) index = node.index;
    ASSERT_EQ(index, 1);
    const PsdWriteResult result = buildEditedPsd(textEdit(session, index, QStringLiteral("y")),
                                                 PsdSaveMode::editableDataOnly, documentSource(session));
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_TRUE(result.warnings[0].startsWith(QStringLiteral("文字字节级写回失败（PsWriteException: ")))
        << result.warnings[0].toStdString();
    EXPECT_TRUE(
        result.warnings[0].endsWith(QStringLiteral("），已改用整篇重编码，Photoshop 兼容性可能降低。")));
    const auto tool = psdTypeTool(PsdCodec::decode(result.bytes).layers.at(1));
    ASSERT_TRUE(tool.has_value());
    EXPECT_EQ(tool->text(), u"y");
    session.dispose();
}

}  // namespace
}  // namespace tessaly
