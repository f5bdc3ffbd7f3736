#include "editor/render/LayerMasks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <QPainter>

#include "editor/render/RenderCanvas.h"
#include "primitives/PsBinaryReader.h"
#include "primitives/PsExceptions.h"
#include "primitives/PsVectorPath.h"

namespace tessaly {

namespace {

// The rectangle is given from the layer's top-left corner.
constexpr int kRelativeToLayer = 0x01;
constexpr int kDisabled = 0x02;
constexpr int kFromVectorData = 0x08;
constexpr int kHasParameters = 0x10;

// The mask record beyond the rectangle the decoder keeps: bytes 16 and 17 are the default colour
// and the flags; a record of 36 bytes or more goes on with the real user mask's flags, default
// colour and rectangle; the optional parameters follow.
struct MaskRecord {
    int defaultColor = 0;
    int flags = 0;
    double userDensity = 1.0;
    double userFeather = 0.0;
    double vectorDensity = 1.0;
    double vectorFeather = 0.0;
    std::optional<int> realDefaultColor;
    int realFlags = 0;
};

MaskRecord readMaskRecord(const PsBytes& data) {
    MaskRecord record;
    if (data.size() < 18) return record;
    record.defaultColor = data[16];
    record.flags = data[17];
    std::size_t parametersStart = 18;
    if (data.size() >= 36) {
        record.realFlags = data[18];
        record.realDefaultColor = data[19];
        parametersStart = 36;
    }
    if (!(record.flags & kHasParameters)) return record;
    try {
        PsBinaryReader reader(data.slice(parametersStart, data.size() - parametersStart));
        const int parameters = reader.readUint8();
        if (parameters & 0x01) record.userDensity = reader.readUint8() / 255.0;
        if (parameters & 0x02) record.userFeather = reader.readFloat64();
        if (parameters & 0x04) record.vectorDensity = reader.readUint8() / 255.0;
        if (parameters & 0x08) record.vectorFeather = reader.readFloat64();
    } catch (const PsFormatException&) {
        // Parameters cut short keep their defaults.
    }
    if (!std::isfinite(record.userFeather)) record.userFeather = 0;
    if (!std::isfinite(record.vectorFeather)) record.vectorFeather = 0;
    return record;
}

QRect toQRect(const PsdRectangle& rect) {
    return {rect.left, rect.top, static_cast<int>(std::min<std::int64_t>(rect.width(), INT32_MAX - 1)),
            static_cast<int>(std::min<std::int64_t>(rect.height(), INT32_MAX - 1))};
}

// The plane as 8-bit alpha; null when its size does not match the rectangle.
QImage maskPicture(const PsdDocument& document, const PsdChannel& channel, const QRect& rect) {
    if (rect.isEmpty()) return {};
    const std::int64_t samples = std::int64_t{rect.width()} * rect.height();
    const std::uint8_t* data = channel.data.data();
    switch (document.depth) {
        case 8:
            if (static_cast<std::int64_t>(channel.data.size()) != samples) return {};
            // A view of the plane, alive as long as the document.
            return QImage(data, rect.width(), rect.height(), rect.width(), QImage::Format_Alpha8);
        case 16:
        case 32: {
            const int bytes = document.depth / 8;
            if (static_cast<std::int64_t>(channel.data.size()) != samples * bytes) return {};
            QImage picture(rect.size(), QImage::Format_Alpha8);
            if (picture.isNull()) return {};
            for (int y = 0; y < rect.height(); ++y) {
                std::uint8_t* row = picture.scanLine(y);
                const std::uint8_t* source = data + std::int64_t{y} * rect.width() * bytes;
                for (int x = 0; x < rect.width(); ++x, source += bytes) {
                    if (bytes == 2) {
                        row[x] =
                            static_cast<std::uint8_t>(((source[0] << 8 | source[1]) * 255 + 32767) / 65535);
                    } else {
                        const std::uint32_t bits = std::uint32_t{source[0]} << 24 |
                                                   std::uint32_t{source[1]} << 16 |
                                                   std::uint32_t{source[2]} << 8 | source[3];
                        float value;
                        std::memcpy(&value, &bits, 4);
                        const float unit = std::isfinite(value) ? std::clamp(value, 0.f, 1.f) : 0.f;
                        row[x] = static_cast<std::uint8_t>(std::lround(unit * 255.f));
                    }
                }
            }
            return picture;
        }
        default:
            return {};
    }
}

std::optional<PixelMask> pixelMask(const PsdDocument& document, const PsdLayer& layer,
                                   const MaskRecord& record, bool hasVectorMask) {
    const PsdLayerMask& mask = *layer.mask;
    // With a real user mask, -2 is the vector mask as Photoshop rasterised it and -3 the user's.
    const PsdChannel* real = mask.realRectangle ? layer.channel(-3) : nullptr;
    PixelMask result;
    const PsdChannel* channel = nullptr;
    if (real && record.realDefaultColor) {
        if (record.realFlags & kDisabled) return std::nullopt;
        channel = real;
        result.rect = toQRect(*mask.realRectangle);
        result.defaultValue = *record.realDefaultColor;
    } else {
        if (record.flags & kDisabled) return std::nullopt;
        if ((record.flags & kFromVectorData) && hasVectorMask) return std::nullopt;
        channel = layer.channel(-2);
        result.rect = toQRect(mask.rectangle);
        result.defaultValue = record.defaultColor;
        if (record.flags & kRelativeToLayer) {
            result.rect.translate(layer.rectangle.left, layer.rectangle.top);
        }
    }
    result.density = record.userDensity;
    result.feather = record.userFeather;
    if (channel) result.picture = maskPicture(document, *channel, result.rect);
    // A mask that is its default colour everywhere and white changes nothing.
    if (result.picture.isNull() && result.defaultValue == 255) return std::nullopt;
    return result;
}

QPointF toPoint(const PsPathPoint& point, const PsdDocument& document) {
    return {point.horizontal * static_cast<double>(document.width),
            point.vertical * static_cast<double>(document.height)};
}

struct PathComponent {
    int operation = 1;
    QPainterPath path;
};

// Subpaths in file order; a subpath with operation -1 belongs to the component before it.
std::vector<PathComponent> pathComponents(const PsVectorPath& vector, const PsdDocument& document,
                                          bool& initiallyFilled) {
    std::vector<PathComponent> components;
    std::vector<const PsBezierKnotRecord*> knots;
    bool closed = false;
    std::size_t expected = 0;
    const auto flush = [&] {
        if (knots.empty() || components.empty()) return;
        QPainterPath& path = components.back().path;
        path.moveTo(toPoint(knots.front()->anchor, document));
        const std::size_t segments = closed ? knots.size() : knots.size() - 1;
        for (std::size_t i = 0; i < segments; ++i) {
            const PsBezierKnotRecord& from = *knots[i];
            const PsBezierKnotRecord& to = *knots[(i + 1) % knots.size()];
            path.cubicTo(toPoint(from.controlAfter, document), toPoint(to.controlBefore, document),
                         toPoint(to.anchor, document));
        }
        if (closed) path.closeSubpath();
        knots.clear();
    };
    for (const PsPathRecord& record : vector.records) {
        if (const auto* length = std::get_if<PsSubpathLengthRecord>(&record)) {
            flush();
            closed = length->closed;
            expected = length->knotCount;
            if (length->operation != -1 || components.empty()) {
                components.push_back({length->operation, QPainterPath()});
                components.back().path.setFillRule(Qt::OddEvenFill);
            }
        } else if (const auto* knot = std::get_if<PsBezierKnotRecord>(&record)) {
            if (knots.size() < expected) knots.push_back(knot);
        } else if (const auto* fill = std::get_if<PsPathInitialFillRecord>(&record)) {
            initiallyFilled = fill->value != 0;
        }
    }
    flush();
    return components;
}

// The shape operations of the components in order: 0 excludes the overlap, 1 adds, 2 subtracts,
// 3 intersects. A first subtract or intersect starts from everything.
QPainterPath combinedPath(const PsVectorPath& vector, const PsdDocument& document) {
    bool initiallyFilled = false;
    const std::vector<PathComponent> components = pathComponents(vector, document, initiallyFilled);
    QPainterPath everything;
    everything.addRect(
        QRectF(-1, -1, static_cast<double>(document.width) + 2, static_cast<double>(document.height) + 2));
    if (components.size() == 1 && !initiallyFilled && components.front().operation != 2 &&
        components.front().operation != 3)
        return components.front().path;
    QPainterPath area = initiallyFilled ? everything : QPainterPath();
    bool first = true;
    for (const PathComponent& component : components) {
        const QPainterPath& shape = component.path;
        switch (component.operation) {
            case 0:
                area = area.united(shape).subtracted(area.intersected(shape));
                break;
            case 2:
                area = (first && !initiallyFilled ? everything : area).subtracted(shape);
                break;
            case 3:
                area = (first && !initiallyFilled ? everything : area).intersected(shape);
                break;
            default:
                area = area.united(shape);
                break;
        }
        first = false;
    }
    return area;
}

std::optional<VectorMask> vectorMask(const PsdDocument& document, const PsdLayer& layer,
                                     const MaskRecord& record) {
    const PsdTaggedBlock* block = layer.taggedBlock("vsms");
    if (!block) block = layer.taggedBlock("vmsk");
    if (!block || block->data.size() < 8) return std::nullopt;
    const PsBytes& data = block->data;
    const std::uint32_t flags =
        std::uint32_t{data[4]} << 24 | std::uint32_t{data[5]} << 16 | std::uint32_t{data[6]} << 8 | data[7];
    if (flags & 0x04) return std::nullopt;
    // Anything but whole 26-byte records after the header is left as it is.
    const std::size_t recordBytes = (data.size() - 8) / 26 * 26;
    PsVectorPath path;
    try {
        path = PsVectorPathCodec::decode(data.slice(8, recordBytes));
    } catch (const PsFormatException&) {
        return std::nullopt;
    }
    VectorMask mask;
    mask.path = combinedPath(path, document);
    mask.inverted = flags & 0x01;
    mask.density = record.vectorDensity;
    mask.feather = record.vectorFeather;
    return mask;
}

// Three box blurs of the alpha in each direction come close to a Gaussian of sigma = radius / 2.
void featherAlpha(QImage& coverage, double radius) {
    const double sigma = radius / 2.0;
    const int half = static_cast<int>(std::lround((std::sqrt(4.0 * sigma * sigma + 1.0) - 1.0) / 2.0));
    if (half < 1) return;
    const int width = coverage.width();
    const int height = coverage.height();
    std::vector<int> line(static_cast<std::size_t>(std::max(width, height)));
    std::vector<int> sums(line.size() + 1);
    const auto blurLine = [&](int count, auto&& get, auto&& set) {
        for (int pass = 0; pass < 3; ++pass) {
            for (int i = 0; i < count; ++i) line[i] = get(i);
            sums[0] = 0;
            for (int i = 0; i < count; ++i) sums[i + 1] = sums[i] + line[i];
            for (int i = 0; i < count; ++i) {
                const int from = std::max(0, i - half);
                const int to = std::min(count, i + half + 1);
                set(i, (sums[to] - sums[from] + (to - from) / 2) / (to - from));
            }
        }
    };
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(coverage.scanLine(y));
        blurLine(
            width, [&](int x) { return qAlpha(row[x]); }, [&](int x, int a) { row[x] = qRgba(a, a, a, a); });
    }
    for (int x = 0; x < width; ++x) {
        const auto pixel = [&](int y) -> QRgb& { return reinterpret_cast<QRgb*>(coverage.scanLine(y))[x]; };
        blurLine(
            height, [&](int y) { return qAlpha(pixel(y)); },
            [&](int y, int a) { pixel(y) = qRgba(a, a, a, a); });
    }
}

// Feather, then density: a value v becomes 1 - density (1 - v).
void finishCoverage(QImage& coverage, const QTransform& toCoverage, double feather, double density) {
    const double scale = std::sqrt(std::abs(toCoverage.determinant()));
    if (feather > 0) featherAlpha(coverage, feather * scale);
    if (density >= 1.0) return;
    const int keep = 255 - static_cast<int>(std::lround(std::clamp(density, 0.0, 1.0) * 255.0));
    for (int y = 0; y < coverage.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(coverage.scanLine(y));
        for (int x = 0; x < coverage.width(); ++x) {
            const int a = keep + (255 - keep) * qAlpha(row[x]) / 255;
            row[x] = qRgba(a, a, a, a);
        }
    }
}

void paintPixelMask(QImage& coverage, const QTransform& toCoverage, const PixelMask& mask) {
    {
        QPainter p(&coverage);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(coverage.rect(), QColor(0, 0, 0, mask.defaultValue));
        if (!mask.picture.isNull()) {
            p.setTransform(toCoverage);
            p.setRenderHint(QPainter::SmoothPixmapTransform, toCoverage.type() > QTransform::TxTranslate);
            p.drawImage(QRectF(mask.rect), mask.picture);
        }
    }
    finishCoverage(coverage, toCoverage, mask.feather, mask.density);
}

void paintVectorMask(QImage& coverage, const QTransform& toCoverage, const VectorMask& mask) {
    {
        QPainter p(&coverage);
        p.setRenderHint(QPainter::Antialiasing);
        if (mask.inverted) {
            p.fillRect(coverage.rect(), Qt::black);
            p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        }
        p.setTransform(toCoverage);
        p.fillPath(mask.path, Qt::black);
    }
    finishCoverage(coverage, toCoverage, mask.feather, mask.density);
}

}  // namespace

