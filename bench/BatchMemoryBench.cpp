// Peak memory of a batch export as the batch grows: N groups, each naming a picture of its own
// (N distinct 640 x 480 JPEGs, 1.2 MB each decoded), exported by tessaly-cli from a data table.
// Each size runs in a fresh process of the real tool, whose peak resident size the kernel reports
// when it ends (wait4's ru_maxrss). Reports peakMB and the time per group.
// Run: build-bench/bench/BatchMemoryBench [--benchmark_filter=/1000]
//      TESSALY_CLI=path/to/tessaly-cli measures another build of the tool.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include "support/BenchDocument.h"

namespace tessaly::bench {
namespace {

std::string cliProgram() {
    if (const char* chosen = std::getenv("TESSALY_CLI")) return chosen;
    return TESSALY_CLI_PROGRAM;
}

// A poster of 1200 x 900 whose lowest layer (record 0) the pictures replace.
void writeDocument(const QString& path) {
    BenchDocumentOptions options;
    options.width = 1200;
    options.height = 900;
    options.layerCount = 4;
    options.textLayerCount = 2;
    const BenchDocument document = makeBenchDocument(options);
    std::ofstream(path.toStdString(), std::ios::binary)
        .write(reinterpret_cast<const char*>(document.file.span().data()),
               static_cast<std::streamsize>(document.file.size()));
}

// Pictures that differ in every pixel row, so no two decode alike.
void writePictures(const QDir& folder, int count) {
    std::mt19937 random(7);
    QImage picture(640, 480, QImage::Format_RGB32);
    for (int i = 0; i < count; ++i) {
        picture.fill(qRgb(int(random() % 256), int(random() % 256), int(random() % 256)));
        QPainter painter(&picture);
        for (int k = 0; k < 6; ++k)
            painter.fillRect(int(random() % 600), int(random() % 440), 40 + int(random() % 200),
                             30 + int(random() % 150), QColor::fromRgb(random()));
        painter.end();
        picture.save(folder.filePath(QStringLiteral("p%1.jpg").arg(i)), "JPEG", 85);
    }
}

void writeTable(const QString& path, int count) {
    std::ofstream table(path.toStdString(), std::ios::binary);
    table << "name,#0\n";
    for (int i = 0; i < count; ++i) table << "g" << i << ",p" << i << ".jpg\n";
}

struct ChildRun {
    int status = -1;
    double seconds = 0;
    long peakKilobytes = 0;
};

// Standard error goes to `errors`.
ChildRun runTool(const std::vector<std::string>& args, const std::string& errors) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        std::vector<char*> argv;
        const std::string program = cliProgram();
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        if (!std::freopen("/dev/null", "w", stdout) || !std::freopen(errors.c_str(), "w", stderr)) _exit(126);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    ChildRun run;
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakKilobytes = usage.ru_maxrss;
    return run;
}

void BM_ExportPeakMemory(benchmark::State& state) {
    const int groups = static_cast<int>(state.range(0));
    QTemporaryDir folder;
    const QDir dir(folder.path());
    writeDocument(dir.filePath("poster.psd"));
    writePictures(dir, groups);
    writeTable(dir.filePath("table.csv"), groups);
    ChildRun run;
    for (auto _ : state) {
        // Small PNGs: what is measured is what the run holds, not the disk.
        run = runTool({"export", dir.filePath("poster.psd").toStdString(), "--data",
                       dir.filePath("table.csv").toStdString(), "--out", dir.filePath("out").toStdString(),
                       "--targets", "png", "--scale", "w300", "--progress", "none"},
                      dir.filePath("errors.txt").toStdString());
        state.SetIterationTime(run.seconds);
        QDir(dir.filePath("out")).removeRecursively();
    }
    if (run.status != 0) {
        std::ifstream errors(dir.filePath("errors.txt").toStdString());
        std::string text((std::istreambuf_iterator<char>(errors)), std::istreambuf_iterator<char>());
        const std::string message = "tessaly-cli export ended with " + std::to_string(run.status) + ": " +
                                    text.substr(text.size() > 2000 ? text.size() - 2000 : 0);
        state.SkipWithError(message.c_str());
    }
    state.counters["peakMB"] = static_cast<double>(run.peakKilobytes) / 1024.0;
    state.counters["msPerGroup"] = 1000.0 * run.seconds / groups;
    state.counters["picturesDecodedMB"] = 640.0 * 480 * 4 * groups / (1024.0 * 1024.0);
}

BENCHMARK(BM_ExportPeakMemory)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace tessaly::bench

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
