/*
 * Paints the label's text on a single line, cut with a trailing ellipsis to the contents width on
 * every paint, while text() still returns the whole string.
 */
#include "pages/editor/ElidedLabel.h"

#include <QPainter>

namespace tessaly {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    // An ignored horizontal policy lets layouts squeeze the label below its text width, which is
    // what makes the elision show.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize ElidedLabel::minimumSizeHint() const {
    return {fontMetrics().averageCharWidth() * 3, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(area, static_cast<int>(alignment() | Qt::TextSingleLine), shown);
}

}  // namespace tessaly
