#include "editor/render/Artboard.h"

#include "editor/render/FillLayer.h"
#include "primitives/PsDescriptorCodec.h"
#include "primitives/PsExceptions.h"

namespace tessaly {

namespace {

double numberOf(const PsDescriptor& descriptor, std::string_view key) {
    return descriptorNumber(descriptor, key).value_or(0);
}

}  // namespace

std::optional<Artboard> layerArtboard(const PsdLayer& layer) {
    const PsdTaggedBlock* block = nullptr;
    for (const char* key : {"artb", "artd", "abdd"}) {
        if (!block) block = layer.taggedBlock(key);
    }
    // A 32-bit descriptor version, then the descriptor.
    if (!block || block->data.size() <= 4) return std::nullopt;
    PsDescriptor settings;
    try {
        settings = PsDescriptorCodec::decodePrefix(block->data.slice(4, block->data.size() - 4)).descriptor;
    } catch (const PsFormatException&) {
        return std::nullopt;
    }
    const auto* rect = settings.valueAs<PsObjectValue>("artboardRect");
    if (!rect) return std::nullopt;
    const PsDescriptor& r = rect->descriptor;
    Artboard artboard;
    artboard.rect = QRectF(QPointF(numberOf(r, "Left"), numberOf(r, "Top ")),
                           QPointF(numberOf(r, "Rght"), numberOf(r, "Btom")));
    // 1 white, 2 black, 3 transparent, 4 the colour given.
    const bool given = settings.value("artboardBackgroundType") != nullptr;
    switch (given ? static_cast<int>(numberOf(settings, "artboardBackgroundType")) : 1) {
        case 1:
            artboard.background = QColor(Qt::white);
            break;
        case 2:
            artboard.background = QColor(Qt::black);
            break;
        case 4:
            if (const auto* color = settings.valueAs<PsObjectValue>("Clr ")) {
                artboard.background = descriptorColor(color->descriptor);
            }
            break;
        default:
            break;
    }
    return artboard;
}

}  // namespace tessaly
