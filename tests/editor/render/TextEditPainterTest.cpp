#include <gtest/gtest.h>

#include <QPainter>
#include <QRawFont>

#include "TextTestSupport.h"
#include "editor/model/LayerEdit.h"
#include "editor/render/TextEditPainter.h"

namespace tessaly {
namespace {

struct EstimateCase {
    double height;
    QString text;
    double expected;
};

class EstimateFontSizeTest : public testing::TestWithParam<EstimateCase> {};

TEST_P(EstimateFontSizeTest, FillsTheTargetHeightAtOnePointTwoLineSpacing) {
    const QRectF target(10, 10, 100, GetParam().height);
    EXPECT_DOUBLE_EQ(estimateFontSize(target, GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, EstimateFontSizeTest,
                         testing::Values(EstimateCase{120, "a", 100}, EstimateCase{12, "", 10},
                                         EstimateCase{120, "a\nb", 50},
                                         // CR LF and a lone CR count once each.
                                         EstimateCase{108, "a\r\nb\rc", 30},
                                         // Clamped to 6 and 400.
                                         EstimateCase{5, "a", 6}, EstimateCase{1000, "a", 400},
                                         // No height: a fixed guess.
                                         EstimateCase{0, "a", 24}, EstimateCase{-40, "a", 24}));

struct AlignmentCase {
    PsdTextJustification justification;
    EditTextAlignment expected;
};

class EditTextAlignmentTest : public testing::TestWithParam<AlignmentCase> {};

TEST_P(EditTextAlignmentTest, FollowsTheLayerUnlessOverridden) {
    TextLayerEdit edit(QRectF(0, 0, 10, 10));
    edit.layerJustification = GetParam().justification;
    EXPECT_EQ(editTextAlignment(edit), GetParam().expected);
    edit.overrides.textAlign = TextAlign::right;
    EXPECT_EQ(editTextAlignment(edit), TextAlign::right);
}

INSTANTIATE_TEST_SUITE_P(
    Justifications, EditTextAlignmentTest,
    testing::Values(AlignmentCase{PsdTextJustification::left, TextAlign::left},
                    AlignmentCase{PsdTextJustification::center, TextAlign::center},
                    AlignmentCase{PsdTextJustification::right, TextAlign::right},
                    AlignmentCase{PsdTextJustification::justifyLeft, TextAlign::justify},
                    AlignmentCase{PsdTextJustification::justifyCenter, TextAlign::center},
                    AlignmentCase{PsdTextJustification::justifyRight, TextAlign::right},
                    AlignmentCase{PsdTextJustification::justifyAll, TextAlign::justify}));

TEST(LayerFontName, PrefersTheFontRecordOverTheFontName) {
    PsdTextStyle style;
    EXPECT_EQ(layerFontName(std::nullopt), std::nullopt);
    EXPECT_EQ(layerFontName(style), std::nullopt);
    style.fontName = u"Georgia";
    EXPECT_EQ(layerFontName(style), "Georgia");
    style.font = PsdTextFont{u"Arial-BoldMT"};
    EXPECT_EQ(layerFontName(style), "Arial-BoldMT");
}

QImage paintedEdit(const TextLayerEdit& edit, QSize canvas) {
    QImage picture(canvas, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    paintTextEdit(painter, edit);
    return picture;
}

TEST(PaintTextEdit, SizesTextWithoutStyleToTheTargetAndDrawsFromItsCorner) {
    TextLayerEdit edit(QRectF(40, 30, 300, 96));
    edit.text = QStringLiteral("第一行\n第二行");
    const QRect ink = test::inkBounds(paintedEdit(edit, QSize(400, 200)));
    ASSERT_FALSE(ink.isNull());
    // Two lines at 96 / 2.4 = 40 px, in the default family's natural line height.
    const LaidOutText expected = layoutEditText(TextAlign::left, test::defaultStyle(40), edit.text, 300);
    EXPECT_NEAR(placeTextEdit(edit).text.size().height(), expected.size().height(), 0.01);
    EXPECT_GE(ink.left(), 40);
    EXPECT_LT(ink.left(), 40 + 8);
    EXPECT_GE(ink.top(), 30);
    EXPECT_NEAR(ink.width(), 3 * 40, 8);
}

TEST(PaintTextEdit, UsesTheLayerStyleResolvedFontAndJustification) {
    TextLayerEdit edit(QRectF(0, 0, 400, 50));
    edit.text = QStringLiteral("Bold");
    PsdTextStyle style;
    style.font = PsdTextFont{u"Arial-BoldMT"};
    style.fontSize = 30;
    style.fillColor = PsdTextColor::rgb(255, 200, 0, 0);
    edit.layerStyle = style;
    edit.layerJustification = PsdTextJustification::right;

    const LaidOutText text = placeTextEdit(edit).text;
    ASSERT_FALSE(text.glyphRuns().isEmpty());
    // Whatever stands in for Arial here, it is bold and at the layer's size.
    EXPECT_GE(text.glyphRuns()[0].rawFont().weight(), 600);
    EXPECT_DOUBLE_EQ(text.glyphRuns()[0].rawFont().pixelSize(), 30);
    EXPECT_NEAR(text.lineRects()[0].right(), 400, 0.1);

    const QImage picture = paintedEdit(edit, QSize(420, 60));
    EXPECT_GT(test::inkBounds(picture).left(), 300);
    EXPECT_EQ(test::opaqueColors(picture), QList<QRgb>{qRgb(200, 0, 0)});
}

TEST(PaintTextEdit, TextLongerThanTheTargetFlowsBelowIt) {
    TextLayerEdit edit(QRectF(10, 10, 200, 20));
    edit.text = QStringLiteral("one\ntwo\nthree");
    edit.overrides.fontSize = 20;
    const QRect ink = test::inkBounds(paintedEdit(edit, QSize(240, 120)));
    EXPECT_GT(ink.bottom(), 10 + 2 * 20);
}

}  // namespace
}  // namespace tessaly
