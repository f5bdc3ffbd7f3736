#include "editor/render/TextLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRawFont>
#include <QTextLayout>
#include <QTextOption>

#include "editor/model/PsdTextNormalization.h"
#include "editor/render/EditTextStyle.h"
#include "editor/render/PlatformFonts.h"

namespace tessaly {

namespace {

// Layout units: wide enough for any line; used only where lines break at "\n" alone.
constexpr qreal kUnboundedWidth = 1e6;
// Bounds the size at which Qt loads fonts; larger text is drawn scaled up.
constexpr double kMaxLayoutPixelSize = 1000;

// Qt rounds font sizes to whole pixels. The paragraph is laid out at a whole size and drawn
// scaled by `factor`, which is exact because unhinted metrics scale linearly.
struct LayoutScale {
    int pixelSize;
    qreal factor;
};

LayoutScale layoutScaleFor(double fontSize) {
    const int pixelSize = qRound(std::clamp(fontSize, 1.0, kMaxLayoutPixelSize));
    return {pixelSize, fontSize / pixelSize};
}

QFont fontFor(const EditTextStyle& style, const LayoutScale& scale) {
    QFont font;
    font.setFamilies(installedFamilies(QStringList{style.fontFamily} + style.fallbackFamilies));
    font.setPixelSize(scale.pixelSize);
    font.setWeight(QFont::Weight(std::clamp(style.fontWeight.value_or(400), 1, 1000)));
    font.setStyle(style.fontStyle == TextFontStyle::italic ? QFont::StyleItalic : QFont::StyleNormal);
    if (style.letterSpacing)
        font.setLetterSpacing(QFont::AbsoluteSpacing, *style.letterSpacing / scale.factor);
    // The glyphs are drawn verticalScale times their size; only the stretch is left to widen.
    const double stretch = style.horizontalScale / style.verticalScale;
    if (stretch != 1) font.setStretch(static_cast<int>(std::clamp(std::round(stretch * 100), 1.0, 4000.0)));
    // Unhinted metrics keep the layout the same at every size, zoom and export scale.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QTextOption optionFor(EditTextAlignment alignment, bool wrap) {
    static constexpr Qt::Alignment kAlignments[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight,
                                                    Qt::AlignJustify};
    QTextOption option(kAlignments[static_cast<int>(alignment)]);
    option.setTextDirection(Qt::LeftToRight);
    // A word longer than the width is broken inside rather than run past the edge.
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    option.setUseDesignMetrics(true);
    return option;
}

// Breaks the text into lines of lineWidth and stacks them; returns the total height.
qreal stackLines(QTextLayout& layout, qreal lineWidth, std::optional<qreal> slotHeight) {
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(lineWidth);
        if (slotHeight) {
            // The extra height of a taller slot is split evenly above and below the glyphs.
            line.setPosition(QPointF(0, y + (*slotHeight - line.ascent() - line.descent()) / 2));
            y += *slotHeight;
        } else {
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
    }
    layout.endLayout();
    return y;
}

qreal widestLine(const QTextLayout& layout) {
    qreal width = 0;
    for (int i = 0; i < layout.lineCount(); ++i)
        width = std::max(width, layout.lineAt(i).horizontalAdvance());
    return width;
}

// The end of the line's text without trailing spaces and the line separator.
int visibleEnd(const QString& text, const QTextLine& line) {
    int end = line.textStart() + line.textLength();
    while (end > line.textStart() && text.at(end - 1).isSpace()) --end;
    return end;
}

// Each line's visible span within its slot, in layout units.
std::vector<QRectF> lineRectsOf(const QTextLayout& layout, std::optional<qreal> slotHeight) {
    std::vector<QRectF> rects;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        const qreal left = line.cursorToX(line.textStart());
        const qreal right = line.cursorToX(visibleEnd(layout.text(), line));
        const qreal top = slotHeight ? i * *slotHeight : line.y();
        rects.emplace_back(left, top, right - left, slotHeight.value_or(line.height()));
    }
    return rects;
}

// One stroke per decoration under (or through) the visible span of each line. Drawn by us
// rather than by Qt, which would draw line-through in the text colour.
std::vector<QLineF> decorationsOf(const QTextLayout& layout, const std::vector<QRectF>& lineRects,
                                  const EditTextStyle& style, const QFontMetricsF& metrics) {
    std::vector<QLineF> lines;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QRectF& span = lineRects[static_cast<std::size_t>(i)];
        if (span.width() <= 0) continue;
        const qreal baseline = layout.lineAt(i).y() + layout.lineAt(i).ascent();
        if (style.underline) {
            // The stroke hangs below the font's underline position, clear of the baseline.
            const qreal y = baseline + metrics.underlinePos() + metrics.lineWidth() / 2;
            lines.emplace_back(span.left(), y, span.right(), y);
        }
        if (style.lineThrough) {
            const qreal y = baseline - metrics.strikeOutPos();
            lines.emplace_back(span.left(), y, span.right(), y);
        }
    }
    return lines;
}

// The OS/2 table's typographic ascender, in pixels at the font's size; the line box's ascent
// when the font has no such table.
qreal designedAscender(const QFont& font) {
    const QRawFont raw = QRawFont::fromFont(font);
    const QByteArray os2 = raw.fontTable("OS/2");
    // sTypoAscender: a big-endian signed 16-bit value at byte 68.
    constexpr int kTypoAscenderOffset = 68;
    if (os2.size() >= kTypoAscenderOffset + 2 && raw.unitsPerEm() > 0) {
        const auto high = static_cast<unsigned char>(os2[kTypoAscenderOffset]);
        const auto low = static_cast<unsigned char>(os2[kTypoAscenderOffset + 1]);
        const auto units = static_cast<std::int16_t>((high << 8) | low);
        if (units > 0) return units / raw.unitsPerEm() * raw.pixelSize();
    }
    return QFontMetricsF(font).ascent();
}

