#pragma once

#include <memory>
#include <vector>

#include <QColor>
#include <QGlyphRun>
#include <QLineF>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include "editor/model/TextStyleOverrides.h"

class QPainter;
class QTextLayout;

namespace tessaly {

struct EditTextStyle;

// Alignment of each line inside the paragraph width.
using EditTextAlignment = TextAlign;

// One paragraph laid out once and drawn as often as needed. Movable, not copyable.
class LaidOutText {
public:
    LaidOutText();
    LaidOutText(LaidOutText&&) noexcept;
    LaidOutText& operator=(LaidOutText&&) noexcept;
    ~LaidOutText();

    // The paragraph width (maxWidth when wrapping, else the widest line) and the sum of line heights.
    QSizeF size() const { return m_size; }
    // Draws with the paragraph's top-left corner at topLeft.
    void draw(QPainter& painter, QPointF topLeft) const;

    // Each line's text span: x from its first character to the advance of its last visible one,
    // y and height of its line slot. Relative to the paragraph's top-left.
    const std::vector<QRectF>& lineRects() const { return m_lineRects; }
    // The positioned glyphs with the fonts that draw them, relative to the top-left.
    QList<QGlyphRun> glyphRuns() const;
    // The first line's baseline below the top-left; 0 when nothing was laid out.
    qreal firstBaseline() const { return m_firstBaseline; }
    // How far the font's tallest letters reach above the baseline: its designed ascender, which
    // lies below the line box's ascent.
    qreal ascender() const { return m_ascender; }

private:
    friend LaidOutText layoutEditText(TextAlign, const EditTextStyle&, const QString&, double);

    // Laid out at a whole pixel size and drawn scaled by m_scale to the style's size.
    std::unique_ptr<QTextLayout> m_layout;
    qreal m_scale = 1;
    QSizeF m_size{0, 0};
    std::vector<QRectF> m_lineRects;
    qreal m_firstBaseline = 0;
    qreal m_ascender = 0;
    QColor m_color;
    QColor m_decorationColor;
    // In layout units, like the thickness.
    std::vector<QLineF> m_decorations;
    qreal m_decorationThickness = 0;
};

// Lays text out as one left-to-right paragraph: "\n" (and "\r") break lines; a maxWidth above 0
// also wraps between words and between CJK characters, otherwise lines are unbounded.
// Justify fills every line but the last before each hard break by widening its spaces, or,
// in a line without spaces (Chinese), the gaps between its characters.
LaidOutText layoutEditText(EditTextAlignment alignment, const EditTextStyle& style, const QString& text,
                           double maxWidth);

// The characters of text, each once in order of appearance, that the style's own family (or its
// local stand-in) lacks, so that a fallback family draws them. Spaces and controls are not counted.
QString fallbackCharacters(const EditTextStyle& style, const QString& text);

}  // namespace tessaly
