/*
 * Shared building blocks for the editor's dialogs: colour text conversion, layer name and text
 * previews, builders for a scrolling dialog body, titles, hints, thumbnails and layer headers,
 * plus two input widgets. ColorField keeps a swatch, a hex field and palette buttons in step and
 * passes each chosen opaque colour to its callback. NumberField reads its text only on Return and
 * passes on only finite numbers above zero. Anything else is reported through the optional
 * ShowMessage callback.
 */
#include "pages/editor/EditFields.h"

#include <array>
#include <cmath>

#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>

#include "editor/model/LayerKind.h"
#include "editor/model/LayerNode.h"

namespace tessaly {

namespace {

// One palette button is made per entry, so the array's size fixes the number of swatches.
constexpr std::array<QRgb, 10> kPalette{0xFF000000, 0xFFFFFFFF, 0xFFE53935, 0xFFFB8C00, 0xFFFDD835,
                                        0xFF43A047, 0xFF1E88E5, 0xFF8E24AA, 0xFF6D4C41, 0xFF546E7A};

// No colour paints the swatch transparent. A colour is written with HexArgb, so its alpha reaches
// the style sheet.
QString swatchStyle(std::optional<QRgb> color) {
    const QString fill =
        color ? QColor::fromRgba(*color).name(QColor::HexArgb) : QStringLiteral("transparent");
    return QStringLiteral("background:%1; border:1px solid #9e9e9e; border-radius:3px;").arg(fill);
}

}  // namespace

QString colorHex(std::optional<QRgb> color) {
    if (!color) return {};
    // The mask drops alpha, and the rest is padded to six hex digits and upper-cased. For example,
    // 0x80123abc gives "#123ABC".
    return QStringLiteral("#%1").arg(*color & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
}

std::optional<QRgb> parseColorHex(const QString& text) {
    // Every '#' is removed, not only a leading one, and then the outer blanks are trimmed. So "
    // #12#3456 " becomes "123456" and is accepted.
    const QString digits = QString(text).remove(u'#').trimmed();
    if (digits.size() != 6) return std::nullopt;
    bool ok = false;
    // toUInt in base 16 fails on any character that is not a hex digit. Six digits fit in 24 bits,
    // so the value cannot overflow.
    const uint value = digits.toUInt(&ok, 16);
    if (!ok) return std::nullopt;
    // Six digits carry no alpha, so the result is always made fully opaque.
    return 0xFF000000u | value;
}

QString layerTextPreview(const QString& text) {
    const QString flat = QString(text).replace(u'\n', u' ');
    // For example, a 30-character text keeps its first 24 characters plus "…", so a preview is
    // never longer than 25 characters.
    return flat.size() < 25 ? flat : flat.left(24) + QStringLiteral("…");
}

QString layerDisplayName(const LayerNode& node) {
    // node.layer is dereferenced without a check, so callers must pass a node that has a layer.
    const QString name = psdLayerName(*node.layer);
    return name.isEmpty() ? QStringLiteral("(未命名图层)") : name;
}

// The outer column becomes the dialog's layout(), and callers add their buttons to it afterwards.
// Because the scroll area resizes its widget, the body follows the dialog's width.
QVBoxLayout* scrollingDialogBody(QDialog* dialog, const QString& title, int width) {
    dialog->setWindowTitle(title);
    dialog->setMinimumWidth(width);
    auto* outer = new QVBoxLayout(dialog);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget;
    scroll->setWidget(body);
    outer->addWidget(scroll);
    return new QVBoxLayout(body);
}

QLabel* sectionTitle(const QString& text) {
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QLabel* thumbnailLabel(int side) {
    auto* label = new QLabel;
    label->setFixedSize(side, side);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("border: 1px solid #dddbe5;"));
    return label;
}

void showThumbnail(QLabel* label, const QImage& picture) {
    // Two pixels are left off the width for the one-pixel border that thumbnailLabel sets on each
    // side.
    const int side = label->width() - 2;
    QPixmap shown(side, side);
    shown.fill(Qt::white);
    QPainter painter(&shown);
    // A checkerboard shows what is transparent.
    const int cell = 6;
    // Each row of cells starts at 0 or at one cell width, alternating by row, and steps two cells
    // at a time. With side 70, the row at y=6 paints grey at x=6, 18, 30 and so on.
    for (int y = 0; y < side; y += cell)
        for (int x = (y / cell) % 2 * cell; x < side; x += 2 * cell)
            painter.fillRect(x, y, cell, cell, QColor(0xe6, 0xe6, 0xe6));
    if (!picture.isNull()) {
        // The picture is scaled with its aspect ratio kept and then centred. A 200×100 picture in
        // side 70 becomes 70×35, drawn at (0, 17).
        const QImage scaled = picture.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        painter.drawImage((side - scaled.width()) / 2, (side - scaled.height()) / 2, scaled);
    }
    // Painting is ended before the pixmap is handed to the label.
    painter.end();
    label->setPixmap(shown);
}

QLabel* hintLabel(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color:#757575; font-size:11px;"));
    return label;
}

QWidget* layerHeader(const LayerNode& node) {
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    const bool text = node.kind == LayerKind::text;
    auto* icon = new QLabel(text ? QStringLiteral("T") : QStringLiteral("▣"));
    icon->setStyleSheet(text ? QStringLiteral("color:#1565c0; font-weight:bold;")
                             : QStringLiteral("color:#00897b;"));
    auto* name = new QLabel(layerDisplayName(node));
    QFont font = name->font();
    font.setWeight(QFont::DemiBold);
    name->setFont(font);
    // The Ignored horizontal policy lets the name shrink below its text width, so a long name does
    // not widen the row or push the kind label out.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* kind = new QLabel(QString::fromUtf8(layerKindLabel(node.kind).data()));
    kind->setStyleSheet(QStringLiteral("color:#757575;"));
    row->addWidget(icon);
    row->addWidget(name, 1);
    row->addWidget(kind);
    return header;
}

ColorField::ColorField(std::optional<QRgb> color, std::function<void(QRgb)> onColor, QWidget* parent)
    : QWidget(parent),
      m_onColor(std::move(onColor)),
      m_swatch(new QLabel),
      m_hex(new QLineEdit(colorHex(color))) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    m_swatch->setFixedSize(24, 24);
    setSwatch(color);
    m_hex->setPlaceholderText(QStringLiteral("#RRGGBB"));
    m_hex->setMaxLength(7);
    m_hex->setFixedWidth(96);
    // The validator and the 7-character limit only block other characters. parseColorHex still
    // checks that there are exactly six digits.
    m_hex->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9a-fA-F#]*")), m_hex));
    // A typed colour is submitted on Return and again when editing finishes, for example when the
    // field loses focus.
    connect(m_hex, &QLineEdit::returnPressed, this, &ColorField::submitHex);
    connect(m_hex, &QLineEdit::editingFinished, this, &ColorField::submitHex);
    row->addWidget(m_swatch);
    row->addWidget(new QLabel(QStringLiteral("填充颜色")), 1);
    row->addWidget(m_hex);
    column->addLayout(row);

    auto* palette = new QHBoxLayout;
    palette->setSpacing(6);
    for (QRgb swatch : kPalette) {
        auto* button = new QPushButton;
        button->setFixedSize(20, 20);
        button->setToolTip(colorHex(swatch));
        button->setStyleSheet(swatchStyle(swatch));
        // setText does not emit editingFinished, so a palette click reaches the callback once,
        // directly from here.
        connect(button, &QPushButton::clicked, this, [this, swatch] {
            m_hex->setText(colorHex(swatch));
            setSwatch(swatch);
            m_onColor(swatch);
        });
        palette->addWidget(button);
    }
    palette->addStretch();
    column->addLayout(palette);
}

void ColorField::setSwatch(std::optional<QRgb> color) {
    m_swatch->setStyleSheet(swatchStyle(color));
}

void ColorField::submitHex() {
    const std::optional<QRgb> color = parseColorHex(m_hex->text());
    // Text that does not parse changes nothing: the swatch and the callback are left as they were.
    if (!color) return;
    setSwatch(color);
    m_onColor(*color);
}

NumberField::NumberField(QString label, std::function<void(double)> onNumber, ShowMessage showMessage,
                         QWidget* parent)
    : QWidget(parent),
      m_label(std::move(label)),
      m_onNumber(std::move(onNumber)),
      m_showMessage(std::move(showMessage)),
      m_field(new QLineEdit) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(new QLabel(m_label));
    // This is only an input-method hint. Validation happens in submit.
    m_field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    column->addWidget(m_field);
    // Only Return submits. Leaving the field with different text stores nothing.
    connect(m_field, &QLineEdit::returnPressed, this, &NumberField::submit);
}

void NumberField::setHint(const QString& hint) {
    m_field->setPlaceholderText(hint);
}

void NumberField::submit() {
    bool ok = false;
    const double value = m_field->text().trimmed().toDouble(&ok);
    // !(value > 0) also rejects NaN, because every comparison with NaN is false. isfinite rejects
    // infinities.
    if (!ok || !(value > 0) || !std::isfinite(value)) {
        if (m_showMessage) m_showMessage(m_label + QStringLiteral(" 需要输入大于 0 的数字"));
        return;
    }
    m_onNumber(value);
}

}  // namespace tessaly
