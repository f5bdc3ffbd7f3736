#include <gtest/gtest.h>

#include <cmath>

#include <QPainter>

#include "editor/render/PlacedImage.h"
#include "editor/render/RenderCanvas.h"

namespace tessaly {
namespace {

PsdPlacedLayer placedAt(PsdQuad corners, double width = 20, double height = 10) {
    PsdPlacedLayer placed;
    placed.corners = corners;
    placed.width = width;
    placed.height = height;
    return placed;
}

void expectNear(QPointF actual, QPointF expected, double tolerance, const char* what) {
    EXPECT_NEAR(actual.x(), expected.x(), tolerance) << what;
    EXPECT_NEAR(actual.y(), expected.y(), tolerance) << what;
}

// The 4 x 4 mesh of a 30 x 30 warp whose two inner columns are pulled down by `sag`.
PsdPlacedWarp saggingWarp(double sag) {
    PsdPlacedWarp warp;
    warp.style = "warpCustom";
    warp.bounds = {0, 0, 30, 30};
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            const bool inner = column == 1 || column == 2;
            warp.mesh.push_back({10.0 * column, 10.0 * row + (inner ? sag : 0)});
        }
    }
    return warp;
}

TEST(SmartObjectMapping, TakesTheContentsCornersToThePlacement) {
    // Rotated a quarter turn clockwise about (20, 20) and doubled: the contents' top edge runs down.
    const PsdQuad turned{{{30, 0}, {30, 40}, {10, 40}, {10, 0}}};
    const auto mapping = SmartObjectMapping::of(placedAt(turned));
    ASSERT_TRUE(mapping.has_value());
    expectNear(mapping->map({0, 0}), {30, 0}, 1e-9, "top left");
    expectNear(mapping->map({20, 10}), {10, 40}, 1e-9, "bottom right");
    expectNear(mapping->map({10, 5}), {20, 20}, 1e-9, "centre");
    EXPECT_EQ(mapping->mappedBounds({0, 0, 20, 10}), QRectF(10, 0, 20, 40));

    // In perspective the contents' centre lands where the diagonals cross: y = 0.6 x from (0, 0)
    // to (100, 60) meets y = 100 - 0.8 x from (100, 20) to (0, 100) at x = 100 / 1.4 = 500 / 7.
    PsdPlacedLayer perspective = placedAt({{{0, 0}, {100, 20}, {100, 60}, {0, 100}}});
    perspective.perspectiveCorners = perspective.corners;
    perspective.corners = {{{0, 0}, {100, 20}, {100, 120}, {0, 100}}};
    const auto projected = SmartObjectMapping::of(perspective);
    ASSERT_TRUE(projected.has_value());
    expectNear(projected->map({10, 5}), {500.0 / 7, 300.0 / 7}, 1e-9, "diagonals");
    expectNear(projected->map({20, 0}), {100, 20}, 1e-9, "top right");

    EXPECT_FALSE(SmartObjectMapping::of(placedAt(turned, 0, 10)).has_value());
}

TEST(SmartObjectMapping, BendsThroughTheWarpFirst) {
    PsdPlacedLayer placed = placedAt({{{100, 100}, {130, 100}, {130, 130}, {100, 130}}}, 30, 30);
    placed.warp = saggingWarp(8);
    const auto mapping = SmartObjectMapping::of(placed);
    ASSERT_TRUE(mapping.has_value() && mapping->isWarped());
    // Corners stay; the top edge's middle moves by the weight of the inner control points at
    // t = 1/2, 3/8 + 3/8, times 8.
    expectNear(mapping->map({0, 0}), {100, 100}, 1e-9, "corner");
    expectNear(mapping->map({15, 0}), {115, 106}, 1e-9, "top middle");
    expectNear(mapping->map({15, 30}), {115, 136}, 1e-9, "bottom middle");
    // The patch keeps the convex hull: nothing of it lies below 130 + 8.
    EXPECT_LE(mapping->mappedBounds({0, 0, 30, 30}).bottom(), 138);
}

// Four quadrants: red top left, green top right, blue bottom left, white bottom right.
QImage quadrants(int width, int height) {
    QImage picture(width, height, QImage::Format_ARGB32);
    QPainter p(&picture);
    p.fillRect(0, 0, width / 2, height / 2, Qt::red);
    p.fillRect(width / 2, 0, width - width / 2, height / 2, Qt::green);
    p.fillRect(0, height / 2, width / 2, height - height / 2, Qt::blue);
    p.fillRect(width / 2, height / 2, width - width / 2, height - height / 2, Qt::white);
    return picture;
}

