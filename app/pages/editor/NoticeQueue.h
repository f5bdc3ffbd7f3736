#pragma once

#include <deque>

#include <QLabel>
#include <QTimer>

#include "pages/editor/EditorController.h"

namespace tessaly {

// The controller's notices as transient messages at the bottom of the screen, one at a time
// in arrival order: errors for 8 seconds, others for 4. None is dropped or replaced.
class NoticeQueue : public QLabel {
    Q_OBJECT

public:
    static constexpr int kErrorMs = 8000;
    static constexpr int kInfoMs = 4000;

    explicit NoticeQueue(EditorController& controller, QWidget* parent);

    // Waiting to be shown, not counting the one on screen.
    std::size_t waiting() const { return m_waiting.size(); }
    // The one on screen, if any.
    const std::optional<EditorNotice>& current() const { return m_current; }

private:
    void take();
    void showNext();
    void place();
    bool eventFilter(QObject* watched, QEvent* event) override;

    EditorController& m_controller;
    std::deque<EditorNotice> m_waiting;
    std::optional<EditorNotice> m_current;
    QTimer m_timer;
};

}  // namespace tessaly
