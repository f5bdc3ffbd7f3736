// A 1000-row data table on the poster (3508 x 2480, 20 text layers): each row replaces the text
// of 6 text layers, a different set per row, and names its group. Measures reading and checking
// the table, and the batch export of its groups (edited PSDs for all 1000; PNGs for one shard
// of 20), with files kept in memory so the figures are not the disk's. Reports groups per
// second of wall time and the process's CPU seconds (workers included). Run:
//   build-bench/bench/DataTableBench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <QDir>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QGuiApplication>

#include "editor/psd/LayerTreeBuilder.h"
#include "editor/psd/PsdLoader.h"
#include "editor/services/DataTable.h"
#include "editor/services/SessionExport.h"
#include "editor/session/EditorSession.h"
#include "support/BenchDocument.h"
#include "support/ProcessUsage.h"

namespace tessaly::bench {
namespace {

constexpr int kRows = 1000;
constexpr int kEditsPerRow = 6;

const BenchDocument& poster() {
    static const BenchDocument document = makeBenchDocument(posterOptions());
    return document;
}

std::unique_ptr<EditorSession> posterSession() {
    PsdLoadResult loaded = decodePsd(poster().file);
    return std::make_unique<EditorSession>(loaded.document, poster().file,
                                           QStringLiteral("/bench/poster.psd"), std::move(loaded.layers));
}

// Header "name" and the text layers by index; each row fills 6 of them, the rest left empty.
QByteArray thousandRowTable(const EditorSession& session) {
    std::vector<std::int64_t> textLayers;
    for (const LayerNode& node : session.roots())
        if (node.kind == LayerKind::text) textLayers.push_back(node.index);
    QStringList lines{QStringLiteral("name")};
    for (const std::int64_t index : textLayers) lines[0] += QStringLiteral(",#%1").arg(index);
    for (int row = 0; row < kRows; ++row) {
        QStringList cells{QStringLiteral("variant %1").arg(row % 400)};
        for (std::size_t column = 0; column < textLayers.size(); ++column) cells << QString();
        for (int k = 0; k < kEditsPerRow; ++k)
            cells[1 + (row + k * 3) % static_cast<int>(textLayers.size())] =
                QStringLiteral("\"Row %1, line %2\"").arg(row + 1).arg(k + 1);
        lines << cells.join(u',');
    }
    return lines.join(u'\n').toUtf8();
}

template <class T>
void waitFor(const QFuture<T>& future) {
    if (future.isFinished()) return;
    QEventLoop loop;
    QFutureWatcher<T> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    loop.exec();
}

void reportGroups(benchmark::State& state, double groups, const ProcessUsage& start) {
    const ProcessUsage end = processUsage();
    state.counters["groups_per_s"] =
        benchmark::Counter(groups * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["cpu_s"] =
        benchmark::Counter(end.userSeconds + end.systemSeconds - start.userSeconds - start.systemSeconds,
                           benchmark::Counter::kAvgIterations);
}

void BM_ReadThousandRowTable(benchmark::State& state) {
    const std::unique_ptr<EditorSession> session = posterSession();
    const QByteArray table = thousandRowTable(*session);
    const ProcessUsage start = processUsage();
    for (auto _ : state) {
        const DataTableImport import = readDataTable(table, QDir::temp(), *session);
        if (!import.problems.isEmpty()) state.SkipWithError(import.problems.front().toStdString().c_str());
        benchmark::DoNotOptimize(import.groups.data());
    }
    reportGroups(state, kRows, start);
    session->dispose();
}
BENCHMARK(BM_ReadThousandRowTable)->Unit(benchmark::kMillisecond)->UseRealTime();

// The table's groups exported as the CLI's `export --data` runs them, files counted, not written.
void exportTable(benchmark::State& state, bool png, ExportShard shard) {
    const std::unique_ptr<EditorSession> session = posterSession();
    DataTableImport import = readDataTable(thousandRowTable(*session), QDir::temp(), *session);
    addJobGroups(*session, std::move(import.groups));
    BatchExportSettings settings;
    settings.exportImage = png;
    settings.exportPsd = !png;
    settings.directory = QStringLiteral("/bench/out");
    settings.shard = shard;
    const std::vector<ReplacementGroupSnapshot> groups = snapshotGroups(*session);
    std::size_t exported = 0;
    for (std::size_t i = 0; i < groups.size(); ++i) exported += inShard(i, shard) ? 1 : 0;
    std::atomic<std::int64_t> bytes = 0;
    const ProcessUsage start = processUsage();
    for (auto _ : state) {
        BatchExportSteps steps = sessionExportSteps(*session, settings);
        steps.writeFile = [&bytes](const QString&, const PsBytes& file) {
            bytes += static_cast<std::int64_t>(file.size());
            return QtFuture::makeReadyFuture();
        };
        const QFuture<BatchExportResult> run =
            runBatchExport(groups, session->path(), settings, std::move(steps), session.get());
        waitFor(run);
        if (run.result().writtenFiles.size() != exported) state.SkipWithError("an output failed");
    }
    reportGroups(state, static_cast<double>(exported), start);
    state.counters["bytes_per_group"] = double(bytes) / double(exported * state.iterations());
    session->dispose();
}

void BM_ExportThousandRowsEditablePsd(benchmark::State& state) {
    exportTable(state, false, {0, 1});
}
BENCHMARK(BM_ExportThousandRowsEditablePsd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_ExportOneShardOfFiftyPng(benchmark::State& state) {
    exportTable(state, true, {0, 50});
}
BENCHMARK(BM_ExportOneShardOfFiftyPng)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace tessaly::bench

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
