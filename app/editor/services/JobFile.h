#pragma once

#include <filesystem>
#include <map>
#include <stdexcept>
#include <vector>

#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include "editor/model/EditorErrors.h"
#include "editor/model/LayerEditMap.h"
#include "editor/model/ReplacementGroup.h"

namespace tessaly {

class EditorSession;
struct LayerNode;

// A job file that cannot be used; the message names the group, the edit and the field.
class JobFileException : public EditorException {
public:
    using EditorException::EditorException;
};

// One group of a job file, its layers resolved against the session and its pictures decoded.
struct JobGroup {
    QString name;
    LayerEditMap edits;
    // The cells of the data-table row the group was made from.
    TableCells cells;
};

// How a job's pictures are read. `decode` gives every picture edit its pixels, as the window needs
// them to show. `check` only checks each file (a regular file whose header decodes within the
// size caps) and leaves the edit's picture null with its `sourcePath`: a batch export reads each
// picture when a group needs it, so a job of many pictures never holds them all.
enum class PictureLoading { decode, check };

// Parses a whole job; relative picture paths are taken from `baseDir`. Either every group is
// valid or JobFileException is thrown, so nothing is exported from a half-read job.
std::vector<JobGroup> parseJob(const QByteArray& json, const QDir& baseDir, const EditorSession& session,
                               PictureLoading loading = PictureLoading::decode);

// Pictures read or checked so far, by their resolved path, so that every group naming one shares
// it and each file is read once.
struct JobPictures {
    PictureLoading loading = PictureLoading::decode;
    // Null pictures for files that were only checked.
    std::map<QString, QImage> byPath;
};

// The rules of a job file's "layer" and of one edit, for groups from elsewhere (data tables):
// each fails with JobFileException whose message is `where`, ": " and the reason.
// `anyKind` looks among all layers, as a visibility entry does, instead of text and pixel layers.
const LayerNode& resolveJobLayer(const QJsonValue& layer, const EditorSession& session, const QString& where,
                                 bool anyKind = false);
LayerEditMap::Entry parseJobEdit(const QJsonObject& edit, const QDir& baseDir, JobPictures& pictures,
                                 const EditorSession& session, const QString& where);

// The rules of an edit's "style" object; fails as parseJobEdit does.
void checkJobStyle(const QJsonObject& style, const QString& where);

// Reads and parses the job file at `path`.
std::vector<JobGroup> loadJobFile(const std::filesystem::path& path, const EditorSession& session,
                                  PictureLoading loading = PictureLoading::decode);

// Adds each group to the session in order; the session takes over the edits.
void addJobGroups(EditorSession& session, std::vector<JobGroup> groups);

}  // namespace tessaly
