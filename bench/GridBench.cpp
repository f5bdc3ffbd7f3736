// The grid of all groups on the poster (3508 x 2480, 20 text layers), 200 groups of 6 edited
// text layers each, in an offscreen widget of 1200 x 800: the time from showing the grid until
// every preview is rendered, and the UI thread's longest block meanwhile (wall and CPU); then
// one changed group, and the size slider moved.
// Run: build-bench/bench/GridBench [--groups N]   (QT_QPA_PLATFORM defaults to offscreen)
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <QApplication>
#include <QSlider>

#include "editor/psd/PsdLoader.h"
#include "editor/session/EditorSession.h"
#include "pages/editor/VariantGrid.h"
#include "support/BenchDocument.h"
#include "support/EventLoopProbe.h"

namespace tessaly::bench {
namespace {

constexpr int kEditsPerGroup = 6;

void collectTextLayers(const std::vector<LayerNode>& nodes, std::vector<std::int64_t>& out) {
    for (const LayerNode& node : nodes) {
        if (node.kind == LayerKind::text) out.push_back(node.index);
        collectTextLayers(node.children, out);
    }
}

int run(int groups) {
    const BenchDocument poster = makeBenchDocument(posterOptions());
    PsdLoadResult loaded = decodePsd(poster.file);
    EditorSession session(loaded.document, poster.file, QStringLiteral("/bench/poster.psd"),
                          std::move(loaded.layers));
    std::vector<std::int64_t> texts;
    collectTextLayers(session.roots(), texts);
    if (texts.size() < kEditsPerGroup) return 1;
    for (int g = 0; g < groups; ++g) {
        LayerEditMap edits;
        for (int k = 0; k < kEditsPerGroup; ++k) {
            const std::int64_t layer =
                texts[static_cast<std::size_t>((g + k * 3) % static_cast<int>(texts.size()))];
            edits.set(layer,
                      session.createTextEdit(layer, QStringLiteral("方案 %1 文字 %2").arg(g + 1).arg(k + 1)));
        }
        session.addReplacementGroup(edits, QStringLiteral("方案 %1").arg(g + 1));
    }

    VariantGrid grid(session);
    grid.resize(1200, 800);
    LatencyProbe probe;
    probe.start();
    QElapsedTimer clock;
    clock.start();
    const double cpuBefore = threadCpuMs();
    grid.show();
    double firstAt = -1;
    QObject::connect(&grid, &VariantGrid::previewUpdated, [&] {
        if (firstAt < 0) firstAt = msSince(clock);
    });
    if (!runEventsUntil([&] { return grid.pendingCount() == 0; }, 1800000)) {
        std::printf("the grid never filled\n");
        return 1;
    }
    const double filled = msSince(clock);
    std::printf(
        "grid of %d groups (%d edits each): first preview %.0f ms, all %.0f ms (%.1f ms per group); "
        "UI thread CPU %.0f ms; longest UI block %.1f ms wall, %.1f ms CPU\n",
        groups, kEditsPerGroup, firstAt, filled, filled / groups, threadCpuMs() - cpuBefore, probe.longest(),
        probe.longestCpu());

    // One group changed while the grid shows: only it is rendered again.
    const auto& first = session.groups().front();
    probe.start();
    clock.restart();
    session.setGroupEdit(first->id(), texts.front(),
                         session.createTextEdit(texts.front(), QStringLiteral("改")));
    runEventsUntil([&] { return grid.pendingCount() == 0; });
    std::printf("one group changed: shown again after %.1f ms, longest UI block %.1f ms wall, %.1f ms CPU\n",
                msSince(clock), probe.longest(), probe.longestCpu());

    // The size slider redraws every tile from its preview.
    clock.restart();
    grid.sizeSlider()->setValue(grid.sizeSlider()->maximum());
    const double resized = msSince(clock);
    std::printf("tiles resized by the slider: %.1f ms for %d tiles\n", resized, groups);
    return 0;
}

}  // namespace
}  // namespace tessaly::bench

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int groups = 200;
    for (int i = 1; i + 1 < argc; ++i) {
        if (QByteArray(argv[i]) == "--groups") groups = std::max(1, std::atoi(argv[i + 1]));
    }
    return tessaly::bench::run(groups);
}
