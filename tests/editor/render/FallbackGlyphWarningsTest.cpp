#include <gtest/gtest.h>

#include "editor/model/LayerEditMap.h"
#include "editor/render/FallbackGlyphWarnings.h"
#include "psd/PsdDocument.h"

namespace tessaly {
namespace {

std::shared_ptr<TextLayerEdit> arialEdit(const QString& text) {
    auto edit = std::make_shared<TextLayerEdit>(QRectF(0, 0, 100, 20));
    edit->text = text;
    PsdTextStyle style;
    style.font = PsdTextFont{u"ArialMT"};
    style.fontSize = 20;
    edit->layerStyle = style;
    return edit;
}

TEST(FallbackGlyphWarnings, NamesEachLayerWhoseFamilyLacksCharactersOfItsNewText) {
    PsdDocument document;
    document.layers.resize(3);
    document.layers[0].name = u"标题";
    document.layers[1].name = u"Body";
    document.layers[2].name = u"Photo";
    LayerEditMap edits;
    edits.set(1, arialEdit(QStringLiteral("Plain text")));
    edits.set(0, arialEdit(QStringLiteral("Sale 特价")));
    edits.set(2, std::make_shared<ImageLayerEdit>(QRectF(0, 0, 10, 10)));
    // An index the document does not have is passed over.
    edits.set(9, arialEdit(QStringLiteral("特价")));
    EXPECT_EQ(fallbackGlyphWarnings(document, edits),
              std::vector<QString>{QStringLiteral("图层「标题」的字体缺少字符「特价」，已用其他字体绘制。")});
}

}  // namespace
}  // namespace tessaly
