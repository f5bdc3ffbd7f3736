#include "editor/services/BatchExportManifest.h"

#include <cmath>
#include <map>

#include <openssl/sha.h>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace tessaly {

namespace {

// Members in the order they are added, which QJsonObject (sorted by key) would not keep: "type"
// first reads best in a log.
class LineWriter {
public:
    LineWriter& field(const char* key, const QString& value) { return raw(key, quoted(value)); }
    LineWriter& field(const char* key, std::size_t value) {
        return raw(key, QByteArray::number(qulonglong(value)));
    }
    LineWriter& field(const char* key, qint64 value) { return raw(key, QByteArray::number(value)); }
    LineWriter& field(const char* key, bool value) { return raw(key, value ? "true" : "false"); }
    LineWriter& nullableField(const char* key, const QString& value) {
        return raw(key, value.isEmpty() ? QByteArray("null") : quoted(value));
    }
    LineWriter& field(const char* key, const QStringList& values) {
        QByteArray list("[");
        for (qsizetype i = 0; i < values.size(); ++i) list += (i > 0 ? "," : "") + quoted(values[i]);
        return raw(key, list + ']');
    }
    QByteArray line() const { return m_line + '}'; }

private:
    LineWriter& raw(const char* key, const QByteArray& value) {
        m_line += (m_line.size() > 1 ? "," : "") + quoted(QString::fromLatin1(key)) + ':' + value;
        return *this;
    }

    static QByteArray quoted(const QString& text) {
        QByteArray out("\"");
        for (const char c : text.toUtf8()) {
            const auto byte = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                out += '\\';
                out += c;
            } else if (c == '\n') {
                out += "\\n";
            } else if (c == '\t') {
                out += "\\t";
            } else if (byte < 0x20) {
                out += "\\u00" + QByteArray::number(byte, 16).rightJustified(2, '0');
            } else {
                out += c;
            }
        }
        return out + '"';
    }

    QByteArray m_line = "{";
};

LineWriter outputLine(const ExportOutputRecord& record) {
    LineWriter line;
    line.field("type", record.skipped ? QStringLiteral("skipped") : QStringLiteral("output"))
        .field("index", record.index)
        .field("group", record.group)
        .field("target", record.target)
        .nullableField("size", record.size)
        .field("path", record.path)
        .field("bytes", record.bytes)
        .field("sha256", record.sha256)
        .field("warnings", record.warnings);
    return line;
}

[[noreturn]] void refuse(const QString& name, int line, const QString& reason) {
    throw ManifestException(QStringLiteral("manifest %1, line %2: %3").arg(name).arg(line).arg(reason));
}

}  // namespace

QByteArray manifestLine(const ExportOutputRecord& record) {
    return outputLine(record).line();
}

QByteArray manifestLine(const ExportFailureRecord& record) {
    return LineWriter()
        .field("type", QStringLiteral("failure"))
        .field("index", record.index)
        .field("group", record.group)
        .field("reason", record.reason)
        .line();
}

QByteArray manifestLine(const ExportRunSummary& summary) {
    return LineWriter()
        .field("type", QStringLiteral("summary"))
        .field("document", summary.document)
        .field("shard", QStringLiteral("%1/%2").arg(summary.shardIndex).arg(summary.shardCount))
        .field("batchGroups", summary.batchGroups)
        .field("groups", summary.groups)
        .field("groupsDone", summary.groupsDone)
        .field("filesWritten", summary.filesWritten)
        .field("filesSkipped", summary.filesSkipped)
        .field("groupsFailed", summary.groupsFailed)
        .field("cancelled", summary.cancelled)
        .field("aborted", summary.aborted)
        .line();
}

QString sha256Hex(QByteArrayView bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<std::size_t>(bytes.size()),
           digest);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), sizeof digest).toHex());
}

QString fileSha256Hex(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    // Mapped, so a large file is not copied into memory first.
    if (file.size() > 0) {
        if (uchar* mapped = file.map(0, file.size())) {
            const QString digest =
                sha256Hex(QByteArrayView(reinterpret_cast<const char*>(mapped), file.size()));
            file.unmap(mapped);
            return digest;
        }
    }
    const QByteArray bytes = file.readAll();
    return file.error() == QFileDevice::NoError ? sha256Hex(bytes) : QString();
}

ManifestGroups readManifest(const QByteArray& text, const QString& name) {
    ManifestGroups groups;
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const bool last = i + 1 == lines.size();
        if (line.trimmed().isEmpty()) continue;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        // A run killed while it wrote its last line leaves it without its line break.
        if (error.error != QJsonParseError::NoError && last) continue;
        const int number = static_cast<int>(i) + 1;
        if (!document.isObject()) refuse(name, number, QStringLiteral("not a JSON object"));
        const QJsonObject object = document.object();
        const QString type = object["type"].toString();
        if (type == u"summary") continue;
        if (type != u"output" && type != u"skipped" && type != u"failure")
            refuse(name, number, QStringLiteral("\"type\" is none of output, skipped, failure, summary"));
        const double index = object["index"].toDouble(-1);
        if (!object["group"].isString() || !(index >= 1) || index != std::floor(index) || index > 1e9)
            refuse(name, number, QStringLiteral("needs a group's \"index\" (from 1) and \"group\" name"));
        const auto position = static_cast<std::size_t>(index) - 1;
        groups.listed.emplace_back(position, object["group"].toString());
        if (type == u"failure") groups.failed.push_back(position);
    }
    return groups;
}

std::vector<std::size_t> groupsToRetry(const std::vector<std::pair<QString, ManifestGroups>>& manifests,
                                       const QStringList& batchGroupNames) {
    std::map<std::size_t, bool> failed;
    for (const auto& [name, groups] : manifests) {
        for (const auto& [position, group] : groups.listed) {
            if (position >= static_cast<std::size_t>(batchGroupNames.size()))
                throw ManifestException(
                    QStringLiteral("manifest %1 lists group %2, but this batch has %3 groups; "
                                   "retry with the job or table the manifest was written for")
                        .arg(name)
                        .arg(position + 1)
                        .arg(batchGroupNames.size()));
            const QString& own = batchGroupNames[static_cast<qsizetype>(position)];
            if (own != group)
                throw ManifestException(
                    QStringLiteral("manifest %1 lists group %2 as \"%3\", but it is \"%4\" in this batch; "
                                   "retry with the job or table the manifest was written for")
                        .arg(name)
                        .arg(position + 1)
                        .arg(group, own));
            failed[position] = false;
        }
        for (const std::size_t position : groups.failed) failed[position] = true;
    }
    std::vector<std::size_t> retry;
    for (const auto& [position, didFail] : failed)
        if (didFail) retry.push_back(position);
    return retry;
}

}  // namespace tessaly
