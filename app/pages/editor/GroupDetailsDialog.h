#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QDialog>

#include "editor/model/LayerEditMap.h"

#include "pages/editor/EditFields.h"

class QLineEdit;
class QVBoxLayout;

namespace tessaly {

class EditorSession;
class GroupCommands;
class ImageEditSection;
class TextEditSection;

// "替换方案详情": the name and every layer edit of one group, changed live through the commands.
// Not modal, so the canvas stays usable beside it; Enter confirms a field and keeps it open.
// Closes itself when the group disappears.
class GroupDetailsDialog : public QDialog {
    Q_OBJECT

public:
    // `pickImage` gets the group's id and the layer's index.
    GroupDetailsDialog(GroupCommands& commands, std::int64_t groupId,
                       std::function<void(std::int64_t, std::int64_t)> pickImage, ShowMessage showMessage,
                       QWidget* parent = nullptr);

    std::int64_t groupId() const { return m_groupId; }
    QLineEdit* nameField() const { return m_name; }
    TextEditSection* textSection(std::int64_t index) const;
    ImageEditSection* imageSection(std::int64_t index) const;
    // Runs the remove button of a layer.
    void removeLayer(std::int64_t index);
    // Runs the undo button of a layer the group shows or hides.
    void undoVisibility(std::int64_t index);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void onSessionChanged();
    void rebuild();

    GroupCommands& m_commands;
    EditorSession& m_session;
    std::int64_t m_groupId;
    std::function<void(std::int64_t, std::int64_t)> m_pickImage;
    ShowMessage m_showMessage;
    QLineEdit* m_name;
    QWidget* m_layers;
    QVBoxLayout* m_layerColumn;
    std::vector<std::int64_t> m_shownIndices;
    std::vector<LayerEditMap::Visibility> m_shownVisibility;
    std::vector<TextEditSection*> m_textSections;
    std::vector<ImageEditSection*> m_imageSections;
};

}  // namespace tessaly
