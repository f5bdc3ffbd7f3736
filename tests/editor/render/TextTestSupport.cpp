#include "TextTestSupport.h"

#include <QPainter>

#include "editor/render/FontResolver.h"

namespace tessaly::test {

EditTextStyle latinStyle(double fontSize) {
    EditTextStyle style = defaultStyle(fontSize);
    style.fontFamily = QStringLiteral("DejaVu Sans");
    return style;
}

EditTextStyle defaultStyle(double fontSize) {
    return buildEditTextStyle(std::nullopt, resolveFont(std::nullopt), {}, fontSize);
}

double unwrappedWidth(const QString& text, const EditTextStyle& style) {
    return layoutEditText(TextAlign::left, style, text, 0).size().width();
}

QImage rendered(const LaidOutText& text, QSize size, QPointF topLeft) {
    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    text.draw(painter, topLeft);
    return picture;
}

QRect inkBounds(const QImage& picture, int threshold) {
    QRect bounds;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (qAlpha(picture.pixel(x, y)) >= threshold) bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

QList<QRgb> opaqueColors(const QImage& picture) {
    QList<QRgb> colors;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            if (qAlpha(pixel) == 255 && !colors.contains(pixel)) colors.append(pixel);
        }
    }
    return colors;
}

}  // namespace tessaly::test
