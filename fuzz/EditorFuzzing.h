// What the fuzzers of the editor's inputs share: one opened document, and the check that the
// groups a job or table gives never name files outside the export folder or over each other.
#pragma once

#include <cstdlib>
#include <memory>
#include <set>
#include <vector>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include "editor/psd/PsdLoader.h"
#include "editor/services/FileService.h"
#include "editor/services/JobFile.h"
#include "editor/services/JsonText.h"
#include "editor/services/OutputNames.h"
#include "editor/services/PathNames.h"
#include "editor/session/EditorSession.h"
#include "primitives/PsBytes.h"

namespace tessaly::fuzz {

// Set up once: the document every input is read against (TESSALY_FUZZ_DOCUMENT, else the
// fixture with a text and a pixel layer) and an empty folder for relative picture paths.
struct EditorFuzzing {
    std::unique_ptr<QGuiApplication> app;
    std::unique_ptr<EditorSession> session;
    QTemporaryDir pictures;

    EditorFuzzing(int* argc, char*** argv) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(*argc, *argv);
        const QByteArray chosen = qgetenv("TESSALY_FUZZ_DOCUMENT");
        const QString path = chosen.isEmpty() ? QStringLiteral(TESSALY_FIXTURES_DIR "/pt-text.psd")
                                              : QString::fromLocal8Bit(chosen);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) std::abort();
        const QByteArray bytes = file.readAll();
        PsBytes document = PsBytes::copyOf({reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                            static_cast<std::size_t>(bytes.size())});
        PsdLoadResult loaded = loadPsd(document);
        session = std::make_unique<EditorSession>(loaded.document, document, path, std::move(loaded.layers));
    }
};

// Traps when two groups' outputs would be one file on Windows, or one leaves the export folder.
inline void checkOutputNames(const std::vector<JobGroup>& groups) {
    std::vector<OutputNameSource> sources;
    QStringList headers;
    for (const JobGroup& group : groups) {
        sources.push_back({group.name, group.cells});
        for (const auto& [header, cell] : group.cells) headers << header;
    }
    const std::vector<ExportScale> scales{ExportScale{1, 0}, ExportScale{2, 0}};
    QStringList patterns{defaultNamePattern(), QStringLiteral("{group}/{group}/x"),
                         QStringLiteral("{document}/{group}-{index}")};
    for (const QString& header : headers)
        if (!header.trimmed().isEmpty() && !header.contains(u'{') && !header.contains(u'}'))
            patterns << QStringLiteral("{%1}/{group}").arg(header.trimmed());
    for (const QString& pattern : patterns) {
        if (namePatternProblem(pattern, headers)) continue;
        std::set<QString> keys;
        for (const ExportOutputName& name :
             exportOutputNames(pattern, QStringLiteral("doc"), sources, scales)) {
            for (const QString& path : name.paths) {
                if (!liesInside(QStringLiteral("/out"), QStringLiteral("/out/") + path)) __builtin_trap();
                for (const QString& part : path.split(u'/')) {
                    // Room for the longest extension within the 255 bytes file systems allow.
                    if (part.toUtf8().size() > 240 || brokenSurrogate(part)) __builtin_trap();
                    for (const QChar c : part)
                        if (c.unicode() < 0x20 || QStringView(u"\\:*?\"<>|").contains(c)) __builtin_trap();
                }
                if (!keys.insert(fileNameKey(path)).second) __builtin_trap();
            }
        }
    }
}

}  // namespace tessaly::fuzz
