#include "support/BenchDocument.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "primitives/PsBinaryWriter.h"
#include "primitives/PsDescriptorCodec.h"
#include "psd/PsdChannelCompression.h"
#include "psd/PsdTaggedBlocks.h"
#include "psd/text/PsdTextEngine.h"
#include "psd/text/PsdTypeTool.h"

namespace tessaly::bench {

namespace {

struct LayerPlan {
    PsdRectangle rect;
    std::vector<StoredPlane> channels;  // ids -1, 0, 1, 2
    PsBytes blocks;                     // tagged blocks of the record
};

constexpr double kFontSize = 60;

// Glyph-like strokes: alpha in vertical bars with soft edges, the colour flat.
PsBytes makeTextPlane(std::int64_t w, std::int64_t h, int channel) {
    PsByteBuffer plane(static_cast<std::size_t>(w * h));
    for (std::int64_t y = 0; y < h; ++y) {
        std::uint8_t* row = plane.data() + y * w;
        for (std::int64_t x = 0; x < w; ++x) {
            const int phase = static_cast<int>((x + y / 8) % 24);
            const int alpha = phase < 10 ? 255 : phase < 12 ? 128 : 0;
            row[x] = static_cast<std::uint8_t>(channel < 0 ? alpha : 30 + 70 * channel);
        }
    }
    return plane.freeze();
}

// A drop shadow (multiply, 75 %, 120 degrees, distance 12, size 16) and a white outside stroke
// of 4 pixels: the effects version, the descriptor version, the effects.
PsBytes headlineStyle() {
    const auto color = [](double r, double g, double b) {
        PsDescriptor c;
        c.classId = "RGBC";
        c.items = {{"Rd  ", PsDoubleValue{r}}, {"Grn ", PsDoubleValue{g}}, {"Bl  ", PsDoubleValue{b}}};
        return PsObjectValue{c};
    };
    const auto effect = [](std::vector<PsDescriptorItem> items) {
        PsDescriptor d;
        d.items = {{"enab", PsBooleanValue{true}}, {"present", PsBooleanValue{true}}};
        d.items.insert(d.items.end(), items.begin(), items.end());
        return PsObjectValue{d};
    };
    PsDescriptor effects;
    effects.items = {
        {"masterFXSwitch", PsBooleanValue{true}},
        {"DrSh", effect({{"Md  ", PsEnumeratedValue{"BlnM", "Mltp"}},
                         {"Clr ", color(0, 0, 0)},
                         {"Opct", PsUnitFloatValue{"#Prc", 75}},
                         {"uglg", PsBooleanValue{false}},
                         {"lagl", PsUnitFloatValue{"#Ang", 120}},
                         {"Dstn", PsUnitFloatValue{"#Pxl", 12}},
                         {"Ckmt", PsUnitFloatValue{"#Prc", 0}},
                         {"blur", PsUnitFloatValue{"#Pxl", 16}}})},
        {"FrFX", effect({{"Styl", PsEnumeratedValue{"FStl", "OutF"}},
                         {"PntT", PsEnumeratedValue{"FrFl", "SClr"}},
                         {"Md  ", PsEnumeratedValue{"BlnM", "Nrml"}},
                         {"Opct", PsUnitFloatValue{"#Prc", 100}},
                         {"Sz  ", PsUnitFloatValue{"#Pxl", 4}},
                         {"Clr ", color(255, 255, 255)}})},
    };
    PsBinaryWriter w;
    w.writeUint32(0);
    w.writeUint32(16);
    w.writeBytes(PsDescriptorCodec::encode(effects).span());
    return w.takeBytes();
}

PsBytes typeToolBlocks(int index, const PsdRectangle& rect, bool styled) {
    PsdTextContent content;
    content.text = u"Headline text number " + std::u16string(1, static_cast<char16_t>(u'A' + index % 26));
    PsdTextStyle style;
    style.fontName = u"ArialMT";
    style.fontSize = kFontSize;
    content.styleRuns = {{0, static_cast<std::int64_t>(content.text.size()), style}};
    PsdTypeTool tool;
    tool.transform.tx = rect.left;
    tool.transform.ty = rect.bottom - kFontSize * 0.25;
    tool.bounds = {0, -kFontSize, static_cast<double>(rect.right - rect.left), kFontSize * 0.25};
    tool.textDescriptor.items = {{"Txt ", PsStringValue{content.text + u'\0'}},
                                 {"EngineData", PsRawValue{PsdTextEngine::encode(content)}}};
    std::vector<PsdTaggedBlock> blocks = {{"TySh", "8BIM", PsdTypeToolCodec::encode(tool)}};
    if (styled) blocks.push_back({"lfx2", "8BIM", headlineStyle()});
    return writePsdTaggedBlocks(blocks, PsdVersion::psd);
}

// Text layers in two columns of lines over the canvas.
LayerPlan textLayer(const BenchDocumentOptions& options, int index, bool large) {
    const auto w = static_cast<std::int32_t>(options.width * 0.4);
    const auto h = static_cast<std::int32_t>(kFontSize * 1.25);
    const int perColumn = (options.textLayerCount + 1) / 2;
    const auto left = static_cast<std::int32_t>(options.width * (index < perColumn ? 0.05 : 0.55));
    const auto top = static_cast<std::int32_t>(options.height * 0.05 + (index % perColumn) * h * 1.4);
    LayerPlan layer{PsdRectangle{top, left, top + h, left + w}, {}, {}};
    for (int channel = -1; channel < 3; ++channel) {
        const PsBytes plane = makeTextPlane(w, h, channel);
        layer.channels.push_back({encodePsdChannel(options.compression, plane, 8, h, large, w), w, h});
    }
    layer.blocks = typeToolBlocks(index, layer.rect, options.styledText);
    return layer;
}

// Photo-like content (gradient plus noise) inside an ellipse-ish band, flat colour elsewhere, or
// transparent elsewhere when `cutOut`. About a third of the colour samples are noisy, so
// PackBits stores roughly a quarter of the planes.
PsBytes makePlane(std::int64_t w, std::int64_t h, int channel, std::mt19937& rng, bool cutOut = false) {
    PsByteBuffer plane(static_cast<std::size_t>(w * h));
    std::uint8_t* p = plane.data();
    std::uniform_int_distribution<int> noise(-12, 12);
    const std::uint8_t flat = static_cast<std::uint8_t>(40 + 60 * channel);
    for (std::int64_t y = 0; y < h; ++y) {
        const double fy = h > 1 ? double(y) / double(h - 1) : 0.0;
        const double half = 0.21 * (0.6 + 0.4 * std::sin(fy * 3.14159));
        const auto from = static_cast<std::int64_t>(w * (0.5 - half));
        const auto to = static_cast<std::int64_t>(w * (0.5 + half));
        std::uint8_t* row = p + y * w;
        for (std::int64_t x = 0; x < w; ++x) {
            const bool inBand = x >= from && x < to;
            if (channel < 0) {
                row[x] = !cutOut || inBand ? 255 : 0;
            } else if (inBand) {
                const int base = static_cast<int>(255.0 * (0.3 * fy + 0.7 * double(x) / double(w)));
                row[x] = static_cast<std::uint8_t>(std::clamp(base + noise(rng), 0, 255));
            } else {
                row[x] = flat;
            }
        }
    }
    return plane.freeze();
}

// A photograph: a sky-like fall of light from top to bottom, broad patches of colour that change
// slowly over the picture, finer texture in the lower half (ground, foliage) and sensor noise
// of about two and a half levels. Smooth terms are products of a row and a column factor, so
// they cost a few operations per sample.
PsBytes makePhotoPlane(std::int64_t w, std::int64_t h, int channel, std::mt19937& rng) {
    PsByteBuffer plane(static_cast<std::size_t>(w * h));
    if (channel < 0) {
        std::fill(plane.data(), plane.data() + plane.size(), std::uint8_t{255});
        return plane.freeze();
    }
    std::normal_distribution<float> noise(0.0f, 2.5f);
    const double tint = 0.8 + 0.35 * channel;
    std::vector<float> columnPatch(static_cast<std::size_t>(w));
    std::vector<float> columnTexture(static_cast<std::size_t>(w));
    for (std::int64_t x = 0; x < w; ++x) {
        const double fx = double(x) / double(w);
        columnPatch[x] = static_cast<float>(std::sin(6.2 * fx * tint + channel));
        columnTexture[x] = static_cast<float>(std::sin(97.0 * fx + 1.7 * channel) * std::sin(23.0 * fx));
    }
    for (std::int64_t y = 0; y < h; ++y) {
        const double fy = double(y) / double(h);
        const auto light = static_cast<float>(70 + 25 * channel + 110 * (1 - fy) * (1 - 0.3 * fy));
        const auto patch = static_cast<float>(35 * std::cos(4.1 * fy / tint));
        const auto texture =
            static_cast<float>(fy > 0.55 ? 18 * (fy - 0.55) / 0.45 * std::sin(61.0 * fy) : 0.0);
        std::uint8_t* row = plane.data() + y * w;
        for (std::int64_t x = 0; x < w; ++x) {
            const float value = light + patch * columnPatch[x] + texture * columnTexture[x] + noise(rng);
            row[x] = static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f));
        }
    }
    return plane.freeze();
}