QImage painted(const ImageLayerEdit& edit, QSize size) {
    RenderCanvas canvas(size);
    EXPECT_TRUE(paintPlacedImage(canvas, edit));
    return canvas.finish();
}

TEST(PlacedImage, LandsInTheTurnedFrameTheRightWayRound) {
    ImageLayerEdit edit(QRectF(10, 0, 20, 40));
    edit.image = quadrants(40, 20);
    edit.smartObject = placedAt({{{30, 0}, {30, 40}, {10, 40}, {10, 0}}});
    const QImage out = painted(edit, QSize(40, 48));
    // The picture's top left follows the frame's to (30, 0), so red sits at the top right.
    EXPECT_EQ(out.pixel(25, 5), qRgb(255, 0, 0));
    EXPECT_EQ(out.pixel(25, 35), qRgb(0, 255, 0));
    EXPECT_EQ(out.pixel(15, 5), qRgb(0, 0, 255));
    EXPECT_EQ(out.pixel(15, 35), qRgb(255, 255, 255));
    EXPECT_EQ(qAlpha(out.pixel(5, 20)), 0);
    EXPECT_EQ(qAlpha(out.pixel(35, 20)), 0);
    EXPECT_EQ(placedImageBounds(edit), QRectF(10, 0, 20, 40));

    // Contained in the 2:1 contents, a square picture fills the middle half only: contents x 5 to
    // 15, which the frame puts at y 10 to 30.
    edit.image = quadrants(20, 20);
    edit.fit = ImageFit::contain;
    const QImage contained = painted(edit, QSize(40, 48));
    EXPECT_EQ(qAlpha(contained.pixel(20, 5)), 0);
    EXPECT_EQ(contained.pixel(25, 12), qRgb(255, 0, 0));
    EXPECT_EQ(qAlpha(contained.pixel(20, 35)), 0);
    EXPECT_EQ(placedImageBounds(edit), QRectF(10, 10, 20, 20));
}

TEST(PlacedImage, WarpedPicturesHaveNoGapsAndKeepTheirOpacity) {
    ImageLayerEdit edit(QRectF(0, 0, 60, 80));
    QImage grey(30, 30, QImage::Format_ARGB32);
    grey.fill(qRgb(128, 128, 128));
    edit.image = grey;
    edit.opacity = 0.5;
    PsdPlacedLayer placed = placedAt({{{0, 0}, {60, 0}, {60, 60}, {0, 60}}}, 30, 30);
    placed.warp = saggingWarp(8);
    edit.smartObject = placed;
    const QImage out = painted(edit, QSize(60, 80));
    // Well inside the bent picture every pixel is covered once: the same half-transparent grey
    // (premultiplied, 128 x 0.5).
    const auto raw = [&](int x, int y) { return reinterpret_cast<const QRgb*>(out.constScanLine(y))[x]; };
    EXPECT_NEAR(qAlpha(raw(30, 35)), 128, 1);
    EXPECT_NEAR(qRed(raw(30, 35)), 64, 1);
    for (int y = 20; y < 50; ++y) {
        for (int x = 4; x < 56; ++x) {
            ASSERT_EQ(raw(x, y), raw(30, 35)) << x << ", " << y;
        }
    }
}

TEST(PlacedImage, WarpCellsStayOnThePatch) {
    // Each cell is drawn through the perspective its corners give; its centre must land where the
    // patch puts it. For a 1000-pixel object with a 150-pixel sag the largest miss is measured here.
    PsdPlacedLayer placed = placedAt({{{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}}, 30, 30);
    placed.warp = saggingWarp(4.5);
    const auto mapping = SmartObjectMapping::of(placed);
    ASSERT_TRUE(mapping.has_value());
    double worst = 0;
    const double cell = 30.0 / kWarpCells;
    for (int row = 0; row < kWarpCells; ++row) {
        for (int column = 0; column < kWarpCells; ++column) {
            const QRectF source(column * cell, row * cell, cell, cell);
            const QPolygonF landing({mapping->map(source.topLeft()), mapping->map(source.topRight()),
                                     mapping->map(source.bottomRight()), mapping->map(source.bottomLeft())});
            QTransform transform;
            ASSERT_TRUE(QTransform::quadToQuad(
                QPolygonF({source.topLeft(), source.topRight(), source.bottomRight(), source.bottomLeft()}),
                landing, transform));
            const QPointF miss = transform.map(source.center()) - mapping->map(source.center());
            worst = std::max(worst, std::hypot(miss.x(), miss.y()));
        }
    }
    EXPECT_LT(worst, 0.05);
    RecordProperty("worstMissPixels", std::to_string(worst));
}

}  // namespace
}  // namespace tessaly
