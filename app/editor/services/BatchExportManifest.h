#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include "editor/model/EditorErrors.h"

namespace tessaly {

// One output of a batch: a file written, or left alone because it existed.
struct ExportOutputRecord {
    // The group's place in the whole batch, from 1, as the {index} field counts.
    std::size_t index = 0;
    QString group;
    // "png", "jpeg", "webp" or "psd".
    QString target;
    // The picture's size as output names give it ("1x", "2x", "w800"); empty for the PSD, which
    // has the document's own.
    QString size;
    // Relative to the folder the export was asked to write into, parts separated by "/".
    QString path;
    qint64 bytes = 0;
    // Of the file's bytes, lower-case hex.
    QString sha256;
    // What the export warned about this file: texts drawn with a fallback or overflowing, a size
    // cap missed, a picture edit a PSD leaves out.
    QStringList warnings;
    bool skipped = false;
};

// A group that failed, with the reason for the user; a group may fail at more than one output.
struct ExportFailureRecord {
    std::size_t index = 0;
    QString group;
    QString reason;
};

// How a run ended: the last line of its manifest.
struct ExportRunSummary {
    // The document's file name, and the part of the batch the run was given.
    QString document;
    int shardIndex = 0;
    int shardCount = 1;
    std::size_t batchGroups = 0;
    // The groups this run was to export, and those it came to.
    std::size_t groups = 0;
    std::size_t groupsDone = 0;
    std::size_t filesWritten = 0;
    std::size_t filesSkipped = 0;
    std::size_t groupsFailed = 0;
    bool cancelled = false;
    bool aborted = false;
};

// The manifest's lines, each one JSON object on one line (no line break), as a run writes them:
// {"type":"output"|"skipped","index","group","target","size","path","bytes","sha256","warnings"},
// {"type":"failure","index","group","reason"} and, last,
// {"type":"summary","document","shard","batchGroups","groups","groupsDone","filesWritten",
// "filesSkipped","groupsFailed","cancelled","aborted"}. "size" is null for the PSD.
QByteArray manifestLine(const ExportOutputRecord& record);
QByteArray manifestLine(const ExportFailureRecord& record);
QByteArray manifestLine(const ExportRunSummary& summary);

// Lower-case hex SHA-256 of `bytes`.
QString sha256Hex(QByteArrayView bytes);
// Of the file's content; empty when it cannot be read.
QString fileSha256Hex(const QString& path);

// A manifest that cannot be used for a retry; the message names the file and the line.
class ManifestException : public EditorException {
public:
    using EditorException::EditorException;
};

// A manifest read back: which groups of the batch it lists, and which of them failed.
struct ManifestGroups {
    // Positions in the batch from 0 and the group names the manifest gives them.
    std::vector<std::pair<std::size_t, QString>> listed;
    std::vector<std::size_t> failed;
};

// Reads a manifest's lines (`name` names it in messages). Throws ManifestException for a line
// that is not one of the manifest's objects; an empty last line and a last line cut short (a
// run killed while writing it) are passed over.
ManifestGroups readManifest(const QByteArray& text, const QString& name);

// The positions (from 0) of the batch's groups to export again: those whose last word, in the
// manifests in the order given, is a failure. Every group a manifest lists must have its name
// at its position in `batchGroupNames`, else ManifestException: the manifest is another job's.
std::vector<std::size_t> groupsToRetry(const std::vector<std::pair<QString, ManifestGroups>>& manifests,
                                       const QStringList& batchGroupNames);

}  // namespace tessaly