void writeLayerRecord(PsBinaryWriter& w, const LayerPlan& layer, int index, bool large) {
    w.writeInt32(layer.rect.top);
    w.writeInt32(layer.rect.left);
    w.writeInt32(layer.rect.bottom);
    w.writeInt32(layer.rect.right);
    w.writeUint16(layer.channels.size());
    const std::int16_t ids[] = {-1, 0, 1, 2};
    for (std::size_t c = 0; c < layer.channels.size(); ++c) {
        w.writeInt16(ids[c]);
        w.writeLength(2 + layer.channels[c].stored.size(), large);
    }
    w.writeString(std::string_view("8BIMnorm"));
    w.writeUint8(255);
    w.writeUint8(0);
    w.writeUint8(0);
    w.writeUint8(0);
    const std::string name = "Layer " + std::to_string(index + 1);
    const std::int64_t nameField = (1 + static_cast<std::int64_t>(name.size()) + 3) / 4 * 4;
    w.writeUint32(4 + 4 + nameField + layer.blocks.size());
    w.writeUint32(0);  // no mask
    w.writeUint32(0);  // no blending ranges
    w.writeUint8(name.size());
    w.writeString(name);
    w.writeZeros(nameField - 1 - static_cast<std::int64_t>(name.size()));
    w.writeBytes(layer.blocks.span());
}

}  // namespace

