#include "editor/services/VariantSheet.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QTransform>

#include "editor/color/DocumentColor.h"
#include "editor/render/CanvasViewPainter.h"
#include "editor/render/CompositionRenderer.h"
#include "editor/render/FallbackGlyphWarnings.h"
#include "editor/session/EditorSession.h"

namespace tessaly {

namespace {

constexpr int kMargin = 32;
constexpr int kGap = 24;
constexpr int kNameGap = 8;
constexpr int kNamePixels = 15;
constexpr int kNotePixels = 13;
constexpr int kLabelHeight = kNameGap + 22 + 18;
constexpr int kBadge = 22;
constexpr QRgb kFrame = 0xFFD0D0D0;
constexpr QRgb kNameColour = 0xFF202020;
constexpr QRgb kWarningColour = 0xFFE08A00;
constexpr QRgb kFailureColour = 0xFFD32F2F;

VariantPreview failedPreview(const QString& reason) {
    VariantPreview preview;
    preview.failed = true;
    preview.warnings.push_back(QStringLiteral("渲染失败：") + reason);
    return preview;
}

QFont pixelFont(int pixels, bool bold = false) {
    QFont font;
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

void paintTile(QPainter& painter, const ContactSheetTile& tile, const QRect& cell, int pictureHeight) {
    const VariantPreview& preview = tile.preview;
    const QSize pictureSize = preview.picture.isNull() ? QSize(cell.width(), pictureHeight)
                                                       : preview.picture.size().boundedTo(cell.size());
    const QRect picture(cell.left() + (cell.width() - pictureSize.width()) / 2,
                        cell.top() + (pictureHeight - pictureSize.height()) / 2, pictureSize.width(),
                        pictureSize.height());
    painter.save();
    painter.setBrushOrigin(picture.topLeft());
    painter.fillRect(picture, transparencyCheckerBrush());
    painter.restore();
    if (!preview.picture.isNull()) painter.drawImage(picture, preview.picture);

    painter.setPen(QPen(QColor::fromRgba(kFrame), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(picture).adjusted(-0.5, -0.5, 0.5, 0.5));
    paintPreviewMarks(painter, picture, preview);

    const QRect name(cell.left(), cell.top() + pictureHeight + kNameGap, cell.width(), 22);
    painter.setFont(pixelFont(kNamePixels));
    painter.setPen(QColor::fromRgba(kNameColour));
    painter.drawText(name, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(painter.font()).elidedText(tile.name, Qt::ElideMiddle, name.width()));
    QString note;
    if (preview.failed) {
        note = QStringLiteral("渲染失败");
        painter.setPen(QColor::fromRgba(kFailureColour));
    } else if (!preview.warnings.empty()) {
        note = QStringLiteral("%1 条提示").arg(preview.warnings.size());
        painter.setPen(QColor::fromRgba(kWarningColour));
    }
    if (!note.isEmpty()) {
        painter.setFont(pixelFont(kNotePixels));
        painter.drawText(QRect(name.left(), name.bottom() + 1, name.width(), 18),
                         Qt::AlignLeft | Qt::AlignVCenter, note);
    }
}

}  // namespace

QSize fittedPreviewSize(QSize document, QSize box) {
    if (document.isEmpty() || box.isEmpty()) return {};
    const double scale = std::min(static_cast<double>(box.width()) / document.width(),
                                  static_cast<double>(box.height()) / document.height());
    return QSize(std::max(1, static_cast<int>(std::lround(document.width() * scale))),
                 std::max(1, static_cast<int>(std::lround(document.height() * scale))));
}

QFuture<VariantPreview> renderVariantPreview(EditorSession& session, LayerEditMap edits, QSize size) {
    CompositionRenderer renderer(session, std::move(edits));
    return renderer.prepareAll()
        .then(&session,
              [renderer, size]() mutable {
                  VariantPreview preview;
                  const PsdDocument& document = renderer.session().document();
                  preview.warnings = fallbackGlyphWarnings(document, renderer.edits());
                  for (QString& overflow : textOverflowWarnings(document, renderer.edits()))
                      preview.warnings.push_back(std::move(overflow));
                  const QSize paintSize =
                      size.width() * 2 < document.width && size.height() * 2 < document.height ? size * 2
                                                                                               : size;
                  // Every group's preview shares what lies below its first change.
                  preview.picture = renderer.composeOverBackdrop(
                      paintSize, QTransform::fromScale(static_cast<double>(paintSize.width()) / document.width,
                                                       static_cast<double>(paintSize.height()) / document.height));
                  DocumentColor::of(document)->toDisplay(preview.picture);
                  return preview;
              })
        .then(QtFuture::Launch::Async,
              [size](VariantPreview preview) {
                  if (preview.picture.size() != size)
                      preview.picture =
                          preview.picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                  return preview;
              })
        .onFailed([](const std::bad_alloc&) { return failedPreview(QStringLiteral("内存不足")); })
        .onFailed([](const std::exception& e) { return failedPreview(QString::fromUtf8(e.what())); })
        .onFailed([] { return failedPreview(QStringLiteral("未知错误")); });
}

void paintPreviewMarks(QPainter& painter, const QRect& picture, const VariantPreview& preview,
                       double markScale) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (preview.failed) {
        const double width = 3 * markScale;
        painter.setPen(QPen(QColor::fromRgba(kFailureColour), width));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(picture).adjusted(width / 2, width / 2, -width / 2, -width / 2));
    } else if (!preview.warnings.empty()) {
        const double edge = std::min(kBadge * markScale, picture.width() / 3.0);
        const double inset = 5 * markScale;
        const QRectF badge(picture.right() + 1 - inset - edge, picture.top() + inset, edge, edge);
        painter.setPen(QPen(Qt::white, 2 * markScale));
        painter.setBrush(QColor::fromRgba(kWarningColour));
        painter.drawEllipse(badge);
        painter.setPen(Qt::white);
        painter.setFont(pixelFont(std::max(1, static_cast<int>(edge * 0.7)), true));
        painter.drawText(badge, Qt::AlignCenter, QStringLiteral("!"));
    }
    painter.restore();
}

int contactSheetTileWidth(const ContactSheetLayout& layout) {
    const int columns = std::max(1, layout.columns);
    return std::max(1, (layout.width - 2 * kMargin - (columns - 1) * kGap) / columns);
}

QImage composeContactSheet(std::span<const ContactSheetTile> tiles, const ContactSheetLayout& layout) {
    const int columns = std::max(1, layout.columns);
    const int tileWidth = contactSheetTileWidth(layout);
    int pictureHeight = 0;
    for (const ContactSheetTile& tile : tiles)
        pictureHeight = std::max(pictureHeight, tile.preview.picture.height());
    if (pictureHeight == 0) pictureHeight = std::max(1, tileWidth * 3 / 4);
    const int rows = std::max<int>(1, (static_cast<int>(tiles.size()) + columns - 1) / columns);
    const int height = 2 * kMargin + rows * (pictureHeight + kLabelHeight) + (rows - 1) * kGap;

    QImage sheet(std::max(layout.width, 2 * kMargin + tileWidth), height,
                 QImage::Format_ARGB32_Premultiplied);
    if (sheet.isNull()) throw std::bad_alloc();
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const int column = static_cast<int>(i) % columns;
        const int row = static_cast<int>(i) / columns;
        const QRect cell(kMargin + column * (tileWidth + kGap),
                         kMargin + row * (pictureHeight + kLabelHeight + kGap), tileWidth,
                         pictureHeight + kLabelHeight);
        paintTile(painter, tiles[i], cell, pictureHeight);
    }
    return sheet;
}

}  // namespace tessaly
