#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tessaly {

class EditorController;
class EditorSession;

// The export formats and one card per replacement group; a card makes its group the active one.
class ReplacementListPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 320;

    ReplacementListPanel(EditorSession& session, EditorController& controller, QWidget* parent = nullptr);

    QCheckBox* imageTarget() const { return m_image; }
    QCheckBox* psdTarget() const { return m_psd; }
    QLabel* title() const { return m_title; }
    QPushButton* importTableButton() const { return m_importTable; }
    QPushButton* openJobButton() const { return m_openJob; }
    QPushButton* saveJobButton() const { return m_saveJob; }
    void refresh();
    // The group details dialog of a group, which becomes the active one.
    void showDetails(std::int64_t groupId);

private:
    QWidget* makeCard(std::int64_t groupId, bool active);
    QWidget* makeFileActions();
    // The table dialog, the preview of what it creates, and the groups on confirmation.
    void importDataTable();

    EditorSession& m_session;
    EditorController& m_controller;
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
