#include <gtest/gtest.h>

#include <cmath>

#include <QApplication>
#include <QFutureWatcher>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include "editor/render/CompositionRenderer.h"
#include "editor/render/EditPainting.h"
#include "editor/session/EditorSession.h"
#include "pages/editor/CanvasComposer.h"
#include "pages/editor/CanvasView.h"
#include "pages/editor/EditorController.h"
#include "pages/editor/EditorView.h"
#include "routes/TessalyApp.h"
#include "support/Fixtures.h"
#include "ui/UiHarness.h"

namespace tessaly::test {
namespace {

// pt-group.psd is 100 x 200.
constexpr double kDocWidth = 100;
constexpr double kDocHeight = 200;

CanvasView& openFitted(UiHarness& ui) {
    ui.openThroughDialog(fixturePath("pt-group.psd"));
    CanvasView* canvas = ui.view().canvas();
    EXPECT_NE(canvas, nullptr);
    EXPECT_TRUE(waitUntil([&] { return canvas->state().viewFitted; }));
    return *canvas;
}

// A mouse wheel sends angles only; a trackpad sends pixels as well.
void wheel(QWidget& widget, QPointF at, int deltaY, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
           QPoint pixels = {}) {
    QWheelEvent event(at, widget.mapToGlobal(at), pixels, QPoint(0, deltaY), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&widget, &event);
}

void mouse(QWidget& widget, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, widget.mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

void drag(QWidget& widget, QPointF from, QPointF to, Qt::MouseButton button) {
    mouse(widget, QEvent::MouseButtonPress, from, button, button);
    mouse(widget, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, button);
    mouse(widget, QEvent::MouseMove, to, Qt::NoButton, button);
    mouse(widget, QEvent::MouseButtonRelease, to, button, Qt::NoButton);
}

QPointF documentPointAt(const CanvasViewState& state, QPointF view) {
    return (view - state.offset) / state.scale;
}

TEST(CanvasView, FitsTheDocumentAfterItsFirstLayoutAndReportsTheZoom) {
    TESSALY_REQUIRE_FIXTURES();
    UiHarness ui;
    CanvasView& canvas = openFitted(ui);
    const CanvasViewState& state = canvas.state();
    const QSize view = canvas.size();
    EXPECT_EQ(state.viewportSize, view);
    const double expected = std::min(view.width() / kDocWidth, view.height() / kDocHeight) * 0.95;
    EXPECT_DOUBLE_EQ(state.scale, expected);
    EXPECT_DOUBLE_EQ(state.offset.x(), (view.width() - kDocWidth * expected) / 2);
    EXPECT_DOUBLE_EQ(state.offset.y(), (view.height() - kDocHeight * expected) / 2);
    EXPECT_DOUBLE_EQ(ui.controller().scale(), expected);
}

struct ZoomAction {
    const char* name;
    std::function<void(EditorView&)> run;
    bool oneToOne;
};

class CanvasZoomActions : public testing::TestWithParam<ZoomAction> {};

TEST_P(CanvasZoomActions, FitAndOneToOneCentreTheDocument) {
    TESSALY_REQUIRE_FIXTURES();
    UiHarness ui;
    CanvasView& canvas = openFitted(ui);
    wheel(canvas, QPointF(10, 10), 120);  // away from the fitted view first
    GetParam().run(ui.view());
    const QSize view = canvas.size();
    const double scale =
        GetParam().oneToOne ? 1.0 : std::min(view.width() / kDocWidth, view.height() / kDocHeight) * 0.95;
    EXPECT_DOUBLE_EQ(canvas.state().scale, scale);
    EXPECT_DOUBLE_EQ(canvas.state().offset.x(), (view.width() - kDocWidth * scale) / 2);
    EXPECT_DOUBLE_EQ(canvas.state().offset.y(), (view.height() - kDocHeight * scale) / 2);
    EXPECT_DOUBLE_EQ(ui.controller().scale(), scale);
}

INSTANTIATE_TEST_SUITE_P(
    Actions, CanvasZoomActions,
    testing::Values(
        ZoomAction{"FitButton", [](EditorView& v) { QTest::mouseClick(v.fitButton(), Qt::LeftButton); },
                   false},
        ZoomAction{"OneToOneButton",
                   [](EditorView& v) { QTest::mouseClick(v.actualSizeButton(), Qt::LeftButton); }, true},
        ZoomAction{"CtrlNine",
                   [](EditorView& v) { QTest::keyClick(v.window(), Qt::Key_9, Qt::ControlModifier); }, false},
        ZoomAction{"CtrlZero",
                   [](EditorView& v) { QTest::keyClick(v.window(), Qt::Key_0, Qt::ControlModifier); }, true}),
    [](const testing::TestParamInfo<ZoomAction>& info) { return std::string(info.param.name); });

struct WheelCase {
    QPointF pointer;
    int delta;
    double factor;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    QPoint pixels;
};

class CanvasWheel : public testing::TestWithParam<WheelCase> {};

TEST_P(CanvasWheel, ZoomsAboutThePointer) {
    TESSALY_REQUIRE_FIXTURES();
    UiHarness ui;
    CanvasView& canvas = openFitted(ui);
    const CanvasViewState before = canvas.state();
    const QPointF anchor = documentPointAt(before, GetParam().pointer);
    wheel(canvas, GetParam().pointer, GetParam().delta, GetParam().modifiers, GetParam().pixels);
    const CanvasViewState& after = canvas.state();
    EXPECT_DOUBLE_EQ(after.scale, before.scale * GetParam().factor);
    const QPointF still = documentPointAt(after, GetParam().pointer);
    EXPECT_NEAR(still.x(), anchor.x(), 1e-9);
    EXPECT_NEAR(still.y(), anchor.y(), 1e-9);
    EXPECT_DOUBLE_EQ(ui.controller().scale(), after.scale);
    EXPECT_TRUE(after.viewFitted);
}

// A positive delta turns the wheel away from the user, up: zoom in, as image programs do. Half a
// notch zooms by the square root of a step; Ctrl with a trackpad's pixels zooms too.
INSTANTIATE_TEST_SUITE_P(Points, CanvasWheel,
                         testing::Values(WheelCase{{50, 60}, 120, 1.1}, WheelCase{{300, 200}, -120, 1 / 1.1},
                                         WheelCase{{0, 0}, -240, 1 / (1.1 * 1.1)},
                                         WheelCase{{420, 500}, 0, 1.0},
                                         WheelCase{{80, 90}, 60, std::sqrt(1.1)},
                                         WheelCase{{80, 90}, 120, 1.1, Qt::ControlModifier, QPoint(0, 40)}));

TEST(CanvasView, TwoFingerTrackpadScrollsPanAndPinchesZoom) {
    TESSALY_REQUIRE_FIXTURES();
    UiHarness ui;
    CanvasView& canvas = openFitted(ui);
    const CanvasViewState before = canvas.state();
    wheel(canvas, QPointF(100, 100), 30, Qt::NoModifier, QPoint(-12, 30));
    EXPECT_DOUBLE_EQ(canvas.state().scale, before.scale);
    EXPECT_EQ(canvas.state().offset, before.offset + QPointF(-12, 30));

    const QPointF pointer(120, 140);
    const QPointF anchor = documentPointAt(canvas.state(), pointer);
    const double scale = canvas.state().scale;
    QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, pointer,
                              pointer, canvas.mapToGlobal(pointer), 0.25, QPointF(), 0);
    QApplication::sendEvent(&canvas, &pinch);
    EXPECT_DOUBLE_EQ(canvas.state().scale, scale * 1.25);
    EXPECT_NEAR(documentPointAt(canvas.state(), pointer).x(), anchor.x(), 1e-9);
    EXPECT_NEAR(documentPointAt(canvas.state(), pointer).y(), anchor.y(), 1e-9);
}

TEST(CanvasView, WheelZoomStopsAtItsLimits) {
    TESSALY_REQUIRE_FIXTURES();
    UiHarness ui;
    CanvasView& canvas = openFitted(ui);
    for (int i = 0; i < 80; ++i) wheel(canvas, QPointF(100, 100), -120);
    EXPECT_DOUBLE_EQ(canvas.state().scale, CanvasView::kMinScale);
    for (int i = 0; i < 120; ++i) wheel(canvas, QPointF(100, 100), 120);
    EXPECT_DOUBLE_EQ(canvas.state().scale, CanvasView::kMaxScale);
}

struct PanCase {
    Qt::MouseButton button;
    bool panMode;
    bool pans;
};

class CanvasPan : public testing::TestWithParam<PanCase> {};

TEST_P(CanvasPan, DragsMoveTheDocumentWithTheRightButtons) {
    TESSALY_REQUIRE_FIXTURES();
    UiHarness ui;
    CanvasView& canvas = openFitted(ui);
    if (GetParam().panMode) QTest::mouseClick(ui.view().panButton(), Qt::LeftButton);
    EXPECT_EQ(canvas.panMode(), GetParam().panMode);
    EXPECT_EQ(canvas.cursor().shape(), GetParam().panMode ? Qt::ClosedHandCursor : Qt::CrossCursor);
    const CanvasViewState before = canvas.state();
    drag(canvas, QPointF(100, 100), QPointF(130, 80), GetParam().button);
    const QPointF moved = GetParam().pans ? QPointF(30, -20) : QPointF(0, 0);
    EXPECT_EQ(canvas.state().offset, before.offset + moved);
    EXPECT_EQ(canvas.state().scale, before.scale);
    EXPECT_FALSE(canvas.state().dragStart.has_value());
}

INSTANTIATE_TEST_SUITE_P(Buttons, CanvasPan,
                         testing::Values(PanCase{Qt::RightButton, false, true},
                                         PanCase{Qt::MiddleButton, false, true},
                                         PanCase{Qt::LeftButton, false, false},
                                         PanCase{Qt::LeftButton, true, true},
                                         PanCase{Qt::RightButton, true, true}));

TEST(CanvasView, AResizeAfterTheFitKeepsZoomAndOffset) {
    TESSALY_REQUIRE_FIXTURES();
    UiHarness ui;
    CanvasView& canvas = openFitted(ui);
    const CanvasViewState before = canvas.state();
    ui.window().resize(ui.window().width() + 120, ui.window().height() + 60);
    ASSERT_TRUE(waitUntil([&] { return canvas.state().viewportSize != before.viewportSize; }));
    EXPECT_EQ(canvas.state().scale, before.scale);
    EXPECT_EQ(canvas.state().offset, before.offset);
}

QImage waitForComposition(CompositionRenderer& renderer) {
    QFuture<QImage> future = renderer.renderComposition();
    EXPECT_TRUE(waitUntil([&] { return future.isFinished(); }));
    return future.result();
}

int largestDifference(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
}

TEST(CanvasView, PaintsTheCompositeInsideTheSurround) {
    TESSALY_REQUIRE_FIXTURES();
    UiHarness ui;
    CanvasView& canvas = openFitted(ui);
    QTest::mouseClick(ui.view().actualSizeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return canvas.isCompositeCurrent(); }));
    const QImage expected =
        waitForComposition(*ui.controller().renderer()).convertToFormat(QImage::Format_ARGB32);
    const QImage shown = canvas.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QPoint offset = canvas.state().offset.toPoint();
    EXPECT_EQ(shown.pixel(2, 2), 0xFF2B2B2Bu);
    // At 1:1 every opaque document pixel appears unchanged.
    int compared = 0;
    for (int y = 0; y < expected.height(); y += 7) {
        for (int x = 0; x < expected.width(); x += 7) {
            if (qAlpha(expected.pixel(x, y)) != 255) continue;
            ASSERT_LE(largestDifference(shown.pixel(offset + QPoint(x, y)), expected.pixel(x, y)), 1)
                << x << "," << y;
            ++compared;
        }
    }
    EXPECT_GT(compared, 100);
}

