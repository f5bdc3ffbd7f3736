#pragma once

#include <optional>

#include <QPoint>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace tessaly {

class ElidedLabel;

// The window's own title bar: icon and title in a drag area (drag moves the window, a double
// click maximises or restores), the screen's action buttons, and the caption buttons, which
// follow the window's maximised state.
class WindowToolbar : public QWidget {
    Q_OBJECT

public:
    explicit WindowToolbar(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    // Where the screen puts its action buttons, left of the caption buttons.
    QHBoxLayout* actions() const { return m_actions; }
    QToolButton* minimizeButton() const { return m_minimize; }
    QToolButton* maximizeButton() const { return m_maximize; }
    QToolButton* restoreButton() const { return m_restore; }
    QToolButton* closeButton() const { return m_close; }
    QWidget* dragArea() const { return m_dragArea; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void toggleMaximized();
    void setMaximized(bool maximized);

    QWidget* m_dragArea;
    ElidedLabel* m_title;
    QHBoxLayout* m_actions;
    QToolButton* m_minimize;
    QToolButton* m_maximize;
    QToolButton* m_restore;
    QToolButton* m_close;
    bool m_maximized = false;
    QWidget* m_watchedWindow = nullptr;
    // Where a drag began, when the platform cannot move the window itself.
    std::optional<QPoint> m_manualDrag;
};

}  // namespace tessaly
