// Opening a large document in the editor: how long the calling (UI) thread is blocked, how long
// the UI stays unresponsive at most while the worker decodes, and the time until a session is
// ready; against decoding on the calling thread. Run:
//   build/bench/LoadBench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <vector>

#include "editor/session/EditorSession.h"
#include "editor/psd/PsdLoader.h"
#include "support/BenchDocument.h"

namespace tessaly::bench {
namespace {

const BenchDocument& largeDocument() {
    static const BenchDocument document = makeBenchDocument({});
    return document;
}

struct LoadTimes {
    double callSeconds = 0;      // inside loadPsdFromBytes
    double deliverySeconds = 0;  // the continuation on the UI thread, which builds the session
    double maxStallSeconds = 0;  // longest gap between ticks of a 1 ms UI timer
    double totalSeconds = 0;     // from the call to a ready session
};

LoadTimes loadOnce(const PsBytes& bytes) {
    LoadTimes times;
    QEventLoop loop;
    QElapsedTimer clock;
    std::unique_ptr<EditorSession> session;
    qint64 lastTick = 0;
    qint64 maxGap = 0;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        maxGap = std::max(maxGap, now - lastTick);
        lastTick = now;
    });
    heartbeat.start(1);

    clock.start();
    QFuture<PsdLoadResult> future = loadPsdFromBytes(bytes);
    times.callSeconds = clock.nsecsElapsed() / 1e9;
    future.then(&loop, [&](PsdLoadResult result) {
        const qint64 start = clock.nsecsElapsed();
        session =
            std::make_unique<EditorSession>(result.document, bytes, QString(), std::move(result.layers));
        const qint64 end = clock.nsecsElapsed();
        times.deliverySeconds = (end - start) / 1e9;
        times.totalSeconds = end / 1e9;
        loop.quit();
    });
    loop.exec();
    heartbeat.stop();
    times.maxStallSeconds = std::max(maxGap, clock.nsecsElapsed() - lastTick) / 1e9;
    if (!session) throw std::runtime_error("the benchmark document did not load");
    return times;
}

void reportFile(benchmark::State& state, const BenchDocument& document) {
    state.counters["file_MB"] = document.file.size() / 1e6;
    state.counters["planes_MB"] = document.decodedPlaneBytes / 1e6;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The call itself costs microseconds; on a loaded machine a single call may be preempted, hence
// the median next to the maximum.
void loadToSession(benchmark::State& state) {
    const BenchDocument& document = largeDocument();
    std::vector<double> calls;
    double deliveries = 0;
    double worstStall = 0;
    for (auto _ : state) {
        const LoadTimes times = loadOnce(document.file);
        state.SetIterationTime(times.totalSeconds);
        calls.push_back(times.callSeconds);
        deliveries += times.deliverySeconds;
        worstStall = std::max(worstStall, times.maxStallSeconds);
    }
    state.counters["ui_call_us_median"] = median(calls) * 1e6;
    state.counters["ui_call_us_max"] = *std::max_element(calls.begin(), calls.end()) * 1e6;
    state.counters["ui_delivery_us"] = deliveries / static_cast<double>(state.iterations()) * 1e6;
    state.counters["ui_max_stall_ms"] = worstStall * 1e3;
    reportFile(state, document);
}
BENCHMARK(loadToSession)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// What the UI thread would be blocked for without the worker.
void decodeOnCallingThread(benchmark::State& state) {
    const BenchDocument& document = largeDocument();
    for (auto _ : state) {
        PsdLoadResult result = decodePsd(document.file);
        benchmark::DoNotOptimize(result.layers.data());
    }
    reportFile(state, document);
}
BENCHMARK(decodeOnCallingThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
}  // namespace tessaly::bench

int main(int argc, char** argv) {
    // Continuations and timers need the application's event loop.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
