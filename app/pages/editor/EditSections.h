#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <QWidget>

#include "editor/model/LayerEdit.h"
#include "pages/editor/EditFields.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTextEdit;

namespace tessaly {

class EditorSession;
class GroupCommands;
struct LayerNode;

// The new text and style overrides of one text layer in one group. Every change replaces the
// edit in the group at once, through the commands, so the canvas follows while the user types.
class TextEditSection : public QWidget {
    Q_OBJECT

public:
    TextEditSection(GroupCommands& commands, std::int64_t groupId, const LayerNode& node,
                    ShowMessage showMessage, QWidget* parent = nullptr);
    std::int64_t layerIndex() const { return m_index; }
    // Re-reads the edit into everything but the fields the user types in.
    void refresh();

    QTextEdit* textField() const { return m_text; }
    QLineEdit* familyField() const { return m_family; }
    NumberField* sizeField() const { return m_size; }
    NumberField* lineHeightField() const { return m_lineHeight; }
    NumberField* spacingField() const { return m_spacing; }
    QComboBox* alignBox() const { return m_align; }
    ColorField* colorField() const { return m_color; }
    QCheckBox* shrinkBox() const { return m_shrink; }
    QPushButton* restoreButton() const { return m_restore; }

private:
    std::shared_ptr<const TextLayerEdit> edit() const;
    void build(const TextLayerEdit& edit);
    void changeOverrides(const TextStyleOverridesChanges& changes, const QString& what);
    void store(std::shared_ptr<TextLayerEdit> edit, const QString& what);

    GroupCommands& m_commands;
    EditorSession& m_session;
    std::int64_t m_groupId;
    std::int64_t m_index;
    ShowMessage m_showMessage;
    QWidget* m_body = nullptr;
    QTextEdit* m_text = nullptr;
    QLineEdit* m_family = nullptr;
    NumberField* m_size = nullptr;
    NumberField* m_lineHeight = nullptr;
    NumberField* m_spacing = nullptr;
    QComboBox* m_align = nullptr;
    QComboBox* m_weight = nullptr;
    QComboBox* m_style = nullptr;
    ColorField* m_color = nullptr;
    QCheckBox* m_clip = nullptr;
    QCheckBox* m_shrink = nullptr;
    QPushButton* m_restore = nullptr;
};

// The replacement picture of one layer in one group and how it is fitted.
class ImageEditSection : public QWidget {
    Q_OBJECT

public:
    ImageEditSection(GroupCommands& commands, std::int64_t groupId, const LayerNode& node,
                     std::function<void(std::int64_t)> pickImage, QWidget* parent = nullptr);
    std::int64_t layerIndex() const { return m_index; }
    void refresh();

    QComboBox* fitBox() const { return m_fit; }
    QComboBox* alignmentBox() const { return m_alignment; }
    QSlider* opacitySlider() const { return m_opacity; }
    // "更换图片…" with a picture, "选择图片…" without.
    QPushButton* pickButton() const { return edit() ? m_pick : m_choose; }

private:
    std::shared_ptr<const ImageLayerEdit> edit() const;
    void change(const QString& what, const std::function<void(ImageLayerEdit&)>& apply);

    GroupCommands& m_commands;
    EditorSession& m_session;
    std::int64_t m_groupId;
    std::int64_t m_index;
    std::function<void(std::int64_t)> m_pickImage;
    QWidget* m_details;
    QLabel* m_empty;
    QLabel* m_thumbnail;
    QLabel* m_source;
    QLabel* m_target;
    QPushButton* m_pick;
    QPushButton* m_choose;
    QComboBox* m_fit;
    QComboBox* m_alignment;
    QLabel* m_opacityLabel;
    QSlider* m_opacity;
    QCheckBox* m_clip;
};

}  // namespace tessaly
