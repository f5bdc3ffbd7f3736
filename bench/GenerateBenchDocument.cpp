// Writes the benchmark document to a file, for timing other readers on the same bytes:
//   tessaly-bench-document OUT.psd [rle|zipPrediction|raw] [psd|psb]
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "support/BenchDocument.h"

int main(int argc, char** argv) {
    using namespace tessaly;
    if (argc < 2) {
        std::cerr << "usage: tessaly-bench-document OUT.psd [rle|zipPrediction|raw] [psd|psb]\n";
        return 2;
    }
    bench::BenchDocumentOptions options;
    const std::string method = argc > 2 ? argv[2] : "rle";
    options.compression = method == "raw"             ? PsdCompression::raw
                          : method == "zipPrediction" ? PsdCompression::zipPrediction
                                                      : PsdCompression::rle;
    if (argc > 3 && std::string(argv[3]) == "psb") options.version = PsdVersion::psb;
    const bench::BenchDocument doc = bench::makeBenchDocument(options);
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(doc.file.data()), static_cast<std::streamsize>(doc.file.size()));
    if (!out) {
        std::cerr << "cannot write " << argv[1] << "\n";
        return 1;
    }
    std::cout << doc.file.size() << " bytes, " << doc.decodedPlaneBytes << " bytes of decoded planes\n";
    return 0;
}
