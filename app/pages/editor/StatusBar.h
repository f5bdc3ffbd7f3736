#pragma once

#include <QStringList>
#include <QWidget>

class QHBoxLayout;

namespace tessaly {

class EditorController;

// Document facts, zoom, counts and the renderer's warnings of its last paint, in one line.
class StatusBar : public QWidget {
    Q_OBJECT

public:
    explicit StatusBar(EditorController& controller, QWidget* parent = nullptr);

    // The texts of the items shown, in order.
    QStringList items() const { return m_items; }
    void refresh();

private:
    void connectSession();

    EditorController& m_controller;
    QHBoxLayout* m_layout;
    QStringList m_items;
};

// The zoom as the status bar shows it: 0.2375 gives "24%".
QString zoomText(double scale);

}  // namespace tessaly
