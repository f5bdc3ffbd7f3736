#include "editor/services/BatchExportPictures.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <QDir>
#include <QFileInfo>

#include "editor/psd/Worker.h"

#include "editor/services/ImageImport.h"

namespace tessaly {

namespace {

// One file however many paths or links lead to it.
QString pictureKey(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // The edit's own string where it is the same: a batch holds one path per picture, not two.
    return canonical.isEmpty() || canonical == path ? path : canonical;
}

qint64 pictureBytes(const QFuture<QImage>& future) {
    if (!future.isFinished() || future.isCanceled() || future.resultCount() == 0) return 0;
    return future.result().sizeInBytes();
}

}  // namespace

BatchExportPictures::BatchExportPictures(const std::vector<const LayerEditMap*>& groups, Reader reader,
                                         qint64 keptBytes)
    : m_groups(groups), m_reader(std::move(reader)), m_keptBytes(keptBytes) {
    if (!m_reader) m_reader = readImageFile;
    m_uses.resize(m_groups.size());
    for (std::size_t position = 0; position < m_groups.size(); ++position) {
        for (const auto& [layer, edit] : *m_groups[position]) {
            const auto* image = dynamic_cast<const ImageLayerEdit*>(edit.get());
            if (!image || !image->pictureToRead()) continue;
            QString key = pictureKey(image->sourcePath);
            std::vector<std::size_t>& positions = m_positions[key];
            if (positions.empty() || positions.back() != position) positions.push_back(position);
            m_uses[position].push_back({layer, std::move(key)});
        }
    }
}

bool BatchExportPictures::hasPicturesToRead(std::size_t position) const {
    return position < m_uses.size() && !m_uses[position].empty();
}

void BatchExportPictures::startReading(std::size_t position) {
    if (position >= m_uses.size()) return;
    for (const Use& use : m_uses[position]) {
        if (m_held.contains(use.key)) continue;
        m_held.emplace(use.key, runOnWorker([reader = m_reader, path = use.key] {
                           try {
                               return reader(path);
                           } catch (const ImageImportException& e) {
                               throw ImageImportException(
                                   QStringLiteral("%1：%2").arg(QDir::toNativeSeparators(path), e.message()),
                                   std::current_exception());
                           }
                       }));
    }
}

QFuture<LayerEditMap> BatchExportPictures::edits(std::size_t position) {
    const LayerEditMap& edits = *m_groups.at(position);
    if (!hasPicturesToRead(position)) {
        startReading(position + 1);
        return QtFuture::makeReadyFuture(edits);
    }
    startReading(position);
    // Read ahead while this group is drawn.
    startReading(position + 1);
    std::vector<std::pair<std::int64_t, QFuture<QImage>>> pictures;
    std::vector<QFuture<QImage>> waiting;
    for (const Use& use : m_uses[position]) {
        pictures.emplace_back(use.layer, m_held.at(use.key));
        waiting.push_back(m_held.at(use.key));
    }
    return QtFuture::whenAll(waiting.begin(), waiting.end())
        .then([edits, pictures = std::move(pictures)](const QList<QFuture<QImage>>&) {
            LayerEditMap filled = edits;
            for (const auto& [layer, picture] : pictures) {
                auto edit = std::make_shared<ImageLayerEdit>(
                    dynamic_cast<const ImageLayerEdit&>(*filled.find(layer)));
                // Rethrows what the reading threw.
                edit->image = picture.result();
                filled.set(layer, std::move(edit));
            }
            return filled;
        });
}

std::optional<std::size_t> BatchExportPictures::nextUse(const QString& key, std::size_t after) const {
    const std::vector<std::size_t>& positions = m_positions.at(key);
    const auto next = std::upper_bound(positions.begin(), positions.end(), after);
    if (next == positions.end()) return std::nullopt;
    return *next;
}

void BatchExportPictures::release(std::size_t position) {
    if (position >= m_uses.size()) return;
    for (const Use& use : m_uses[position])
        if (!nextUse(use.key, position)) m_held.erase(use.key);
    // What the next group reads stays; of the rest, the pictures needed last go first.
    std::vector<std::pair<std::size_t, QString>> kept;
    qint64 bytes = 0;
    for (const auto& [key, picture] : m_held) {
        const std::optional<std::size_t> next = nextUse(key, position);
        if (!next || *next == position + 1) continue;
        kept.emplace_back(*next, key);
        bytes += pictureBytes(picture);
    }
    std::sort(kept.begin(), kept.end(), std::greater<>());
    for (const auto& [next, key] : kept) {
        if (bytes <= m_keptBytes) break;
        bytes -= pictureBytes(m_held.at(key));
        m_held.erase(key);
    }
}

}  // namespace tessaly
