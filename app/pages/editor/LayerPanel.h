#pragma once

#include <functional>
#include <vector>

#include <QString>
#include <QWidget>

#include "editor/model/LayerKind.h"

class QCheckBox;
class QLabel;
class QToolButton;

namespace tessaly {

class EditorSession;
class GroupCommands;
struct LayerNode;

// One layer of the panel: eye button, kind icon, name, markers and, for text and pixel layers,
// the tick box. The row is built once per document and refreshed from the session.
class LayerRow : public QWidget {
    Q_OBJECT

public:
    LayerRow(GroupCommands& commands, const LayerNode& node, int depth, QWidget* parent = nullptr);

    const LayerNode& node() const { return m_node; }
    bool isTickable() const;
    QToolButton* eyeButton() const { return m_eye; }
    // Null for layers that cannot be ticked.
    QCheckBox* tickBox() const { return m_tick; }
    QLabel* nameLabel() const { return m_name; }
    QLabel* editMarker() const { return m_edited; }
    void refresh();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    // Fills the font lines of the name's tooltip; returns what to warn of substituted fonts.
    QString describeFonts(const LayerNode& node);

    GroupCommands& m_commands;
    EditorSession& m_session;
    const LayerNode& m_node;
    QString m_fontTip;
    QToolButton* m_eye;
    QLabel* m_name;
    QLabel* m_edited;
    QCheckBox* m_tick = nullptr;
};

// The layer tree, topmost layer first, with the count of ticked layers and the replace button.
class LayerPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 260;

    // Without `replace` the replace button stays disabled.
    LayerPanel(GroupCommands& commands, std::function<void()> replace, QWidget* parent = nullptr);

    const std::vector<LayerRow*>& rows() const { return m_rows; }
    QToolButton* replaceButton() const { return m_replace; }
    QLabel* checkedCountLabel() const { return m_count; }
    void refresh();

private:
    void addRows(const std::vector<LayerNode>& nodes, int depth, QWidget* list);

    GroupCommands& m_commands;
    EditorSession& m_session;
    QLabel* m_count;
    QToolButton* m_replace;
    bool m_canReplace = false;
    std::vector<LayerRow*> m_rows;
};

}  // namespace tessaly
