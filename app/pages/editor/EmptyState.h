#pragma once

#include <QWidget>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace tessaly {

class EditorController;

// The start screen: the open button on the left, the recent files with their thumbnails and
// the last load error on the right.
class EmptyState : public QWidget {
    Q_OBJECT

public:
    explicit EmptyState(EditorController& controller, QWidget* parent = nullptr);

    QToolButton* openButton() const { return m_open; }
    QLabel* loadErrorLabel() const { return m_loadError; }
    // One per recent path, in list order; each carries its path in the "path" property.
    QList<QWidget*> recentEntries() const;
    void refresh();

private:
    void rebuildRecentList();

    EditorController& m_controller;
    QToolButton* m_open;
    QWidget* m_recentCard;
    QVBoxLayout* m_recentLayout;
    QLabel* m_noRecent;
    QLabel* m_loadError;
};

}  // namespace tessaly
