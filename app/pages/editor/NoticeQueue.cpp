/*
 * Shows the controller's notices one at a time, in a label floating near the bottom of its parent.
 * take() copies each new notice into a queue and clears it from the controller on the next
 * event-loop pass. showNext() puts the front notice on screen and starts a single-shot timer,
 * whose timeout hides it and shows the next one. A filter on the parent places the label again
 * whenever the parent is resized.
 */
#include "pages/editor/NoticeQueue.h"

#include <QEvent>
#include <QStyle>

namespace tessaly {

namespace {

constexpr int kBottomMargin = 44;
constexpr int kMaxWidth = 640;

}  // namespace

NoticeQueue::NoticeQueue(EditorController& controller, QWidget* parent)
    : QLabel(parent), m_controller(controller) {
    setObjectName(QStringLiteral("notice"));
    setAttribute(Qt::WA_StyledBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setWordWrap(true);
    hide();
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_current.reset();
        hide();
        showNext();
    });
    connect(&controller, &EditorController::noticeChanged, this, &NoticeQueue::take);
    parent->installEventFilter(this);
    take();
}

void NoticeQueue::take() {
    const std::optional<EditorNotice>& notice = m_controller.notice();
    // When noticeChanged reports an empty notice, nothing is queued.
    if (!notice) return;
    m_waiting.push_back(*notice);
    // After the current frame, so every reader of this notice sees it first; the copy above
    // keeps it if another one arrives meanwhile.
    QTimer::singleShot(0, this, [this] {
        m_controller.clearNotice();
        showNext();
    });
}

void NoticeQueue::showNext() {
    if (m_current || m_waiting.empty()) return;
    m_current = m_waiting.front();
    m_waiting.pop_front();
    const bool error = m_current->level == EditorNoticeLevel::error;
    setProperty("level", error ? "error" : "info");
    // Polishing again makes the style sheet pick up the changed level property.
    style()->unpolish(this);
    style()->polish(this);
    setText(m_current->message);
    place();
    show();
    raise();
    m_timer.start(error ? kErrorMs : kInfoMs);
}

void NoticeQueue::place() {
    // A parent 800 px wide gives a width of 640 at x = 80, and one 400 px wide gives 368 at x =
    // 16. The label sits 44 px above the parent's bottom edge.
    const int width = std::min(kMaxWidth, parentWidget()->width() - 32);
    setFixedWidth(width);
    adjustSize();
    move((parentWidget()->width() - width) / 2, parentWidget()->height() - height() - kBottomMargin);
}

bool NoticeQueue::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) place();
    // Returns false so the parent still handles its own resize.
    return false;
}

}  // namespace tessaly
