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

// An edit of an Arial layer whose type tool puts its text at `transform`; a box makes it paragraph text.
std::shared_ptr<TextLayerEdit> framedEdit(const QString& text, double fontSize, QTransform transform,
                                          std::optional<QRectF> box = std::nullopt) {
    // A target narrower than any of the texts: it must not wrap them.
    auto edit =
        std::make_shared<TextLayerEdit>(QRectF(transform.dx(), transform.dy() - fontSize, 20, fontSize));
    edit->text = text;
    PsdTextStyle style;
    style.font = PsdTextFont{u"ArialMT"};
    style.fontSize = fontSize;
    style.autoLeading = true;
    edit->layerStyle = style;
    edit->layerFrame = TextFrame{transform, box, 1.2};
    return edit;
}

QRect inkOf(const std::shared_ptr<TextLayerEdit>& edit) {
    return test::inkBounds(paintedEdit(*edit, QSize(600, 400)), 128);
}

struct AnchorCase {
    PsdTextJustification justification;
    // Where the anchor lies between the line's left (0) and right (1) end.
    double anchorAt;
};

class PointTextTest : public testing::TestWithParam<AnchorCase> {};

// A replacement longer than the old text stays one line and grows from the anchor: rightwards
// when left-aligned, both ways when centred, leftwards when right-aligned.
TEST_P(PointTextTest, StaysOneLineAndGrowsFromItsAnchor) {
    const auto edit =
        framedEdit(QStringLiteral("SOMMERFEST 2025 UND MEHR"), 20, QTransform::fromTranslate(300, 100));
    edit->layerJustification = GetParam().justification;
    const QRect ink = inkOf(edit);
    ASSERT_FALSE(ink.isNull());
    const double anchorX = ink.left() + GetParam().anchorAt * (ink.right() + 1 - ink.left());
    EXPECT_NEAR(anchorX, 300, 2.5);
    // Capitals end on the baseline, which is the anchor's y; one line is less than a line high.
    EXPECT_NEAR(ink.bottom() + 1, 100, 1);
    EXPECT_LT(ink.height(), 20);
    EXPECT_GT(ink.width(), 200);
}

INSTANTIATE_TEST_SUITE_P(Justifications, PointTextTest,
                         testing::Values(AnchorCase{PsdTextJustification::left, 0},
                                         AnchorCase{PsdTextJustification::center, 0.5},
                                         AnchorCase{PsdTextJustification::right, 1},
                                         AnchorCase{PsdTextJustification::justifyAll, 0}));

TEST(PointText, LinesBreakOnlyAtLineFeedsAndFollowAutoLeading) {
    const QRect one = inkOf(framedEdit(QStringLiteral("HHHH"), 20, QTransform::fromTranslate(50, 100)));
    const QRect two = inkOf(framedEdit(QStringLiteral("HHHH\nHHHH"), 20, QTransform::fromTranslate(50, 100)));
    EXPECT_EQ(two.top(), one.top());
    // Auto leading: 1.2 x 20 px from baseline to baseline.
    EXPECT_NEAR(two.bottom() - one.bottom(), 24, 1);
}

// Photoshop keeps the size as typed and scales the text with the transform: 12 px at 2.5 shows 30 px.
TEST(PointText, ScaledTextHasItsDisplayedSize) {
    const QRect scaled = inkOf(framedEdit(QStringLiteral("Scaled"), 12, QTransform(2.5, 0, 0, 2.5, 40, 150)));
    const QRect plain = inkOf(framedEdit(QStringLiteral("Scaled"), 30, QTransform::fromTranslate(40, 150)));
    EXPECT_NEAR(scaled.left(), plain.left(), 1);
    EXPECT_NEAR(scaled.right(), plain.right(), 1);
    EXPECT_NEAR(scaled.top(), plain.top(), 1);
    EXPECT_NEAR(scaled.bottom(), plain.bottom(), 1);

    // The user's size is in document pixels whatever the transform.
    const auto overridden = framedEdit(QStringLiteral("Scaled"), 12, QTransform(2.5, 0, 0, 2.5, 40, 150));
    overridden->overrides.fontSize = 30;
    EXPECT_EQ(inkOf(overridden), plain);
}

