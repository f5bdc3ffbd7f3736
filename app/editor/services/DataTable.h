#pragma once

#include <cstdint>
#include <vector>

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QStringList>

#include "editor/model/LayerKind.h"
#include "editor/services/JobFile.h"

namespace tessaly {

class EditorSession;

// One record of a table, numbered as a spreadsheet numbers its rows: the first record is row 1,
// blank records count, a quoted line break does not start a new row.
struct TableRecord {
    int row = 0;
    QStringList cells;
};

// Splits UTF-8 text (with or without a byte-order mark) or UTF-16 text with a byte-order mark
// into records. Fields are separated by tabs when the first record has one, else by commas; a
// quoted field may hold separators, line breaks and doubled quotes. Throws JobFileException for
// other encodings, text after a closing quote and a quote that is never closed.
std::vector<TableRecord> splitDelimitedText(const QByteArray& bytes);

// What one column of a table feeds.
struct DataTableColumn {
    // A visibility column ("LAYER:visible" or "LAYER:显示") shows or hides a layer of any kind; a
    // style column ("LAYER:color", "LAYER:fontSize" and every other field of a job's "style")
    // sets that style of a text layer.
    // A data column names no layer: its cells only fill the output names' column fields.
    enum class Role { groupName, layer, visibility, style, data, unused };

    QString header;
    Role role = Role::unused;
    // The job file's name of the style field, for a style column.
    QString styleKey;
    std::int64_t layerIndex = -1;
    LayerKind kind = LayerKind::unknown;
    QString layerName;
};

// Which columns that name no layer a table keeps as data columns instead of refusing them.
struct DataColumns {
    // Every such column: the window shows what each column does before it imports.
    bool all = false;
    // These headers only: the command line's name pattern fields.
    QStringList names;

    bool accepts(const QString& header) const { return all || names.contains(header); }
};

// A data table checked against the session: one group per row after the header, blank rows
// left out. `groups` is filled only when there are no problems, so a refused table adds nothing.
struct DataTableImport {
    // The table's file, when it was read from one.
    QString path;
    std::vector<DataTableColumn> columns;
    int rowCount = 0;
    // Each names the row and the column.
    QStringList problems;
    std::vector<JobGroup> groups;
};

// Columns name layers as job files do (an exact name or "#INDEX"), or the group name ("name" or
// "方案名"). A text layer's cell is its text, a pixel layer's cell a picture path relative to
// `baseDir`; an empty cell leaves the layer as it is. A style cell takes the values a job's style
// field takes; with no text in the row the layer keeps its own text in that style.
// Every group keeps its row's cells by header for the output names. Pictures are read as `loading`
// says.
DataTableImport readDataTable(const QByteArray& bytes, const QDir& baseDir, const EditorSession& session,
                              const DataColumns& dataColumns = {},
                              PictureLoading loading = PictureLoading::decode);

// Reads the table at `path`; pictures are relative to its folder.
DataTableImport loadDataTable(const QString& path, const EditorSession& session,
                              const DataColumns& dataColumns = {},
                              PictureLoading loading = PictureLoading::decode);

// The first `limit` problems, one a line, and how many more there are.
QString summarizeProblems(const QStringList& problems, int limit);

}  // namespace tessaly