LayerMasks layerMasks(const PsdDocument& document, const PsdLayer& layer) {
    LayerMasks masks;
    const MaskRecord record = layer.mask ? readMaskRecord(layer.mask->data) : MaskRecord{};
    masks.vector = vectorMask(document, layer, record);
    if (layer.mask) masks.pixel = pixelMask(document, layer, record, masks.vector.has_value());
    return masks;
}

namespace {

// At 1:1 on whole pixels the mask's bytes multiply the layer directly, with no coverage picture.
bool multiplyPixelMask(RenderCanvas& canvas, const PixelMask& mask) {
    const QTransform& transform = canvas.transform();
    if (transform.type() > QTransform::TxTranslate || mask.feather > 0 || mask.density < 1.0) return false;
    const double dx = transform.dx();
    const double dy = transform.dy();
    if (dx != std::floor(dx) || dy != std::floor(dy)) return false;
    const QPoint shift(static_cast<int>(dx), static_cast<int>(dy));
    const QRect device = mask.rect.translated(shift);
    const int outside = mask.defaultValue;
    const auto scaled = [](QRgb pixel, int m) {
        const auto channel = [m](int c) { return (c * m + 127) / 255; };
        return qRgba(channel(qRed(pixel)), channel(qGreen(pixel)), channel(qBlue(pixel)),
                     channel(qAlpha(pixel)));
    };
    canvas.mapLayerPixels([&](QRgb* row, int count, QPoint start) {
        const int y = start.y();
        const bool rowInside = !mask.picture.isNull() && y >= device.top() && y <= device.bottom();
        const std::uint8_t* values = rowInside ? mask.picture.constScanLine(y - device.top()) : nullptr;
        for (int i = 0; i < count; ++i) {
            const int x = start.x() + i;
            const int m =
                values && x >= device.left() && x <= device.right() ? values[x - device.left()] : outside;
            if (m != 255) row[i] = m == 0 ? 0 : scaled(row[i], m);
        }
    });
    return true;
}

}  // namespace

void applyLayerMasks(RenderCanvas& canvas, const LayerMasks& masks) {
    if (masks.pixel && !multiplyPixelMask(canvas, *masks.pixel)) {
        canvas.maskLayer([&](QImage& coverage, const QTransform& toCoverage) {
            paintPixelMask(coverage, toCoverage, *masks.pixel);
        });
    }
    if (masks.vector) {
        canvas.maskLayer([&](QImage& coverage, const QTransform& toCoverage) {
            paintVectorMask(coverage, toCoverage, *masks.vector);
        });
    }
}

}  // namespace tessaly
