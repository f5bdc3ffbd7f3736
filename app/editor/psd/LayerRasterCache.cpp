#include "editor/psd/LayerRasterCache.h"

#include <QDebug>
#include <QFutureWatcher>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <limits>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "editor/color/DocumentColor.h"
#include "editor/model/LayerNode.h"
#include "editor/psd/BackgroundWorkers.h"
#include "editor/psd/LayerTreeBuilder.h"
#include "primitives/PsExceptions.h"
#include "primitives/PsMappedFile.h"
#include "psd/PsdPixels.h"

namespace tessaly {

struct LayerRasterCache::Entry {
    bool done = false;
    QImage picture;
    std::optional<QString> error;
    // ensureImage calls made while the decode was pending.
    std::vector<QPromise<std::optional<QImage>>> waiters;

    std::optional<QImage> result() const {
        if (error) return std::nullopt;
        return picture;
    }
};

namespace {

// From this many pixels on, a picture is read in two halves at once: a document of one large layer
// (a flattened photo) then uses both cores, where several layers are decoded side by side anyway.
constexpr std::int64_t kSplitPixels = std::int64_t{8} << 20;

void readPicture(const PsdLayerPixelReader& reader, QImage& picture) {
    static_assert(sizeof(QRgb) == sizeof(std::uint32_t));
    auto* pixels = reinterpret_cast<std::uint32_t*>(picture.bits());
    const auto stride = static_cast<std::size_t>(picture.bytesPerLine()) / sizeof(QRgb);
    const std::int64_t height = reader.height();
    if (reader.width() * height < kSplitPixels || std::thread::hardware_concurrency() < 2) {
        reader.readPremultiplied(0, height, pixels, stride);
        return;
    }
    const std::int64_t half = height / 2;
    std::exception_ptr lowerFault;
    {
        std::optional<std::jthread> lower;
        const auto readLower = [&] {
            try {
                reader.readPremultiplied(half, height - half,
                                         pixels + static_cast<std::size_t>(half) * stride, stride);
            } catch (...) {
                lowerFault = std::current_exception();
            }
        };
        try {
            lower.emplace(readLower);
        } catch (const std::system_error&) {
            readLower();  // no thread to spare: one after the other
        }
        reader.readPremultiplied(0, half, pixels, stride);
    }
    if (lowerFault) std::rethrow_exception(lowerFault);
}

// Made straight from the layer's stored rows, without a plane or an RGBA copy in between.
QImage toPicture(const PsdDocument& document, const PsdLayer& layer) {
    const std::shared_ptr<const DocumentColor> color = DocumentColor::of(document);
    const PsdLayerPixelReader reader(document, layer, color->layerConverter());
    if (reader.width() == 0 || reader.height() == 0) return {};
    constexpr std::int64_t maxEdge = std::numeric_limits<int>::max() / 4;
    if (reader.width() > maxEdge || reader.height() > maxEdge) throw std::bad_alloc();
    QImage picture(static_cast<int>(reader.width()), static_cast<int>(reader.height()),
                   QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull()) throw std::bad_alloc();
    readPicture(reader, picture);
    return picture;
}

}  // namespace

LayerRasterCache::Decoded LayerRasterCache::decode(const PsdDocument& document, const PsdLayer& layer) {
    try {
        if (!hasLayerPixels(document, layer)) throw PsFormatException("图层缺少颜色通道");
        QImage picture = toPicture(document, layer);
        // The picture now holds what the file's pages of these channels did.
        for (const PsdChannel& channel : layer.channels) releasePsFilePages(channel.stored);
        const std::int64_t bytes = layer.rectangle.width() * layer.rectangle.height() * 4;
        return {std::move(picture), bytes, std::nullopt};
    } catch (const std::exception& e) {
        return {{}, 0, QString::fromUtf8(e.what())};
    } catch (...) {
        return {{}, 0, QStringLiteral("unknown error")};
    }
}

void LayerRasterCache::warnFailed(const PsdLayer& layer, const QString& error) {
    qWarning().noquote() << QStringLiteral("图层「%1」像素解码失败：%2").arg(psdLayerName(layer), error);
}

LayerRasterCache::LayerRasterCache(std::shared_ptr<const PsdDocument> document,
                                   std::function<void()> onChanged)
    : m_document(std::move(document)), m_onChanged(std::move(onChanged)) {}

LayerRasterCache::~LayerRasterCache() = default;

std::optional<QImage> LayerRasterCache::imageFor(std::int64_t index,
                                                 const std::shared_ptr<const PsdLayer>& layer) {
    const std::shared_ptr<Entry> entry = entryFor(index, layer);
    if (!entry->done || entry->error) return std::nullopt;
    return entry->picture;
}

QFuture<std::optional<QImage>> LayerRasterCache::ensureImage(std::int64_t index,
                                                             const std::shared_ptr<const PsdLayer>& layer) {
    const std::shared_ptr<Entry> entry = entryFor(index, layer);
    if (entry->done) return QtFuture::makeReadyFuture(entry->result());
    QPromise<std::optional<QImage>>& waiter = entry->waiters.emplace_back();
    waiter.start();
    return waiter.future();
}

bool LayerRasterCache::isFailed(std::int64_t index) const {
    auto it = m_entries.find(index);
    return it != m_entries.end() && it->second->error.has_value();
}

void LayerRasterCache::dispose() {
    for (auto& [index, entry] : m_entries) entry->picture = QImage();
    m_entries.clear();
    m_decodedBytes = 0;
}

std::shared_ptr<LayerRasterCache::Entry> LayerRasterCache::entryFor(
    std::int64_t index, const std::shared_ptr<const PsdLayer>& layer) {
    if (auto it = m_entries.find(index); it != m_entries.end()) return it->second;
    // The pending entry is stored before the decode starts, so a second request finds it.
    auto entry = std::make_shared<Entry>();
    m_entries.emplace(index, entry);
    // A child of m_context: destroying the cache disconnects it from a decode still running.
    auto* watcher = new QFutureWatcher<Decoded>(&m_context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, &m_context,
                     [this, watcher, index, entry, layer] {
                         Decoded decoded = watcher->future().takeResult();
                         watcher->deleteLater();
                         finish(index, *layer, *entry, std::move(decoded));
                     });
    watcher->setFuture(QtConcurrent::run(
        backgroundWorkers(), [document = m_document, layer] { return decode(*document, *layer); }));
    return entry;
}

void LayerRasterCache::finish(std::int64_t index, const PsdLayer& layer, Entry& entry, Decoded decoded) {
    if (entry.done) return;
    auto current = m_entries.find(index);
    const bool reachable = current != m_entries.end() && current->second.get() == &entry;
    if (decoded.error) {
        entry.error = decoded.error;
        warnFailed(layer, *decoded.error);
    } else if (reachable) {
        entry.picture = std::move(decoded.picture);
        m_decodedBytes += decoded.rgbaBytes;
    } else {
        // Disposed meanwhile: the picture is dropped, not counted, and nobody gets it.
        entry.error = QStringLiteral("disposed");
    }
    entry.done = true;
    for (QPromise<std::optional<QImage>>& waiter : entry.waiters) {
        waiter.addResult(entry.result());
        waiter.finish();
    }
    entry.waiters.clear();
    if (m_onChanged) m_onChanged();
}

}  // namespace tessaly
