#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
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
    void refresh();
    // The group details dialog of a group, which becomes the active one.
    void showDetails(std::int64_t groupId);

private:
    QWidget* makeCard(std::int64_t groupId, bool active);

    EditorSession& m_session;
    EditorController& m_controller;
    QLabel* m_title;
    QCheckBox* m_image;
    QCheckBox* m_psd;
    QScrollArea* m_scroll;
    QWidget* m_list;
    QVBoxLayout* m_listLayout;
    QWidget* m_empty;
};

}  // namespace tessaly
