#include "EditorTestSupport.h"

#include <QEventLoop>
#include <QTimer>

namespace tessaly::test {

PsdTaggedBlock sectionBlock(PsdSectionType type) {
    const auto code = static_cast<std::uint8_t>(type);
    return {"lsct", "8BIM", PsBytes(std::vector<std::uint8_t>{0, 0, 0, code})};
}

PsdLayer pixelLayer(const std::u16string& name, PsdRectangle rectangle, int channelCount) {
    PsdLayer layer;
    layer.name = name;
    layer.rectangle = rectangle;
    const auto plane = static_cast<std::size_t>(rectangle.width() * rectangle.height());
    layer.channels.push_back({-1, PsBytes(std::vector<std::uint8_t>(plane, 255)), PsdCompression::raw});
    for (int id = 0; id < channelCount; ++id) {
        const auto value = static_cast<std::uint8_t>(40 * (id + 1));
        layer.channels.push_back({static_cast<std::int16_t>(id),
                                  PsBytes(std::vector<std::uint8_t>(plane, value)), PsdCompression::raw});
    }
    return layer;
}

PsdLayer sectionLayer(PsdSectionType type, const std::u16string& name) {
    PsdLayer layer;
    layer.name = name;
    layer.taggedBlocks.push_back(sectionBlock(type));
    return layer;
}

PsdLayer withBlock(PsdLayer layer, std::string key, PsBytes data) {
    layer.taggedBlocks.push_back({std::move(key), "8BIM", std::move(data)});
    return layer;
}

PsBytes minimalLegacyTypeTool() {
    return PsBytes(std::vector<std::uint8_t>(95, 0));
}

std::shared_ptr<const PsdDocument> documentOf(std::vector<PsdLayer> layers, PsdColorMode mode) {
    PsdDocument document;
    document.width = 4;
    document.height = 4;
    document.colorMode = mode;
    document.channelCount = 3;
    document.layers = std::move(layers);
    return std::make_shared<const PsdDocument>(std::move(document));
}

bool processEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    if (done()) return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    poll.start(2);
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

QImage PictureProbe::makeImage(int width, int height) {
    m_pixels.assign(static_cast<std::size_t>(width) * height * 4, 0x80);
    m_released = false;
    return QImage(m_pixels.data(), width, height, width * 4, QImage::Format_ARGB32_Premultiplied, &onRelease,
                  this);
}

void PictureProbe::onRelease(void* probe) {
    static_cast<PictureProbe*>(probe)->m_released = true;
}

}  // namespace tessaly::test
