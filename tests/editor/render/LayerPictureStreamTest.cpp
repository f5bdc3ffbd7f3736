#include <gtest/gtest.h>

#include <functional>

#include <QFuture>

#include "RenderTestSupport.h"
#include "editor/EditorTestSupport.h"
#include "editor/psd/PsdLoader.h"
#include "editor/render/CompositionRenderer.h"
#include "editor/render/LayerPictureStream.h"
#include "editor/render/RenderCanvas.h"
#include "editor/services/PngExport.h"
#include "editor/services/PngSessionExport.h"
#include "support/BenchDocument.h"
#include "support/Fixtures.h"

namespace tessaly {
namespace {

using test::solidLayer;

PsBytes bandedPng(EditorSession& session, double scale, const std::optional<LayerEditMap>& edits) {
    QFuture<PsBytes> png = renderSessionPng(session, scale, PngBackground::white, edits);
    EXPECT_TRUE(test::processEventsUntil([&] { return png.isFinished(); }));
    return png.result();
}

// The first text layer gets new text and the first pixel layer a picture.
LayerEditMap someEdits(EditorSession& session) {
    LayerEditMap edits;
    bool text = false;
    bool pixels = false;
    std::function<void(std::span<const LayerNode>)> visit = [&](std::span<const LayerNode> nodes) {
        for (const LayerNode& node : nodes) {
            if (node.kind == LayerKind::text && !text) {
                edits.set(node.index, session.createTextEdit(node.index, QStringLiteral("替换 Tessaly 42")));
                text = true;
            } else if (node.kind == LayerKind::raster && !pixels) {
                QImage picture(5, 3, QImage::Format_ARGB32_Premultiplied);
                picture.fill(QColor::fromRgba(0xC0336699));
                edits.set(node.index, session.createImageEdit(node.index, QStringLiteral("p"), picture));
                pixels = true;
            }
            visit(node.children);
        }
    };
    visit(session.roots());
    return edits;
}

// The command line's one pass over streamed pictures against the window's banded export over the
// raster cache: the same bytes for every fixture, as it is and edited, at two scales.
TEST(LayerPictureStream, OnePassGivesTheBandedExportsBytesOnTheFixtures) {
    TESSALY_REQUIRE_FIXTURES();
    int compared = 0;
    for (const auto& [name, document] : test::paintableFixtures()) {
        SCOPED_TRACE(name);
        auto session = test::sessionOf(document);
        const LayerEditMap edits = someEdits(*session);
        for (const double scale : {1.0, 0.35}) {
            SCOPED_TRACE(scale);
            EXPECT_TRUE(renderSessionPngOnce(*session, scale, PngBackground::white) ==
                        bandedPng(*session, scale, std::nullopt));
            if (edits.empty()) continue;
            EXPECT_TRUE(renderSessionPngOnce(*session, scale, PngBackground::white, edits) ==
                        bandedPng(*session, scale, edits));
            ++compared;
        }
    }
    EXPECT_GE(compared, 40);
}

// New text drawn across the edges between the bands of the banded export gets the pixels of one
// paint: the first rows of a band used to come out a level or two off where a glyph crossed.
TEST(LayerPictureStream, TextAcrossTheEdgeOfABandIsPaintedAsInOnePass) {
    bench::BenchDocumentOptions options = bench::posterOptions();
    // Bands of 256K pixels are 74 rows at this width; text layers stand 105 rows apart.
    options.width = 3508;
    options.height = 1100;
    options.layerCount = 1;
    options.textLayerCount = 16;
    const PsdLoadResult loaded = decodePsd(bench::makeBenchDocument(options).file);
    auto session = test::sessionOf(loaded.document);
    LayerEditMap edits;
    int line = 0;
    for (const LayerNode& node : session->roots()) {
        if (node.kind == LayerKind::text)
            edits.set(node.index,
                      session->createTextEdit(node.index, QStringLiteral("Group 1 line %1").arg(++line)));
    }
    ASSERT_EQ(line, 16);
    EXPECT_TRUE(renderSessionPngOnce(*session, 1.0, PngBackground::white, edits) ==
                bandedPng(*session, 1.0, edits));
}

// Pictures come in any order the paint asks for them; one that cannot be decoded is failed, not
// pending, and is warned about once.
TEST(LayerPictureStream, HandsOverPicturesInAnyOrderAndReportsFailures) {
    PsdLayer broken = solidLayer({0, 0, 2, 2}, 0xFFFF0000);
    std::erase_if(broken.channels, [](const PsdChannel& channel) { return channel.id == 0; });
    auto session =
        test::sessionOf({solidLayer({0, 0, 2, 2}, 0xFF0000FF), broken, solidLayer({1, 1, 3, 4}, 0x80FFFFFF)});
    const std::vector<const LayerNode*> nodes = CompositionRenderer(*session).picturedNodes();
    ASSERT_EQ(nodes.size(), 3u);
    std::vector<LayerPictureStream::Layer> order;
    for (const LayerNode* node : nodes) order.emplace_back(node->index, node->layer);
    LayerPictureStream stream(session->sharedDocument(), order, 1);

    const std::optional<QImage> top = stream.take(nodes[2]->index, nodes[2]->layer);
    ASSERT_TRUE(top);
    EXPECT_EQ(top->size(), QSize(3, 2));
    EXPECT_EQ(test::pixelAt(*top, 0, 0), 0x80808080u) << "premultiplied";
    EXPECT_EQ(test::pixelAt(*stream.take(nodes[0]->index, nodes[0]->layer), 1, 1), 0xFF0000FFu);
    EXPECT_FALSE(stream.take(nodes[1]->index, nodes[1]->layer));
    EXPECT_TRUE(stream.isFailed(nodes[1]->index));
    EXPECT_FALSE(stream.isFailed(nodes[0]->index));
    // Asked for again: decoded again.
    EXPECT_EQ(stream.take(nodes[2]->index, nodes[2]->layer)->size(), QSize(3, 2));

    // Painted from the stream, the broken layer counts as failed.
    CompositionRenderer renderer(*session);
    LayerPictureStream again(session->sharedDocument(), order, 2);
    renderer.setPictureStream(&again);
    RenderCanvas canvas(QSize(4, 4));
    renderer.paint(canvas);
    EXPECT_EQ(renderer.stats().failedLayers, 1);
    EXPECT_EQ(renderer.stats().pendingLayers, 0);
}

}  // namespace
}  // namespace tessaly
