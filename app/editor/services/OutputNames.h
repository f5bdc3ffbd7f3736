#pragma once

#include <optional>
#include <utility>
#include <vector>

#include <QString>
#include <QStringList>

#include "editor/model/ReplacementGroup.h"
#include "editor/services/ExportScale.h"

namespace tessaly {

// The pattern of today's layout: a folder per group holding files named after it.
QString defaultNamePattern();

// A table row's cells by column header, for `{column name}` fields.
using NameColumns = TableCells;

// What one group gives the fields of a name pattern.
struct OutputNameSource {
    QString group;
    NameColumns columns;
};

// Why `pattern` cannot name files, or nothing when it can. A pattern is folder and file names
// separated by "/" (or "\"), none empty, of text and the fields {document}, {group}, {index},
// {scale} and the headers in `columns`.
std::optional<QString> namePatternProblem(const QString& pattern, const QStringList& columns);

// The fields a usable pattern names besides the built-in ones: table columns.
QStringList namePatternColumns(const QString& pattern);

// Where one group's outputs go.
struct ExportOutputName {
    // One per scale, relative to the export folder, "/"-separated, without an extension.
    std::vector<QString> paths;
    // Says what the group's name became when it had to be shortened or was a reserved one.
    QString renamedNotice;
};

// The paths of each group's outputs at each scale. Each part is made a valid file name (checkFileName) after
// its fields are expanded, so a "/" in a group name never makes a folder. {index} counts from
// 1, zero-padded to the width of the group count; {scale} is the size's name ("2x", "w800").
// A pattern without {scale} gives every size after the first the suffix "@2x", "@w800"… on
// the file name. A group whose paths an earlier group has taken (compared by fileNameKey, as
// Windows compares them) gets " (2)", " (3)"… on each
// part that holds one of its own fields ({group}, {index}, a column), or on the file name when
// none does. The pattern must be usable (namePatternProblem).
std::vector<ExportOutputName> exportOutputNames(const QString& pattern, const QString& document,
                                                const std::vector<OutputNameSource>& groups,
                                                const std::vector<ExportScale>& scales);

}  // namespace tessaly
