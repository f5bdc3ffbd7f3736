#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <QFuture>
#include <QImage>

#include "psd/PsdDocument.h"

namespace tessaly::test {

PsdTaggedBlock sectionBlock(PsdSectionType type);
// A record with colour channels 0..channelCount-1 (one byte per pixel each) and transparency.
PsdLayer pixelLayer(const std::u16string& name, PsdRectangle rectangle = {0, 0, 2, 2}, int channelCount = 3);
PsdLayer sectionLayer(PsdSectionType type, const std::u16string& name = u"");
PsdLayer withBlock(PsdLayer layer, std::string key, PsBytes data);
// The smallest legacy type tool ("tySh") that validates: no faces, styles or lines.
PsBytes minimalLegacyTypeTool();
std::shared_ptr<const PsdDocument> documentOf(std::vector<PsdLayer> layers,
                                              PsdColorMode mode = PsdColorMode::rgb);

// Runs the event loop until `done` holds or the deadline passes; returns `done()`.
bool processEventsUntil(const std::function<bool()>& done,
                        std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Runs the event loop until `future` finishes; its result, or its error rethrown.
template <class T>
T await(QFuture<T> future) {
    if (!processEventsUntil([&] { return future.isFinished(); })) throw std::runtime_error("timed out");
    return future.result();
}

// A picture whose pixel buffer reports when the last QImage sharing it lets go.
// Must outlive every copy of the image it made.
class PictureProbe {
public:
    QImage makeImage(int width = 2, int height = 2);
    bool released() const { return m_released; }

private:
    static void onRelease(void* probe);
    std::vector<uchar> m_pixels;
    bool m_released = false;
};

}  // namespace tessaly::test
