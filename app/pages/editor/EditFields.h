#pragma once

#include <functional>
#include <optional>

#include <QImage>
#include <QRgb>
#include <QString>
#include <QWidget>

class QDialog;
class QLabel;
class QVBoxLayout;
class QLayout;
class QLineEdit;

namespace tessaly {

struct LayerNode;

// A picture the user picked, with the base name its labels show.
struct PickedImage {
    QString sourceName;
    QImage image;
    QString sourcePath;
};

// Shows a transient message to the user (the main screen's notices).
using ShowMessage = std::function<void(const QString& message)>;

// "#RRGGBB" in upper case; empty for no colour.
QString colorHex(std::optional<QRgb> color);
// The opaque colour of six hexadecimal digits, "#" signs and surrounding blanks ignored; none
// for anything else.
std::optional<QRgb> parseColorHex(const QString& text);
// The layer text preview of the dialogs: line breaks as spaces, cut to 24 characters and "…"
// from 25 on.
QString layerTextPreview(const QString& text);
// The layer's name, or "(未命名图层)".
QString layerDisplayName(const LayerNode& node);

// Gives `dialog` its title, width and a scrolling body; returns the body's column. The dialog's
// own layout holds the scroll area; buttons go below it.
QVBoxLayout* scrollingDialogBody(QDialog* dialog, const QString& title, int width);

QLabel* sectionTitle(const QString& text);
// A square for a picture's thumbnail, `side` pixels wide; showThumbnail fills it.
QLabel* thumbnailLabel(int side);
// `picture` scaled to fit the label, over a checkerboard where it is transparent.
void showThumbnail(QLabel* label, const QImage& picture);
QLabel* hintLabel(const QString& text);
// Kind icon, semi-bold name (elided) and kind label of a layer.
QWidget* layerHeader(const LayerNode& node);

// A colour swatch, "填充颜色", a hex field and a row of ten palette swatches.
class ColorField : public QWidget {
    Q_OBJECT

public:
    ColorField(std::optional<QRgb> color, std::function<void(QRgb)> onColor, QWidget* parent = nullptr);
    void setSwatch(std::optional<QRgb> color);
    QLineEdit* hexField() const { return m_hex; }

private:
    void submitHex();

    std::function<void(QRgb)> m_onColor;
    QLabel* m_swatch;
    QLineEdit* m_hex;
};

// A dense number field that passes numbers above 0 to its callback; anything else is refused
// with "<label> 需要输入大于 0 的数字".
class NumberField : public QWidget {
    Q_OBJECT

public:
    NumberField(QString label, std::function<void(double)> onNumber, ShowMessage showMessage,
                QWidget* parent = nullptr);
    QLineEdit* field() const { return m_field; }
    void setHint(const QString& hint);

private:
    void submit();

    QString m_label;
    std::function<void(double)> m_onNumber;
    ShowMessage m_showMessage;
    QLineEdit* m_field;
};

}  // namespace tessaly
