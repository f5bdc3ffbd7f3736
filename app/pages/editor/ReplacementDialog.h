#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QDialog>

#include "editor/model/LayerEditMap.h"
#include "pages/editor/EditFields.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;
class QVBoxLayout;

namespace tessaly {

class EditorSession;

// What the replacement dialog hands to the controller for a new group.
struct ReplacementDraft {
    // As typed, not trimmed.
    QString name;
    LayerEditMap edits;
    bool keepTicks = true;
};

// Picks a picture for a new edit; none when cancelled or failed (the picker has told the user).
using PickReplacementImage = std::function<std::optional<PickedImage>()>;

// "输入替换内容": a new text for every ticked text layer, a new picture for the others. The
// working edits belong to no group until "确定"; cancelled, they are simply dropped.
class ReplacementDialog : public QDialog {
    Q_OBJECT

public:
    ReplacementDialog(EditorSession& session, const QString& defaultName,
                      const std::vector<std::int64_t>& ticked, PickReplacementImage pickImage,
                      QWidget* parent = nullptr);

    // The draft of a confirmed dialog.
    ReplacementDraft draft() const;
    bool hasEffectiveContent() const;
    QPushButton* confirmButton() const { return m_confirm; }
    QLineEdit* nameField() const { return m_name; }
    // The text field of a text layer, or null.
    QTextEdit* textField(std::int64_t index) const;
    // Runs the picture picking of a layer, as its button does.
    void pickImage(std::int64_t index);

private:
    // The widgets of one layer: a text field for a text layer, else the picture line and button.
    struct Card {
        QTextEdit* text = nullptr;
        QLabel* imageLine = nullptr;
        QLabel* thumbnail = nullptr;
        QPushButton* imageButton = nullptr;
    };

    void buildCard(QVBoxLayout* cards, std::int64_t index);
    void refreshImageCard(std::int64_t index);
    void refreshConfirm();

    EditorSession& m_session;
    PickReplacementImage m_pickImage;
    std::vector<std::int64_t> m_order;
    std::map<std::int64_t, std::shared_ptr<const LayerEdit>> m_edits;
    std::map<std::int64_t, std::unique_ptr<Card>> m_cards;
    QLineEdit* m_name;
    QCheckBox* m_keepTicks;
    QPushButton* m_confirm;
};

// Opens the dialog modally; the draft when confirmed.
std::optional<ReplacementDraft> showReplacementDialog(EditorSession& session, const QString& defaultName,
                                                      const std::vector<std::int64_t>& ticked,
                                                      PickReplacementImage pickImage, QWidget* parent);

}  // namespace tessaly