TEST(PointText, RotatedTextIsDrawnRotated) {
    // A quarter turn clockwise: the line runs downwards from the anchor, its letters' tops to the
    // right of the baseline (and the text has no descenders).
    const QRect ink = inkOf(framedEdit(QStringLiteral("Rotated text"), 20, QTransform(0, 1, -1, 0, 200, 50)));
    EXPECT_GT(ink.height(), 3 * ink.width());
    EXPECT_NEAR(ink.top(), 50, 3);
    EXPECT_GE(ink.left(), 200 - 1);
    EXPECT_LE(ink.right(), 200 + 20);
}

TEST(ParagraphText, WrapsAtTheBoxWidthWithItsTallestLettersAtTheTop) {
    const QRectF box(0, 0, 150, 200);
    const auto edit =
        framedEdit(QStringLiteral("HHHH HHHH HHHH"), 20, QTransform::fromTranslate(30, 40), box);
    const QRect ink = inkOf(edit);
    EXPECT_LE(ink.right(), 30 + 150);
    // The ascender lies a little above the capitals.
    EXPECT_GE(ink.top(), 40);
    EXPECT_LE(ink.top(), 40 + 3);
    const QRect line = inkOf(framedEdit(QStringLiteral("HHHH"), 20, QTransform::fromTranslate(30, 40), box));
    EXPECT_NEAR(ink.bottom() - line.bottom(), 24, 1) << "two lines at auto leading";

    edit->layerJustification = PsdTextJustification::center;
    const QRect centredInk = inkOf(edit);
    EXPECT_NEAR((centredInk.left() + centredInk.right() + 1) / 2.0, 30 + 75, 2);
}

TEST(ParagraphText, SetLeadingPutsTheFirstBaselineOneLeadingBelowTheTop) {
    const auto edit =
        framedEdit(QStringLiteral("HHHH"), 20, QTransform::fromTranslate(30, 40), QRectF(0, 0, 150, 200));
    edit->layerStyle->autoLeading = false;
    edit->layerStyle->leading = 35;
    EXPECT_NEAR(inkOf(edit).bottom() + 1, 40 + 35, 1);
}

TEST(FramedText, GlyphScalesStretchTheGlyphsButNotTheLines) {
    const auto edit = framedEdit(QStringLiteral("Wide glyphs"), 30, QTransform::fromTranslate(20, 100));
    const QRect plain = inkOf(edit);
    edit->layerStyle->horizontalScale = 1.2;
    const QRect wide = inkOf(edit);
    EXPECT_NEAR(double(wide.width()) / plain.width(), 1.2, 0.03);
    EXPECT_EQ(wide.height(), plain.height());

    // Taller glyphs on the same baseline (capitals end on it), at the same width and line spacing.
    edit->text = QStringLiteral("HHHH");
    edit->layerStyle->horizontalScale = 1;
    const QRect regular = inkOf(edit);
    edit->layerStyle->verticalScale = 1.5;
    const QRect tall = inkOf(edit);
    EXPECT_NEAR(double(tall.height()) / regular.height(), 1.5, 0.06);
    EXPECT_NEAR(tall.width(), regular.width(), 2);
    EXPECT_EQ(tall.bottom(), regular.bottom());
    edit->text = QStringLiteral("HHHH\nHHHH");
    EXPECT_NEAR(inkOf(edit).bottom() - tall.bottom(), 36, 1) << "auto leading of the 30 px size";
}

TEST(EditFallbackCharacters, NamesWhatTheLayersFamilyLacksOnce) {
    const auto edit = framedEdit(QStringLiteral("Hi 你好，你 ok"), 20, QTransform());
    EXPECT_EQ(editFallbackCharacters(*edit), QStringLiteral("你好，"));
    edit->text = QStringLiteral("Plain Latin\ntext");
    EXPECT_EQ(editFallbackCharacters(*edit), QString());
    // A Chinese family draws the same text itself.
    edit->text = QStringLiteral("你好，世界");
    edit->overrides.fontFamily = QStringLiteral("Microsoft YaHei UI");
    EXPECT_EQ(editFallbackCharacters(*edit), QString());
}

}  // namespace
}  // namespace tessaly
