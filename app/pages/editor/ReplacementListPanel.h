#pragma once

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace tessaly {

class EditorController;
class EditorSession;
class GroupCommands;
class GroupDetailsDialog;

// The export formats and one card per replacement group; a card makes its group the active one.
class ReplacementListPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 320;

    ReplacementListPanel(GroupCommands& commands, EditorController& controller, QWidget* parent = nullptr);

    QCheckBox* imageTarget() const { return m_image; }
    QCheckBox* psdTarget() const { return m_psd; }
    QLabel* title() const { return m_title; }
    QPushButton* importTableButton() const { return m_importTable; }
    QPushButton* openJobButton() const { return m_openJob; }
    QPushButton* saveJobButton() const { return m_saveJob; }
    QToolButton* undoButton() const { return m_undo; }
    QToolButton* redoButton() const { return m_redo; }
    void refresh();
    // The group details of a group, which becomes the active one; one at a time, not modal.
    void showDetails(std::int64_t groupId);
    // Null while none is open.
    GroupDetailsDialog* details() const;

signals:
    // A details window was opened, to be placed beside what it edits.
    void detailsShown(GroupDetailsDialog* details);

private:
    QWidget* makeCard(std::int64_t groupId, bool active);
    QWidget* makeFileActions();
    // The table dialog, the preview of what it creates, and the groups on confirmation.
    void importDataTable();

    GroupCommands& m_commands;
    EditorSession& m_session;
    EditorController& m_controller;
    QPointer<GroupDetailsDialog> m_details;
    QToolButton* m_undo = nullptr;
    QToolButton* m_redo = nullptr;
    QLabel* m_title;
    QCheckBox* m_image;
    QCheckBox* m_psd;
    QPushButton* m_importTable = nullptr;
    QPushButton* m_openJob = nullptr;
    QPushButton* m_saveJob = nullptr;
    QScrollArea* m_scroll;
    QWidget* m_list;
    QVBoxLayout* m_listLayout;
    QWidget* m_empty;
};

}  // namespace tessaly
