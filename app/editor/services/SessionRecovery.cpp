#include "editor/services/SessionRecovery.h"

#include <algorithm>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "editor/services/FileService.h"
#include "editor/services/JobFileWriter.h"
#include "editor/services/PngEncoder.h"
#include "editor/services/SessionExport.h"
#include "editor/session/EditorSession.h"

namespace tessaly {

namespace {

const QString kJobName = QStringLiteral("groups.json");
const QString kDocumentKey = QStringLiteral("document");

std::span<const std::uint8_t> bytesOf(const QByteArray& data) {
    return {reinterpret_cast<const std::uint8_t*>(data.constData()), static_cast<std::size_t>(data.size())};
}

}  // namespace

SessionRecovery::SessionRecovery(QString folder) : m_folder(std::move(folder)) {}

QString SessionRecovery::folderFor(const QString& documentPath) const {
    const QByteArray key = QCryptographicHash::hash(QFileInfo(documentPath).absoluteFilePath().toUtf8(),
                                                    QCryptographicHash::Sha1)
                               .toHex()
                               .left(16);
    return QDir(m_folder).filePath(QString::fromLatin1(key));
}

void SessionRecovery::save(const EditorSession& session) const {
    if (!session.hasGroups()) return remove(session.path());
    const QDir folder(folderFor(session.path()));
    const QString jobPath = folder.filePath(kJobName);
    JobFilePlan plan = planJobFile(jobPath, snapshotGroups(session), session);
    QJsonObject job = QJsonDocument::fromJson(plan.json).object();
    job.insert(kDocumentKey, QFileInfo(session.path()).absoluteFilePath());
    const FileService files;
    // The planner never names a picture after a file that exists, so the job file in place
    // keeps its pictures until the new one replaces it; only then do the old ones go.
    QStringList kept{kJobName};
    for (const auto& [path, picture] : plan.pictures) {
        files.writeBytes(path, encodePng(picture).span());
        kept << QFileInfo(path).fileName();
    }
    for (const QJsonValue& group : job[QStringLiteral("groups")].toArray())
        for (const QJsonValue& edit : group[QStringLiteral("edits")].toArray())
            if (edit[QStringLiteral("image")].isString()) kept << edit[QStringLiteral("image")].toString();
    files.writeBytes(jobPath, bytesOf(QJsonDocument(job).toJson(QJsonDocument::Compact)));
    for (const QString& name : folder.entryList({QStringLiteral("*.png")}, QDir::Files))
        if (!kept.contains(name)) QFile::remove(folder.filePath(name));
}

void SessionRecovery::remove(const QString& documentPath) const {
    QDir folder(folderFor(documentPath));
    if (folder.exists()) folder.removeRecursively();
}

std::optional<SessionRecovery::Entry> SessionRecovery::read(const QString& jobPath) const {
    QFile file(jobPath);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QJsonObject job = QJsonDocument::fromJson(file.readAll()).object();
    const QString document = job[kDocumentKey].toString();
    const int groups = static_cast<int>(job[QStringLiteral("groups")].toArray().size());
    if (document.isEmpty() || groups == 0) return std::nullopt;
    return Entry{document, jobPath, groups, QFileInfo(jobPath).lastModified()};
}

std::optional<SessionRecovery::Entry> SessionRecovery::find(const QString& documentPath) const {
    return read(QDir(folderFor(documentPath)).filePath(kJobName));
}

std::vector<SessionRecovery::Entry> SessionRecovery::entries() const {
    std::vector<Entry> found;
    const QDir root(m_folder);
    for (const QString& name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (auto entry = read(QDir(root.filePath(name)).filePath(kJobName)))
            found.push_back(std::move(*entry));
    std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) { return a.saved > b.saved; });
    return found;
}

std::vector<JobGroup> SessionRecovery::load(const Entry& entry, const EditorSession& session) const {
    QFile file(entry.jobPath);
    if (!file.open(QIODevice::ReadOnly))
        throw JobFileException(QStringLiteral("cannot read %1: %2").arg(entry.jobPath, file.errorString()));
    QJsonObject job = QJsonDocument::fromJson(file.readAll()).object();
    job.remove(kDocumentKey);
    const QDir folder = QFileInfo(entry.jobPath).absoluteDir();
    std::vector<JobGroup> groups =
        parseJob(QJsonDocument(job).toJson(QJsonDocument::Compact), folder, session);
    // A picture kept here existed only in memory, and this folder goes once the work is saved or
    // dropped: the picture is in memory only again, so a job file saves it as a file of its own.
    const QString kept = folder.absolutePath() + u'/';
    for (JobGroup& group : groups) {
        LayerEditMap edits;
        for (const auto& [index, edit] : group.edits) {
            const auto* image = dynamic_cast<const ImageLayerEdit*>(edit.get());
            if (!image || !image->sourcePath.startsWith(kept)) {
                edits.set(index, edit);
                continue;
            }
            auto inMemory = std::make_shared<ImageLayerEdit>(*image);
            inMemory->sourcePath.clear();
            edits.set(index, std::move(inMemory));
        }
        for (const auto& [index, visible] : group.edits.visibilityChanges())
            edits.setVisibility(index, visible);
        group.edits = std::move(edits);
    }
    return groups;
}

}  // namespace tessaly