QRectF scaled(const QRectF& rect, qreal factor) {
    return QRectF(rect.topLeft() * factor, rect.size() * factor);
}

}  // namespace

LaidOutText::LaidOutText() = default;
LaidOutText::LaidOutText(LaidOutText&&) noexcept = default;
LaidOutText& LaidOutText::operator=(LaidOutText&&) noexcept = default;
LaidOutText::~LaidOutText() = default;

void LaidOutText::draw(QPainter& painter, QPointF topLeft) const {
    if (!m_layout) return;
    painter.save();
    painter.translate(topLeft);
    painter.scale(m_scale, m_scale);
    // Glyph outlines filled as paths: Qt's cached glyph bitmaps depend on what was drawn before at
    // other scales, so the same text would come out a shade different from one export to the next.
    QPainterPath outlines;
    outlines.setFillRule(Qt::WindingFill);  // glyph outlines are non-zero, and glyphs may overlap
    for (const QGlyphRun& run : m_layout->glyphRuns()) {
        const QRawFont font = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size(); ++i) {
            QPainterPath glyph = font.pathForGlyph(glyphs[i]);
            glyph.translate(positions[i]);
            outlines.addPath(glyph);
        }
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(outlines, m_color);
    if (!m_decorations.empty()) {
        QPen pen(m_decorationColor, m_decorationThickness);
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.drawLines(m_decorations.data(), static_cast<int>(m_decorations.size()));
    }
    painter.restore();
}

QList<QGlyphRun> LaidOutText::glyphRuns() const {
    if (!m_layout) return {};
    QList<QGlyphRun> runs = m_layout->glyphRuns();
    for (QGlyphRun& run : runs) {
        QRawFont font = run.rawFont();
        font.setPixelSize(font.pixelSize() * m_scale);
        run.setRawFont(font);
        QList<QPointF> positions = run.positions();
        for (QPointF& position : positions) position *= m_scale;
        run.setPositions(positions);
    }
    return runs;
}

LaidOutText layoutEditText(EditTextAlignment alignment, const EditTextStyle& style, const QString& text,
                           double maxWidth) {
    LaidOutText result;
    if (!(style.fontSize > 0) || !std::isfinite(style.fontSize) || !(style.verticalScale > 0)) return result;

    const LayoutScale scale = layoutScaleFor(style.fontSize * style.verticalScale);
    const bool wrap = maxWidth > 0;
    QString lines = normalizePsdText(text);
    lines.replace(QLatin1Char('\n'), QChar::LineSeparator);
    const QFont font = fontFor(style, scale);
    auto layout = std::make_unique<QTextLayout>(lines, font);
    layout->setTextOption(optionFor(alignment, wrap));
    layout->setCacheEnabled(true);

    std::optional<qreal> slotHeight;
    // Line heights follow the font size, not the glyphs' vertical scale.
    if (style.lineHeightMultiple) slotHeight = *style.lineHeightMultiple * style.fontSize / scale.factor;
    qreal width = wrap ? maxWidth / scale.factor : kUnboundedWidth;
    qreal height = stackLines(*layout, width, slotHeight);
    if (!wrap) {
        width = widestLine(*layout);
        // Centring and right alignment need the paragraph's final width.
        if (alignment == TextAlign::center || alignment == TextAlign::right) {
            height = stackLines(*layout, width, slotHeight);
        }
    }

    const QFontMetricsF metrics(font);
    const std::vector<QRectF> lineRects = lineRectsOf(*layout, slotHeight);
    for (const QRectF& rect : lineRects) result.m_lineRects.push_back(scaled(rect, scale.factor));
    result.m_decorations = decorationsOf(*layout, lineRects, style, metrics);
    result.m_decorationThickness = metrics.lineWidth();
    result.m_layout = std::move(layout);
    result.m_scale = scale.factor;
    result.m_size = QSizeF(width, height) * scale.factor;
    if (result.m_layout->lineCount() > 0) {
        const QTextLine first = result.m_layout->lineAt(0);
        result.m_firstBaseline = (first.y() + first.ascent()) * scale.factor;
    }
    result.m_ascender = designedAscender(font) * scale.factor;
    result.m_color = QColor::fromRgba(style.color.value_or(qRgb(0, 0, 0)));
    result.m_decorationColor = QColor::fromRgba(style.decorationColor.value_or(qRgb(0, 0, 0)));
    return result;
}

QString fallbackCharacters(const EditTextStyle& style, const QString& text) {
    const LayoutScale scale = layoutScaleFor(style.fontSize > 0 ? style.fontSize : 12);
    QFont font = fontFor(style, scale);
    font.setFamilies(installedFamilies({style.fontFamily}));
    const QRawFont own = QRawFont::fromFont(font);
    QString missing;
    for (const char32_t character : text.toUcs4()) {
        const QString spelled = QString::fromUcs4(&character, 1);
        if (QChar::isSpace(character) || QChar::category(character) == QChar::Other_Control ||
            QChar::category(character) == QChar::Other_Format || missing.contains(spelled))
            continue;
        if (!own.isValid() || !own.supportsCharacter(character)) missing += spelled;
    }
    return missing;
}

}  // namespace tessaly
