// PNG encoding of a flattened export: a 4096 x 3072 premultiplied picture as the renderer makes
// it (photo-like gradients with sensor noise, flat shapes, soft shadows, transparent margins).
// Reports time, megapixels/s and the file size; and the deflate step alone on the picture's
// filtered rows, on one core, with the encoder's own deflate beside zlib (level 1 with run-length
// matching only, which the encoder used before, and level 1 as ImageMagick's fastest uses it) and
// libdeflate's levels 1 and 6 (which cannot be cut into slices for several cores). `--dump-to=DIR` also
// writes DIR/picture.rgba (straight RGBA, for comparison with other encoders) and DIR/tessaly.png, then runs
// as usual. `--picture=FILE` takes the picture from an image file (an exported poster) instead; it must come
// before `--dump-to`.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <libdeflate.h>
#include <zlib.h>

#include "editor/services/PngDeflate.h"
#include "editor/services/PngEncoder.h"
#include "editor/services/PngRowFilter.h"
#include "editor/services/StraightRgba.h"

namespace tessaly {
namespace {

constexpr int kWidth = 4096;
constexpr int kHeight = 3072;

// A smooth colour field with Gaussian noise of about two levels, like a downscaled photo.
QImage photoLayer(int width, int height) {
    QImage photo(width, height, QImage::Format_ARGB32_Premultiplied);
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.0f, 2.0f);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const float fx = float(x) / float(width);
            const float fy = float(y) / float(height);
            const float r = 120 + 90 * std::sin(3.1f * fx + 1.3f * fy) + noise(rng);
            const float g = 110 + 70 * std::cos(2.3f * fy - 0.7f * fx) + noise(rng);
            const float b = 90 + 60 * std::sin(5.0f * fx * fy + 0.5f) + noise(rng);
            row[x] = qRgb(std::clamp(int(r), 0, 255), std::clamp(int(g), 0, 255), std::clamp(int(b), 0, 255));
        }
    }
    return photo;
}

QImage makeBenchPicture() {
    QImage picture(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // A soft shadow, then the photo in a rounded frame, leaving transparent margins.
    QRadialGradient shadow(QPointF(2100, 1600), 1700);
    shadow.setColorAt(0, QColor(0, 0, 0, 160));
    shadow.setColorAt(1, QColor(0, 0, 0, 0));
    painter.fillRect(QRectF(200, 150, 3800, 2850), shadow);
    QPainterPath frame;
    frame.addRoundedRect(QRectF(400, 300, 3000, 2200), 120, 120);
    painter.setClipPath(frame);
    painter.drawImage(QPointF(400, 300), photoLayer(3000, 2200));
    painter.setClipping(false);
    // Flat shapes and a banner with a linear gradient, some of them translucent.
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 12; ++i) {
        painter.setBrush(QColor::fromHsv(i * 30, 200, 230, i % 3 == 0 ? 140 : 255));
        painter.drawEllipse(QRectF(150 + i * 320, 2650 - (i % 4) * 90, 260, 260));
    }
    QLinearGradient banner(0, 0, kWidth, 0);
    banner.setColorAt(0, QColor(250, 200, 40));
    banner.setColorAt(1, QColor(230, 60, 90, 200));
    painter.fillRect(QRectF(0, 40, kWidth, 180), banner);
    painter.fillRect(QRectF(3500, 500, 500, 1800), QColor(40, 60, 90));
    return picture;
}

// Set by --picture=FILE: a picture of any size (an exported PNG) in place of the made one.
std::string picturePath;

const QImage& benchPicture() {
    static const QImage picture = picturePath.empty()
                                      ? makeBenchPicture()
                                      : QImage(QString::fromStdString(picturePath))
                                            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return picture;
}

const PsdRgbaImage& benchRgba() {
    static const PsdRgbaImage image = imageToStraightRgba(benchPicture());
    return image;
}

double benchPixels() {
    return double(benchPicture().width()) * benchPicture().height();
}

