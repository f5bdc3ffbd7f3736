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

    // Each line's ink span: x from its first to past its last visible character, y and height of
    // its line slot. Relative to the paragraph's top-left.
    const std::vector<QRectF>& lineRects() const { return m_lineRects; }
    // The positioned glyphs with the fonts that draw them, relative to the top-left.
    QList<QGlyphRun> glyphRuns() const;

private:
    friend LaidOutText layoutEditText(TextAlign, const EditTextStyle&, const QString&, double);

    std::unique_ptr<QTextLayout> m_layout;
    QSizeF m_size;
    std::vector<QRectF> m_lineRects;
    QColor m_color;
    QColor m_decorationColor;
    std::vector<QLineF> m_decorations;
    double m_decorationThickness = 0;
};

// Lays text out as one left-to-right paragraph: "\n" (and "\r") break lines; a maxWidth above 0
// also wraps between words and between CJK characters, otherwise lines are unbounded.
// Justify widens the spaces of every line except the last line before each hard break.
LaidOutText layoutEditText(EditTextAlignment alignment, const EditTextStyle& style, const QString& text,
                           double maxWidth);

}  // namespace tessaly