BenchDocumentOptions posterOptions() {
    BenchDocumentOptions options;
    options.width = 3508;
    options.height = 2480;
    options.layerCount = 5;
    options.textLayerCount = 20;
    options.photoBackground = true;
    return options;
}

std::vector<int> posterGroupTextLayers(int group, int count, int textLayerCount) {
    std::vector<int> layers{0};
    // Steps of 3 through the others, from a start that moves by one per group.
    for (int k = 0; k + 1 < count && k + 1 < textLayerCount; ++k)
        layers.push_back(1 + (group + k * 3) % (textLayerCount - 1));
    std::sort(layers.begin(), layers.end());
    layers.erase(std::unique(layers.begin(), layers.end()), layers.end());
    return layers;
}

BenchDocumentOptions styledPosterOptions() {
    BenchDocumentOptions options = posterOptions();
    options.styledText = true;
    return options;
}

BenchDocumentOptions photoOptions() {
    BenchDocumentOptions options;
    options.width = 6000;
    options.height = 4000;
    options.layerCount = 1;
    options.wholeCanvasLayers = true;
    return options;
}

BenchDocument makeBenchDocument(const BenchDocumentOptions& options) {
    const bool large = options.version == PsdVersion::psb;
    std::mt19937 rng(options.seed);
    BenchDocument result;
    std::vector<LayerPlan> layers;
    for (int i = 0; i < options.layerCount; ++i) {
        // Layers between a quarter and half of the canvas on each axis, spread over it.
        std::uniform_real_distribution<double> share(0.33, 0.70);
        auto w = static_cast<std::int32_t>(options.width * share(rng));
        auto h = static_cast<std::int32_t>(options.height * share(rng));
        const bool photo = options.photoBackground && i == 0;
        if (options.wholeCanvasLayers || photo) {
            w = static_cast<std::int32_t>(options.width);
            h = static_cast<std::int32_t>(options.height);
        }
        const auto left = static_cast<std::int32_t>((options.width - w) * (i % 7) / 6);
        const auto top = static_cast<std::int32_t>((options.height - h) * (i % 5) / 4);
        LayerPlan layer{PsdRectangle{top, left, top + h, left + w}, {}};
        for (int channel = -1; channel < 3; ++channel) {
            PsBytes plane = photo ? makePhotoPlane(w, h, channel, rng)
                                  : makePlane(w, h, channel, rng, options.photoBackground);
            PsBytes stored = encodePsdChannel(options.compression, plane, 8, h, large, w);
            layer.channels.push_back({stored, w, h});
            result.planes.push_back({stored, w, h});
            result.decodedPlaneBytes += std::int64_t{w} * h;
        }
        layers.push_back(std::move(layer));
    }
    for (int i = 0; i < options.textLayerCount; ++i) {
        layers.push_back(textLayer(options, i, large));
        for (const StoredPlane& plane : layers.back().channels) {
            result.planes.push_back(plane);
            result.decodedPlaneBytes += plane.width * plane.height;
        }
    }

    PsBinaryWriter layerInfo;
    layerInfo.writeInt16(static_cast<std::int16_t>(layers.size()));
    for (std::size_t i = 0; i < layers.size(); ++i)
        writeLayerRecord(layerInfo, layers[i], static_cast<int>(i), large);
    for (const auto& layer : layers) {
        for (const auto& channel : layer.channels) {
            layerInfo.writeUint16(static_cast<std::uint16_t>(options.compression));
            layerInfo.writeBytes(channel.stored.span());
        }
    }
    if (layerInfo.length() % 2) layerInfo.writeUint8(0);
    PsBytes layerInfoBytes = layerInfo.takeBytes();

    PsBinaryWriter w;
    w.writeString(std::string_view("8BPS"));
    w.writeUint16(static_cast<std::uint16_t>(options.version));
    w.writeZeros(6);
    w.writeUint16(3);
    w.writeUint32(options.height);
    w.writeUint32(options.width);
    w.writeUint16(8);
    w.writeUint16(static_cast<std::uint16_t>(PsdColorMode::rgb));
    w.writeUint32(0);  // colour mode data
    w.writeUint32(0);  // image resources
    const int lengthBytes = large ? 8 : 4;
    w.writeLength(lengthBytes + layerInfoBytes.size() + 4, large);
    w.writeLength(layerInfoBytes.size(), large);
    w.writeBytes(layerInfoBytes.span());
    w.writeUint32(0);  // global layer mask

    std::vector<PsBytes> merged;
    for (int channel = 0; channel < 3; ++channel) {
        merged.push_back(makePlane(options.width, options.height, channel, rng));
        result.decodedPlaneBytes += options.width * options.height;
    }
    w.writeUint16(static_cast<std::uint16_t>(options.compression));
    w.writeBytes(
        encodePsdMergedImage(merged, options.compression, 8, options.height, large, options.width).span());
    result.file = w.takeBytes();
    return result;
}

}  // namespace tessaly::bench
