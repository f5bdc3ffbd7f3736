#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QColor>
#include <QGlyphRun>
#include <QLineF>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include "editor/model/TextStyleOverrides.h"
#include "editor/render/EditTextStyle.h"

class QPainter;
class QTextLayout;

namespace tessaly {

// Alignment of each line inside the paragraph width.
using EditTextAlignment = TextAlign;

// How one paragraph sits in the text's width. Lengths in pixels.
struct ParagraphFormat {
    EditTextAlignment alignment = TextAlign::left;
    // Where the last line of a justified paragraph goes (left, center or right; justify spreads
    // it too, which only a line with break opportunities can show).
    EditTextAlignment lastLine = TextAlign::left;
    double firstLineIndent = 0;
    double startIndent = 0;
    double endIndent = 0;
    double spaceBefore = 0;
    double spaceAfter = 0;

    bool operator==(const ParagraphFormat&) const = default;
};

// A stretch of text in one style; "\n" in it ends a paragraph.
struct StyledSpan {
    QString text;
    EditTextStyle style;
};

// Text with several styles and paragraphs. Paragraph i takes formats[i], or the last format
// when there are fewer; no formats means left-aligned paragraphs without indents.
struct RichText {
    std::vector<StyledSpan> spans;
    std::vector<ParagraphFormat> formats;
};

// Text laid out once and drawn as often as needed. Movable, not copyable.
class LaidOutText {
public:
    LaidOutText();
    LaidOutText(LaidOutText&&) noexcept;
    LaidOutText& operator=(LaidOutText&&) noexcept;
    ~LaidOutText();

    // The text width (maxWidth when wrapping, else the widest line) and the sum of line heights.
    QSizeF size() const { return m_size; }
    // Draws with the text's top-left corner at topLeft.
    void draw(QPainter& painter, QPointF topLeft) const;

    // What draw() fills: the visible glyph outlines, outlined columns and underlines, each in one
    // colour, faux bold as a stroke of boldWidth around the outline.
    struct InkShape {
        QPainterPath path;
        QColor color;
        qreal boldWidth = 0;
        // A single glyph's middle on its baseline: half its advance from its origin.
        std::optional<QPointF> anchor;

        void fill(QPainter& painter) const;
    };
    // The ink with the text's top-left corner at topLeft; perGlyph gives each glyph of a line its
    // own shape with its anchor, so it can be placed on its own.
    std::vector<InkShape> inkShapes(QPointF topLeft, bool perGlyph = false) const;

    // Each line's text span: x from its first character to the advance of its last visible one,
    // y and height of its line slot. Relative to the text's top-left.
    const std::vector<QRectF>& lineRects() const { return m_lineRects; }
    // Each line's baseline below the top-left.
    const std::vector<qreal>& baselines() const { return m_baselines; }
    // The positioned glyphs with the fonts that draw them, relative to the top-left.
    QList<QGlyphRun> glyphRuns() const;
    // The first line's baseline below the top-left; 0 when nothing was laid out.
    qreal firstBaseline() const { return m_baselines.empty() ? 0 : m_baselines.front(); }
    // How far the first line's tallest font reaches above the baseline: its designed ascender,
    // which lies below the line box's ascent.
    qreal ascender() const { return m_ascender; }
    // The first line's leading: the distance Photoshop keeps from the line above.
    qreal firstLineLeading() const { return m_firstLineLeading; }
    // Keeps the lines whose baselines lie at or above `bottom` (relative to the top-left) and
    // hides the rest; the first line always stays. Returns how many were hidden.
    int hideLinesBelow(qreal bottom);

    struct Paragraph;
    struct InkRange;
    struct Decoration;
    // Outlines placed once, for text that Qt cannot lay out itself (vertical columns).
    struct Outline {
        QPainterPath path;
        QColor color;
        qreal boldWidth = 0;
        // The column or line it belongs to.
        std::size_t line = 0;
    };

private:
    // The ink in layout units, before the scale to the styles' sizes.
    std::vector<InkShape> layoutShapes(bool perGlyph) const;

    friend LaidOutText layoutRichText(const RichText&, double);
    friend LaidOutText layoutVerticalText(const RichText&, double);

    std::vector<std::unique_ptr<Paragraph>> m_paragraphs;
    // Laid out at whole pixel sizes and drawn scaled by m_scale to the styles' sizes.
    qreal m_scale = 1;
    QSizeF m_size{0, 0};
    std::vector<QRectF> m_lineRects;
    std::vector<qreal> m_baselines;
    qreal m_ascender = 0;
    qreal m_firstLineLeading = 0;
    std::vector<InkRange> m_ink;
    std::vector<Decoration> m_decorations;
    // Lines from this index on are not drawn.
    std::size_t m_visibleLines = 0;
    std::vector<Outline> m_outlines;
};

// Lays text out as one left-to-right paragraph: "\n" (and "\r") break lines; a maxWidth above 0
// also wraps between words and between CJK characters, otherwise lines are unbounded.
// Justify fills every line but the last before each hard break by widening its spaces, or,
// in a line without spaces (Chinese), the gaps between its characters.
LaidOutText layoutEditText(EditTextAlignment alignment, const EditTextStyle& style, const QString& text,
                           double maxWidth);

// As layoutEditText, with a style per span and a format per paragraph. Each line is as high as
// the largest leading of its characters (a style's line height multiple, else the font's natural
// height), and its baseline lies that far below the one before.
LaidOutText layoutRichText(const RichText& text, double maxWidth);

// Lays text out in vertical columns from right to left, as the vertical type tool sets it: CJK
// characters upright one below the other, other runs turned a quarter clockwise. A maxHeight above 0
// wraps columns at that height. Columns take the place of lines: lineRects() are the columns'
// spans, baselines() their centre lines as distances left of the top-right corner, and
// firstBaseline() is the first column's half width from the right edge.
LaidOutText layoutVerticalText(const RichText& text, double maxHeight);

// The characters of text, each once in order of appearance, that the style's own family (or its
// local stand-in) lacks, so that a fallback family draws them. Spaces and controls are not counted.
QString fallbackCharacters(const EditTextStyle& style, const QString& text);

}  // namespace tessaly
