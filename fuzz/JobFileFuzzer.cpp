// Job files from other people: either every group is read or JobFileException names the fault,
// and the groups read name their outputs inside the export folder, each its own.
#include <cstddef>
#include <cstdint>

#include "EditorFuzzing.h"

using namespace tessaly;

namespace {
fuzz::EditorFuzzing* fuzzing = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzing = new fuzz::EditorFuzzing(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray json(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        fuzz::checkOutputNames(parseJob(json, QDir(fuzzing->pictures.path()), *fuzzing->session));
    } catch (const JobFileException&) {
    }
    return 0;
}
