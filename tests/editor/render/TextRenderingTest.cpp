#include <gtest/gtest.h>

#include <algorithm>

#include <QFontMetricsF>
#include <QPainter>
#include <QRawFont>

#include "TextTestSupport.h"
#include "editor/render/TextLayout.h"

namespace tessaly {
namespace {

using test::inkBounds;
using test::latinStyle;
using test::rendered;

class CjkFallbackTest : public testing::TestWithParam<const char*> {};

// The Windows families are missing on Linux; Chinese must still come out in real glyphs.
TEST_P(CjkFallbackTest, DrawsChineseWithAFontThatHasItsGlyphs) {
    EditTextStyle style = test::defaultStyle(24);
    style.fontFamily = QString::fromLatin1(GetParam());
    const QString chinese = QStringLiteral("中文排版测试，你好");
    const LaidOutText text = layoutEditText(TextAlign::left, style, chinese, 0);

    const QList<QGlyphRun> runs = text.glyphRuns();
    ASSERT_FALSE(runs.isEmpty());
    for (const QGlyphRun& run : runs) {
        // Glyph 0 is the missing-glyph box.
        for (quint32 glyph : run.glyphIndexes())
            EXPECT_NE(glyph, 0u) << run.rawFont().familyName().toStdString();
    }
    for (QChar character : chinese) {
        const bool supported = std::any_of(runs.begin(), runs.end(), [&](const QGlyphRun& run) {
            return run.rawFont().supportsCharacter(character);
        });
        EXPECT_TRUE(supported) << "U+" << std::hex << int(character.unicode());
    }

    const QRect ink = inkBounds(rendered(text, QSize(300, 60)));
    ASSERT_FALSE(ink.isNull());
    EXPECT_GT(ink.width(), 8 * 20);
    EXPECT_LE(ink.right(), text.size().width() + 1);
}

INSTANTIATE_TEST_SUITE_P(Families, CjkFallbackTest, testing::Values("Microsoft YaHei UI", "SimSun", "Arial"));

// Where Arial and Times New Roman are missing, each still gets its own stand-in for Latin text
// instead of both falling through to the Chinese fallback.
TEST(LaidOutTextFonts, MissingLatinFamiliesKeepDistinctStandIns) {
    const auto latinFamilyOf = [](const char* family) {
        EditTextStyle style = test::defaultStyle(24);
        style.fontFamily = QString::fromLatin1(family);
        const QList<QGlyphRun> runs = layoutEditText(TextAlign::left, style, "Hello", 0).glyphRuns();
        return runs.size() == 1 ? runs[0].rawFont().familyName() : QString();
    };
    const QString sans = latinFamilyOf("Arial");
    const QString serif = latinFamilyOf("Times New Roman");
    const QString chinese = latinFamilyOf("Microsoft YaHei UI");
    EXPECT_FALSE(sans.isEmpty());
    EXPECT_NE(sans, serif);
    EXPECT_NE(sans, chinese);
    EXPECT_NE(serif, chinese);
}

TEST(LaidOutTextDraw, PutsTheFirstLineBelowTheTopLeftCorner) {
    const EditTextStyle style = latinStyle(40);
    const QImage picture =
        rendered(layoutEditText(TextAlign::left, style, "Hxg", 0), QSize(200, 100), {30, 20});

    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(40);
    const QFontMetricsF metrics(font);
    const QRect ink = inkBounds(picture);
    EXPECT_NEAR(ink.left(), 30 + metrics.leftBearing('H'), 2);
    EXPECT_NEAR(ink.top(), 20 + metrics.ascent() - metrics.capHeight(), 2);
    // The descender of "g" reaches about the font's descent below the baseline.
    EXPECT_NEAR(ink.bottom(), 20 + metrics.ascent() + metrics.descent() * 0.8, 4);
}

TEST(LaidOutTextDraw, RightAlignmentShiftsTheInkByTheFreeWidth) {
    const EditTextStyle style = latinStyle(30);
    const double advance = test::unwrappedWidth("Tessaly", style);
    const QRect left =
        inkBounds(rendered(layoutEditText(TextAlign::left, style, "Tessaly", 300), QSize(320, 60)));
    const QRect right =
        inkBounds(rendered(layoutEditText(TextAlign::right, style, "Tessaly", 300), QSize(320, 60)));
    EXPECT_NEAR(right.left() - left.left(), 300 - advance, 1);
    EXPECT_NEAR(right.right() - left.right(), 300 - advance, 1);
    EXPECT_EQ(right.top(), left.top());
}

// The renderer paints in document pixels and scales for zoom and export; the ink must scale with it.
TEST(LaidOutTextDraw, DrawingScaledMatchesLayingOutAtTheScaledSize) {
    const QString text = QStringLiteral("Quick 排版 jumps");
    QImage scaled(QSize(400, 100), QImage::Format_ARGB32_Premultiplied);
    scaled.fill(Qt::transparent);
    {
        QPainter painter(&scaled);
        painter.scale(2, 2);
        layoutEditText(TextAlign::left, test::defaultStyle(15.5), text, 0).draw(painter, {5, 5});
    }
    const QImage direct =
        rendered(layoutEditText(TextAlign::left, test::defaultStyle(31), text, 0), QSize(400, 100), {10, 10});
    const QRect a = inkBounds(scaled);
    const QRect b = inkBounds(direct);
    ASSERT_FALSE(a.isNull());
    EXPECT_NEAR(a.left(), b.left(), 1);
    EXPECT_NEAR(a.top(), b.top(), 1);
    EXPECT_NEAR(a.right(), b.right(), 1);
    EXPECT_NEAR(a.bottom(), b.bottom(), 1);
}

TEST(LaidOutTextDraw, LineHeightCentresTheGlyphsInTheirSlot) {
    EditTextStyle style = latinStyle(20);
    style.lineHeightMultiple = 3;
    const QRect ink =
        inkBounds(rendered(layoutEditText(TextAlign::left, style, "HH\nHH", 0), QSize(60, 130)));
    // Two slots of 60: capitals centred near 30 and 90, give or take the descent's share.
    EXPECT_NEAR((ink.top() + ink.bottom()) / 2.0, 60, 2);
    EXPECT_GT(ink.top(), 18);
    EXPECT_LT(ink.bottom(), 102);
}

// Pixels of the row that are mostly opaque and mostly blue, anti-aliased edges included.
int countBluePixels(const QImage& picture, int y) {
    int count = 0;
    for (int x = 0; x < picture.width(); ++x) {
        const QRgb pixel = picture.pixel(x, y);
        count += qAlpha(pixel) >= 128 && qBlue(pixel) > 2 * (qRed(pixel) + qGreen(pixel));
    }
    return count;
}

TEST(LaidOutTextDraw, DecorationsSpanTheLineInTheDecorationColour) {
    EditTextStyle style = latinStyle(40);
    style.color = qRgb(0, 0, 0);
    style.decorationColor = qRgb(0, 0, 255);
    style.underline = true;
    style.lineThrough = true;
    const LaidOutText text = layoutEditText(TextAlign::left, style, "mmmm", 0);
    const QImage picture = rendered(text, QSize(200, 60));
    const int advance = static_cast<int>(text.lineRects()[0].width());

    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(40);
    const QFontMetricsF metrics(font);
    std::vector<int> blueRows;
    for (int y = 0; y < picture.height(); ++y) {
        if (countBluePixels(picture, y) >= advance - 2) blueRows.push_back(y);
    }
    ASSERT_FALSE(blueRows.empty());
    // One stroke below the baseline, one through the lower-case letters.
    EXPECT_GT(blueRows.back(), metrics.ascent());
    EXPECT_LT(blueRows.front(), metrics.ascent());
    EXPECT_GT(blueRows.front(), metrics.ascent() - metrics.xHeight());
}

TEST(LaidOutTextDraw, InkTakesTheTextColour) {
    EditTextStyle style = latinStyle(60);
    style.color = qRgb(0, 128, 255);
    const QImage picture = rendered(layoutEditText(TextAlign::left, style, "Ink", 0), QSize(120, 80));
    EXPECT_EQ(test::opaqueColors(picture), QList<QRgb>{qRgb(0, 128, 255)});
}

}  // namespace
}  // namespace tessaly
