#include "editor/render/TextLayout.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QTextLayout>
#include <QTextOption>

#include "editor/model/PsdTextNormalization.h"
#include "editor/render/EditTextStyle.h"

namespace tessaly {

namespace {

// Wide enough for any line; used only where lines break at "\n" alone.
constexpr qreal kUnboundedWidth = 1e6;

// Layout happens on a 72 dpi device so that a point size is a pixel size: QFont takes
// fractional sizes only in points.
const QImage& pixelSizedDevice() {
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        const int dotsPerMeter = qRound(72 / 0.0254);
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        return image;
    }();
    return device;
}

// Away from Windows the fallback families are missing, and Han characters would be left to
// whatever fontconfig picks for the primary font; name an installed CJK family instead.
const QStringList& platformFallbackFamilies() {
    static const QStringList families = [] {
        if (QFontDatabase::hasFamily(QStringLiteral("Microsoft YaHei UI")) ||
            QFontDatabase::hasFamily(QStringLiteral("Microsoft YaHei"))) {
            return QStringList();
        }
        for (const char* family :
             {"Noto Sans CJK SC", "Source Han Sans SC", "WenQuanYi Micro Hei", "Droid Sans Fallback"}) {
            if (QFontDatabase::hasFamily(QString::fromLatin1(family)))
                return QStringList{QString::fromLatin1(family)};
        }
        return QStringList();
    }();
    return families;
}

QFont fontFor(const EditTextStyle& style) {
    QFont font;
    font.setFamilies(QStringList{style.fontFamily} + style.fallbackFamilies + platformFallbackFamilies());
    font.setPointSizeF(style.fontSize);
    font.setWeight(QFont::Weight(std::clamp(style.fontWeight.value_or(400), 1, 1000)));
    font.setStyle(style.fontStyle == TextFontStyle::italic ? QFont::StyleItalic : QFont::StyleNormal);
    if (style.letterSpacing) font.setLetterSpacing(QFont::AbsoluteSpacing, *style.letterSpacing);
    // Unhinted metrics keep the layout the same at every zoom and export scale.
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
    for (int i = 0; i < layout.lineCount(); ++i) width = std::max(width, layout.lineAt(i).naturalTextWidth());
    return width;
}

// The end of the line's text without trailing spaces and the line separator.
int visibleEnd(const QString& text, const QTextLine& line) {
    int end = line.textStart() + line.textLength();
    while (end > line.textStart() && text.at(end - 1).isSpace()) --end;
    return end;
}

// Each line's visible span within its slot.
std::vector<QRectF> lineRectsOf(const QTextLayout& layout, const QString& text,
                                std::optional<qreal> slotHeight) {
    std::vector<QRectF> rects;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        const qreal left = line.cursorToX(line.textStart());
        const qreal right = line.cursorToX(visibleEnd(text, line));
        const qreal top = slotHeight ? i * *slotHeight : line.y();
        rects.emplace_back(left, top, right - left, slotHeight.value_or(line.height()));
    }
    return rects;
}

// One stroke per decoration under (or through) the visible span of each line; drawn by us
// rather than by Qt so that the decoration colour applies to line-through as well.
std::vector<QLineF> decorationsOf(const QTextLayout& layout, const std::vector<QRectF>& lineRects,
                                  const EditTextStyle& style, const QFontMetricsF& metrics) {
    std::vector<QLineF> lines;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QRectF& span = lineRects[static_cast<std::size_t>(i)];
        if (span.width() <= 0) continue;
        const qreal baseline = layout.lineAt(i).y() + layout.lineAt(i).ascent();
        if (style.underline) {
            const qreal y = baseline + metrics.underlinePos();
            lines.emplace_back(span.left(), y, span.right(), y);
        }
        if (style.lineThrough) {
            const qreal y = baseline - metrics.strikeOutPos();
            lines.emplace_back(span.left(), y, span.right(), y);
        }
    }
    return lines;
}

}  // namespace

LaidOutText::LaidOutText() = default;
LaidOutText::LaidOutText(LaidOutText&&) noexcept = default;
LaidOutText& LaidOutText::operator=(LaidOutText&&) noexcept = default;
LaidOutText::~LaidOutText() = default;

void LaidOutText::draw(QPainter& painter, QPointF topLeft) const {
    if (!m_layout) return;
    painter.save();
    painter.setPen(m_color);
    m_layout->draw(&painter, topLeft);
    if (!m_decorations.empty()) {
        QPen pen(m_decorationColor, m_decorationThickness);
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        painter.setRenderHint(QPainter::Antialiasing);
        for (const QLineF& decoration : m_decorations) painter.drawLine(decoration.translated(topLeft));
    }
    painter.restore();
}

QList<QGlyphRun> LaidOutText::glyphRuns() const {
    return m_layout ? m_layout->glyphRuns() : QList<QGlyphRun>();
}

LaidOutText layoutEditText(EditTextAlignment alignment, const EditTextStyle& style, const QString& text,
                           double maxWidth) {
    LaidOutText result;
    if (!(style.fontSize > 0) || !std::isfinite(style.fontSize)) return result;

    const bool wrap = maxWidth > 0;
    QString lines = normalizePsdText(text);
    lines.replace(QLatin1Char('\n'), QChar::LineSeparator);
    const QFont font = fontFor(style);
    auto layout = std::make_unique<QTextLayout>(lines, font, &pixelSizedDevice());
    layout->setTextOption(optionFor(alignment, wrap));
    layout->setCacheEnabled(true);

    std::optional<qreal> slotHeight;
    if (style.lineHeightMultiple) slotHeight = *style.lineHeightMultiple * style.fontSize;
    qreal width = wrap ? maxWidth : kUnboundedWidth;
    qreal height = stackLines(*layout, width, slotHeight);
    if (!wrap) {
        width = widestLine(*layout);
        // Centring and right alignment need the paragraph's final width.
        if (alignment == TextAlign::center || alignment == TextAlign::right) {
            height = stackLines(*layout, width, slotHeight);
        }
    }

    const QFontMetricsF metrics(font, &pixelSizedDevice());
    result.m_lineRects = lineRectsOf(*layout, lines, slotHeight);
    result.m_decorations = decorationsOf(*layout, result.m_lineRects, style, metrics);
    result.m_layout = std::move(layout);
    result.m_size = QSizeF(width, height);
    result.m_color = QColor::fromRgba(style.color.value_or(qRgb(0, 0, 0)));
    result.m_decorationColor = QColor::fromRgba(style.decorationColor.value_or(qRgb(0, 0, 0)));
    result.m_decorationThickness = metrics.lineWidth();
    return result;
}

}  // namespace tessaly