TEST(CanvasComposer, BandsAddUpToTheWholeComposition) {
    TESSALY_REQUIRE_FIXTURES();
    UiHarness ui;
    ui.openThroughDialog(fixturePath("pt-clipping-mask.psd"));
    CompositionRenderer& renderer = *ui.controller().renderer();
    const QImage whole = waitForComposition(renderer);
    CanvasComposer composer(renderer);
    composer.request(1.0);
    ASSERT_TRUE(waitUntil([&] { return composer.isCurrent(); }));
    EXPECT_EQ(composer.image().size(), whole.size());
    EXPECT_EQ(composer.image().convertToFormat(QImage::Format_ARGB32_Premultiplied),
              whole.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

// Typing recomposes where the old and the new text reach, and the patched picture is the one a
// whole composition gives.
TEST(CanvasComposer, AnEditIsPatchedIntoTheShownPicture) {
    TESSALY_REQUIRE_FIXTURES();
    UiHarness ui;
    ui.openThroughDialog(fixturePath("pt-text.psd"));
    EditorSession& session = *ui.controller().session();
    CompositionRenderer& renderer = *ui.controller().renderer();
    constexpr std::int64_t kText = 1;
    LayerEditMap first;
    first.set(kText, session.createTextEdit(kText, QStringLiteral("短")));
    session.selectGroup(session.addReplacementGroup(first, QStringLiteral("a"))->id());
    CanvasComposer composer(renderer);
    composer.request(1.0);
    ASSERT_TRUE(waitUntil([&] { return composer.isCurrent(); }));
    const QImage before = composer.image().copy();

    for (const char* text : {"一行长得多的新文字，比原来的宽", "短", ""}) {
        const LayerEditMap old = session.activeEdits();
        session.setTextEdit(kText, QString::fromUtf8(text));
        const QRectF area = changedEditArea(old, session.activeEdits());
        ASSERT_FALSE(area.isEmpty());
        composer.invalidate(area);
        ASSERT_TRUE(waitUntil([&] { return composer.isCurrent(); }));
        EXPECT_EQ(composer.image().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                  waitForComposition(renderer).convertToFormat(QImage::Format_ARGB32_Premultiplied))
            << text;
    }
    // No area, no work: what is shown stays, though here it is out of date.
    const QImage shown = composer.image().copy();
    session.setTextEdit(kText, QStringLiteral("另一段"));
    composer.invalidate(QRectF());
    EXPECT_TRUE(composer.isCurrent());
    EXPECT_EQ(composer.image(), shown);
    EXPECT_NE(before, shown);
}

TEST(CanvasComposer, LevelsArePowersOfTwoUpToOne) {
    EXPECT_EQ(CanvasComposer::levelFor(3.0), 1.0);
    EXPECT_EQ(CanvasComposer::levelFor(1.0), 1.0);
    EXPECT_EQ(CanvasComposer::levelFor(0.9), 1.0);
    EXPECT_EQ(CanvasComposer::levelFor(0.5), 0.5);
    EXPECT_EQ(CanvasComposer::levelFor(0.3), 0.5);
    EXPECT_EQ(CanvasComposer::levelFor(0.2), 0.25);
    EXPECT_EQ(CanvasComposer::levelFor(0.02), 1.0 / 32);
}

}  // namespace
}  // namespace tessaly::test
