// Writes a benchmark document to a file, for timing whole commands and other readers on it:
//   tessaly-bench-document OUT.psd [rle|zipPrediction|raw] [psd|psb]
//   tessaly-bench-document OUT.psd poster
//   tessaly-bench-document OUT.psd styled-poster
//   tessaly-bench-document OUT.psd photo
// The poster (3508 x 2480, a photographic background, 20 text layers) comes with
// OUT.psd.job.json: 20 groups, each replacing the text of the lowest text layer and of 5 others,
// for timing the batch export; the styled poster is the same with a drop shadow and a stroke on
// every text layer. The photo is one
// layer of 6000 x 4000, for timing a document that gives the cores only one layer to decode.
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "support/BenchDocument.h"

namespace {

constexpr int kGroups = 20;
constexpr int kEditsPerGroup = 6;

std::string posterJob(const tessaly::bench::BenchDocumentOptions& options) {
    std::string json = "{\"groups\": [\n";
    for (int g = 0; g < kGroups; ++g) {
        json += "  {\"name\": \"group " + std::to_string(g + 1) + "\", \"edits\": [";
        const std::vector<int> texts =
            tessaly::bench::posterGroupTextLayers(g, kEditsPerGroup, options.textLayerCount);
        for (std::size_t k = 0; k < texts.size(); ++k) {
            const int layer = options.layerCount + texts[k];
            json += (k ? ", " : "") + std::string("{\"layer\": ") + std::to_string(layer) +
                    ", \"text\": \"Group " + std::to_string(g + 1) + " line " + std::to_string(k + 1) + "\"}";
        }
        json += g + 1 < kGroups ? "]},\n" : "]}\n";
    }
    return json + "]}\n";
}

bool writeFile(const std::string& path, const char* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(data, static_cast<std::streamsize>(size));
    if (out) return true;
    std::cerr << "cannot write " << path << "\n";
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tessaly;
    if (argc < 2) {
        std::cerr
            << "usage: tessaly-bench-document OUT.psd [rle|zipPrediction|raw|poster|styled-poster|photo] "
               "[psd|psb]\n";
        return 2;
    }
    const std::string method = argc > 2 ? argv[2] : "rle";
    const bool styled = method == "styled-poster";
    const bool poster = method == "poster" || styled;
    bench::BenchDocumentOptions options = styled              ? bench::styledPosterOptions()
                                          : poster            ? bench::posterOptions()
                                          : method == "photo" ? bench::photoOptions()
                                                              : bench::BenchDocumentOptions{};
    options.compression = method == "raw"             ? PsdCompression::raw
                          : method == "zipPrediction" ? PsdCompression::zipPrediction
                                                      : PsdCompression::rle;
    if (argc > 3 && std::string(argv[3]) == "psb") options.version = PsdVersion::psb;
    const bench::BenchDocument doc = bench::makeBenchDocument(options);
    if (!writeFile(argv[1], reinterpret_cast<const char*>(doc.file.data()), doc.file.size())) return 1;
    if (poster) {
        const std::string job = posterJob(options);
        if (!writeFile(std::string(argv[1]) + ".job.json", job.data(), job.size())) return 1;
    }
    std::cout << doc.file.size() << " bytes, " << doc.decodedPlaneBytes << " bytes of decoded planes\n";
    return 0;
}
