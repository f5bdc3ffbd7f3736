// Data tables from other people: problems are listed, never thrown, and a table without
// problems gives groups that name their outputs inside the export folder, each its own.
#include <cstddef>
#include <cstdint>

#include "EditorFuzzing.h"
#include "editor/services/DataTable.h"

using namespace tessaly;

namespace {
fuzz::EditorFuzzing* fuzzing = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzing = new fuzz::EditorFuzzing(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const DataTableImport table =
        readDataTable(bytes, QDir(fuzzing->pictures.path()), *fuzzing->session, DataColumns{.all = true});
    // A refused table adds nothing; an accepted one gives a group per row.
    if (!table.problems.isEmpty() && !table.groups.empty()) __builtin_trap();
    if (table.problems.isEmpty() && table.groups.size() != static_cast<std::size_t>(table.rowCount))
        __builtin_trap();
    if (table.problems.isEmpty()) fuzz::checkOutputNames(table.groups);
    return 0;
}