void reportRate(benchmark::State& state) {
    state.counters["MP/s"] =
        benchmark::Counter(benchPixels() / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void reportFile(benchmark::State& state, std::size_t fileBytes) {
    reportRate(state);
    state.counters["file_bytes"] = double(fileBytes);
    state.counters["bytes/pixel"] = double(fileBytes) / benchPixels();
}

// The pictures are made before timing starts.
void BM_EncodePngFromPicture(benchmark::State& state) {
    benchPicture();
    std::size_t size = 0;
    for (auto _ : state) {
        const PsBytes png = encodePng(benchPicture());
        size = png.size();
        benchmark::DoNotOptimize(png.data());
    }
    reportFile(state, size);
}

void BM_EncodePngFromRgba(benchmark::State& state) {
    benchRgba();
    std::size_t size = 0;
    for (auto _ : state) {
        const PsBytes png = encodePng(benchRgba());
        size = png.size();
        benchmark::DoNotOptimize(png.data());
    }
    reportFile(state, size);
}

// The filter heuristic alone: every row tried with the five filters.
void BM_FilterRows(benchmark::State& state) {
    const std::size_t rowBytes = std::size_t(benchRgba().width) * 4;
    const std::vector<std::uint8_t> zeros(rowBytes, 0);
    std::vector<std::uint8_t> out(rowBytes + 1);
    for (auto _ : state) {
        const std::uint8_t* above = zeros.data();
        for (int y = 0; y < benchRgba().height; ++y) {
            const std::uint8_t* row = benchRgba().pixels.data() + y * rowBytes;
            filterRgbaRow(row, above, rowBytes, out.data());
            benchmark::DoNotOptimize(out.data());
            above = row;
        }
    }
    reportRate(state);
}

void BM_StraightRgbaFromPicture(benchmark::State& state) {
    benchPicture();
    for (auto _ : state) benchmark::DoNotOptimize(imageToStraightRgba(benchPicture()).pixels.data());
    reportRate(state);
}

// The rows as the encoder filters them, one filter type byte before each.
const std::vector<std::uint8_t>& filteredRows() {
    static const std::vector<std::uint8_t> rows = [] {
        const std::size_t rowBytes = std::size_t(benchRgba().width) * 4;
        const std::vector<std::uint8_t> zeros(rowBytes, 0);
        std::vector<std::uint8_t> out((rowBytes + 1) * benchRgba().height);
        const std::uint8_t* above = zeros.data();
        for (int y = 0; y < benchRgba().height; ++y) {
            const std::uint8_t* row = benchRgba().pixels.data() + y * rowBytes;
            filterRgbaRow(row, above, rowBytes, out.data() + y * (rowBytes + 1));
            above = row;
        }
        return out;
    }();
    return rows;
}

enum class Deflater { own, zlibRle, zlibFast, libdeflateFast, libdeflateDefault };

std::size_t deflateWith(Deflater deflater, const std::vector<std::uint8_t>& input,
                        std::vector<std::uint8_t>& out) {
    switch (deflater) {
        case Deflater::own:
            return deflateFilteredRows(input, true, out.data());
        case Deflater::zlibRle:
        case Deflater::zlibFast: {
            z_stream stream{};
            deflateInit2(&stream, 1, Z_DEFLATED, -MAX_WBITS, 8,
                         deflater == Deflater::zlibRle ? Z_RLE : Z_DEFAULT_STRATEGY);
            stream.next_in = const_cast<std::uint8_t*>(input.data());
            stream.avail_in = static_cast<uInt>(input.size());
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            deflate(&stream, Z_FINISH);
            const std::size_t size = stream.total_out;
            deflateEnd(&stream);
            return size;
        }
        case Deflater::libdeflateFast:
        case Deflater::libdeflateDefault: {
            libdeflate_compressor* compressor =
                libdeflate_alloc_compressor(deflater == Deflater::libdeflateFast ? 1 : 6);
            const std::size_t size =
                libdeflate_deflate_compress(compressor, input.data(), input.size(), out.data(), out.size());
            libdeflate_free_compressor(compressor);
            return size;
        }
    }
    return 0;
}

void BM_DeflateFilteredRows(benchmark::State& state) {
    const auto deflater = static_cast<Deflater>(state.range(0));
    const std::vector<std::uint8_t>& input = filteredRows();
    std::vector<std::uint8_t> out(input.size() * 2 + (1 << 20));
    std::size_t size = 0;
    for (auto _ : state) {
        size = deflateWith(deflater, input, out);
        benchmark::DoNotOptimize(out.data());
    }
    static const char* const kNames[] = {"own", "zlib level 1 RLE", "zlib level 1", "libdeflate 1",
                                         "libdeflate 6"};
    state.SetLabel(kNames[state.range(0)]);
    reportFile(state, size);
    state.counters["MB/s"] =
        benchmark::Counter(double(input.size()) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DeflateFilteredRows)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_EncodePngFromPicture)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodePngFromRgba)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FilterRows)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StraightRgbaFromPicture)->Unit(benchmark::kMillisecond)->UseRealTime();

void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

void dumpTo(const std::string& folder) {
    const PsdRgbaImage& rgba = benchRgba();
    writeFile(folder + "/picture.rgba", rgba.pixels.data(), rgba.pixels.size());
    const PsBytes png = encodePng(benchPicture());
    writeFile(folder + "/tessaly.png", png.data(), png.size());
}

}  // namespace
}  // namespace tessaly

int main(int argc, char** argv) {
    const std::string dumpFlag = "--dump-to=";
    const std::string pictureFlag = "--picture=";
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], pictureFlag.c_str(), pictureFlag.size()) == 0) {
            tessaly::picturePath = argv[i] + pictureFlag.size();
        } else if (std::strncmp(argv[i], dumpFlag.c_str(), dumpFlag.size()) == 0) {
            tessaly::dumpTo(argv[i] + dumpFlag.size());
        } else {
            args.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
