/*
 * Paints each IconKind as stroked vector shapes onto transparent pixmaps and collects them into a
 * QIcon. makeIcon renders the same drawing at device pixel ratios 1 and 2, so Qt can pick the
 * sharper copy on dense screens. draw works in a fixed 16-unit space and relies on the painter
 * scale that makeIcon sets to reach the requested size. The pen is set once with round caps and
 * joins, and a few kinds fill with the same color or switch to a white pen.
 */
#include "pages/editor/Icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tessaly {

namespace {

// Drawn on a 16 x 16 grid; the painter is scaled to the requested size.
void draw(QPainter& p, IconKind kind, const QColor& color) {
    // The width is in grid units and scales with the painter, so at size 32 a stroke is 2.8
    // logical pixels wide.
    QPen pen(color, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    // With no brush, polygons and ellipses draw as outlines. The sliders and checkCircle kinds set
    // the brush themselves.
    p.setBrush(Qt::NoBrush);
    switch (kind) {
        case IconKind::eye:
        case IconKind::eyeOff: {
            QPainterPath lid;
            lid.moveTo(1.5, 8);
            // Two quadratic curves share the corners at x 1.5 and 14.5, one bowing up and one
            // down, to form the eye's outline.
            lid.quadTo(8, 1, 14.5, 8);
            lid.quadTo(8, 15, 1.5, 8);
            p.drawPath(lid);
            p.drawEllipse(QPointF(8, 8), 2.2, 2.2);
            // The slash runs from bottom-left to top-right across the whole eye.
            if (kind == IconKind::eyeOff) p.drawLine(QPointF(2.5, 13.5), QPointF(13.5, 2.5));
            break;
        }
        case IconKind::image:
            p.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 1.5, 1.5);
            // A zigzag inside the frame, with the circle above it drawn at (10.5, 5.5).
            p.drawPolyline(QPolygonF({{2, 12}, {6, 8}, {9, 11}, {11, 9}, {14, 12}}));
            p.drawEllipse(QPointF(10.5, 5.5), 1.2, 1.2);
            break;
        case IconKind::text:
            p.drawLine(QPointF(3, 3), QPointF(13, 3));
            p.drawLine(QPointF(8, 3), QPointF(8, 13.5));
            p.drawLine(QPointF(6, 13.5), QPointF(10, 13.5));
            break;
        case IconKind::sliders:
            for (double y : {4.0, 8.0, 12.0}) p.drawLine(QPointF(2, y), QPointF(14, y));
            p.setBrush(color);
            p.drawEllipse(QPointF(5, 4), 1.6, 1.6);
            p.drawEllipse(QPointF(11, 8), 1.6, 1.6);
            p.drawEllipse(QPointF(7, 12), 1.6, 1.6);
            break;
        case IconKind::folder:
            p.drawPolygon(QPolygonF({{1.5, 3.5}, {6, 3.5}, {7.5, 5}, {14.5, 5}, {14.5, 13}, {1.5, 13}}));
            break;
        case IconKind::question:
            p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
            // Qt arc angles are in sixteenths of a degree. Starting at 180° (the left side) and
            // sweeping -240° turns clockwise over the top and down the right side.
            p.drawArc(QRectF(5.5, 4, 5, 4.5), 180 * 16, -240 * 16);
            p.drawLine(QPointF(8, 8.5), QPointF(8, 9.5));
            // With round caps, a point draws as a dot one pen width across.
            p.drawPoint(QPointF(8, 12));
            break;
        case IconKind::pencil:
            p.drawPolygon(QPolygonF({{2.5, 13.5}, {3, 10.5}, {11, 2.5}, {13.5, 5}, {5.5, 13}}));
            break;
        case IconKind::info:
        case IconKind::warning:
            if (kind == IconKind::info) {
                p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
                p.drawLine(QPointF(8, 7), QPointF(8, 11.5));
                p.drawPoint(QPointF(8, 4.5));
            } else {
                // The triangle's apex sits at y 1.5 and its base spans the full width at y 14.
                p.drawPolygon(QPolygonF({{8, 1.5}, {15, 14}, {1, 14}}));
                p.drawLine(QPointF(8, 6), QPointF(8, 9.5));
                p.drawPoint(QPointF(8, 12));
            }
            break;
        case IconKind::layers:
            p.drawPolygon(QPolygonF({{8, 2}, {14.5, 5.5}, {8, 9}, {1.5, 5.5}}));
            p.drawPolyline(QPolygonF({{1.5, 8.5}, {8, 12}, {14.5, 8.5}}));
            p.drawPolyline(QPolygonF({{1.5, 11}, {8, 14.5}, {14.5, 11}}));
            break;
        case IconKind::close:
            p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
            p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
            break;
        case IconKind::undo:
        case IconKind::redo: {
            // A hooked arrow: back to the left for undo, mirrored for redo.
            const bool back = kind == IconKind::undo;
            // Mirrors about the grid's center: x(3) is 3 for undo and 13 for redo.
            auto x = [back](double v) { return back ? v : 16.0 - v; };
            QPainterPath arc;
            arc.moveTo(x(3), 6.5);
            arc.lineTo(x(10), 6.5);
            // The cubic turns the top line back into the lower line, forming the hook.
            arc.cubicTo(x(15), 6.5, x(15), 13.5, x(10), 13.5);
            arc.lineTo(x(6), 13.5);
            p.drawPath(arc);
            // The arrowhead sits at the end of the top line, at x(3).
            p.drawPolyline(QPolygonF({{x(6), 3.5}, {x(3), 6.5}, {x(6), 9.5}}));
            break;
        }
        case IconKind::exportFiles:
            p.drawPolyline(QPolygonF({{2, 9}, {2, 14}, {14, 14}, {14, 9}}));
            p.drawLine(QPointF(8, 2), QPointF(8, 10.5));
            p.drawPolyline(QPolygonF({{4.5, 5.5}, {8, 2}, {11.5, 5.5}}));
            break;
        case IconKind::fitScreen:
            // Four L-shaped brackets, one in each corner.
            for (const auto& corner :
                 {QPolygonF({{2, 6}, {2, 2}, {6, 2}}), QPolygonF({{10, 2}, {14, 2}, {14, 6}}),
                  QPolygonF({{14, 10}, {14, 14}, {10, 14}}), QPolygonF({{6, 14}, {2, 14}, {2, 10}})}) {
                p.drawPolyline(corner);
            }
            p.drawRect(QRectF(5, 5.5, 6, 5));
            break;
        case IconKind::grid:
            // Four 5-unit squares at 2 and 9 on each axis, leaving a 2-unit gap between them.
            for (const double x : {2.0, 9.0})
                for (const double y : {2.0, 9.0}) p.drawRoundedRect(QRectF(x, y, 5, 5), 1, 1);
            break;
        case IconKind::actualSize:
            p.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 1.5, 1.5);
            p.drawLine(QPointF(5, 5.5), QPointF(5, 10.5));
            p.drawLine(QPointF(11, 5.5), QPointF(11, 10.5));
            // Two dots between the two vertical bars.
            p.drawPoint(QPointF(8, 6.5));
            p.drawPoint(QPointF(8, 9.5));
            break;
        case IconKind::hand: {
            QPainterPath hand;
            hand.moveTo(4.5, 9);
            hand.lineTo(4.5, 4.5);
            hand.moveTo(7, 8);
            hand.lineTo(7, 2.5);
            hand.moveTo(9.5, 8);
            hand.lineTo(9.5, 3);
            hand.moveTo(12, 8.5);
            hand.lineTo(12, 5);
            // Each finger is its own subpath. The palm's outline starts again from the top of the
            // last finger.
            hand.moveTo(12, 8.5);
            hand.lineTo(12, 10);
            hand.quadTo(12, 14.5, 8, 14.5);
            hand.quadTo(5, 14.5, 2.5, 10.5);
            hand.lineTo(2, 9);
            p.drawPath(hand);
            break;
        }
        case IconKind::minimize:
            p.drawLine(QPointF(3, 8.5), QPointF(13, 8.5));
            break;
        case IconKind::maximize:
            p.drawRect(QRectF(3.5, 3.5, 9, 9));
            break;
        case IconKind::restore:
            p.drawRect(QRectF(3, 5.5, 7.5, 7.5));
            p.drawPolyline(QPolygonF({{5.5, 5.5}, {5.5, 3}, {13, 3}, {13, 10.5}, {10.5, 10.5}}));
            break;
        case IconKind::bin:
            p.drawLine(QPointF(2.5, 4), QPointF(13.5, 4));
            p.drawPolyline(QPolygonF({{6, 4}, {6, 2.5}, {10, 2.5}, {10, 4}}));
            p.drawPolygon(QPolygonF({{3.5, 4}, {4.5, 14}, {11.5, 14}, {12.5, 4}}));
            break;
        case IconKind::document:
            p.drawPolygon(QPolygonF({{3.5, 1.5}, {10, 1.5}, {12.5, 4}, {12.5, 14.5}, {3.5, 14.5}}));
            p.drawLine(QPointF(5.5, 8), QPointF(10.5, 8));
            p.drawLine(QPointF(5.5, 11), QPointF(10.5, 11));
            break;
        case IconKind::findReplace:
            p.drawEllipse(QPointF(7, 7), 4.5, 4.5);
            p.drawLine(QPointF(10.3, 10.3), QPointF(14, 14));
            p.drawPolyline(QPolygonF({{4.8, 7.8}, {4.8, 5.5}, {9, 5.5}}));
            p.drawPolyline(QPolygonF({{9.2, 6.2}, {9.2, 8.5}, {5, 8.5}}));
            break;
        case IconKind::checkCircle:
            p.setBrush(color);
            p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
            // A white pen draws the check on top of the filled disc.
            p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF({{5, 8.2}, {7.2, 10.4}, {11.2, 6}}));
            break;
        case IconKind::circle:
            p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
            break;
    }
}

}  // namespace

QIcon makeIcon(IconKind kind, const QColor& color, int size) {
    QIcon icon;
    for (int ratio : {1, 2}) {
        // The pixel size grows with the ratio while the device pixel ratio keeps the logical size
        // at `size`. For size 16, the second pass makes a 32×32 pixmap that is still 16 logical
        // pixels.
        QPixmap pixmap(size * ratio, size * ratio);
        pixmap.setDevicePixelRatio(ratio);
        // A new QPixmap's contents are undefined, so it is cleared before painting.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // The scale is in logical units, so for size 24 it is 1.5 on both passes and QPainter
        // applies the device pixel ratio on top.
        painter.scale(size / 16.0, size / 16.0);
        draw(painter, kind, color);
        // Painting is ended before the pixmap is handed to the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace tessaly
