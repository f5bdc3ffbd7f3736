#include "pages/editor/WindowToolbar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QWindow>

#include "pages/editor/ElidedLabel.h"
#include "pages/editor/Icons.h"
#include "pages/editor/Theme.h"

namespace tessaly {

namespace {

QToolButton* captionButton(IconKind icon, const QString& name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(makeIcon(icon, theme::onSurface, 16));
    button->setIconSize(QSize(16, 16));
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

}  // namespace

WindowToolbar::WindowToolbar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("windowToolbar"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(40);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_dragArea = new QWidget(this);
    auto* dragLayout = new QHBoxLayout(m_dragArea);
    dragLayout->setContentsMargins(12, 0, 8, 0);
    dragLayout->setSpacing(8);
    auto* icon = new QLabel(m_dragArea);
    icon->setPixmap(makeIcon(IconKind::layers, theme::primary, 18).pixmap(18, 18));
    dragLayout->addWidget(icon);
    m_title = new ElidedLabel(QStringLiteral("Tessaly"), m_dragArea);
    m_title->setStyleSheet(QStringLiteral("font-weight: 600;"));
    dragLayout->addWidget(m_title, 1);
    m_dragArea->installEventFilter(this);
    for (QWidget* child : {static_cast<QWidget*>(icon), static_cast<QWidget*>(m_title)}) {
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    layout->addWidget(m_dragArea, 1);

    m_actions = new QHBoxLayout();
    m_actions->setContentsMargins(0, 0, 8, 0);
    m_actions->setSpacing(2);
    layout->addLayout(m_actions);

    m_minimize = captionButton(IconKind::minimize, QStringLiteral("captionButton"), this);
    m_maximize = captionButton(IconKind::maximize, QStringLiteral("captionButton"), this);
    m_restore = captionButton(IconKind::restore, QStringLiteral("captionButton"), this);
    m_close = captionButton(IconKind::close, QStringLiteral("closeCaptionButton"), this);
    m_minimize->setToolTip(QStringLiteral("最小化"));
    m_maximize->setToolTip(QStringLiteral("最大化"));
    m_restore->setToolTip(QStringLiteral("还原"));
    m_close->setToolTip(QStringLiteral("关闭"));
    for (QToolButton* button : {m_minimize, m_maximize, m_restore, m_close}) layout->addWidget(button);
    m_restore->hide();

    connect(m_minimize, &QToolButton::clicked, this, [this] { window()->showMinimized(); });
    connect(m_maximize, &QToolButton::clicked, this, [this] { window()->showMaximized(); });
    connect(m_restore, &QToolButton::clicked, this, [this] { window()->showNormal(); });
    connect(m_close, &QToolButton::clicked, this, [this] { window()->close(); });
}

void WindowToolbar::setTitle(const QString& title) {
    m_title->setText(title);
}

QString WindowToolbar::title() const {
    return m_title->text();
}

void WindowToolbar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_watchedWindow == window()) return;
    if (m_watchedWindow) m_watchedWindow->removeEventFilter(this);
    m_watchedWindow = window();
    m_watchedWindow->installEventFilter(this);
    setMaximized(m_watchedWindow->isMaximized());
}

void WindowToolbar::toggleMaximized() {
    if (window()->isMaximized()) {
        window()->showNormal();
    } else {
        window()->showMaximized();
    }
}

void WindowToolbar::setMaximized(bool maximized) {
    if (maximized == m_maximized) return;
    m_maximized = maximized;
    m_maximize->setVisible(!maximized);
    m_restore->setVisible(maximized);
}

bool WindowToolbar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_watchedWindow && event->type() == QEvent::WindowStateChange) {
        setMaximized(m_watchedWindow->isMaximized());
        return false;
    }
    if (watched != m_dragArea) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    switch (event->type()) {
        case QEvent::MouseButtonDblClick:
            if (mouse->button() == Qt::LeftButton) toggleMaximized();
            return true;
        case QEvent::MouseButtonPress:
            if (mouse->button() != Qt::LeftButton) return false;
            // The system move keeps snapping and multi-monitor rules; moving by hand is the fallback.
            if (QWindow* handle = window()->windowHandle(); !handle || !handle->startSystemMove()) {
                if (!window()->isMaximized())
                    m_manualDrag = mouse->globalPosition().toPoint() - window()->pos();
            }
            return true;
        case QEvent::MouseMove:
            if (m_manualDrag) window()->move(mouse->globalPosition().toPoint() - *m_manualDrag);
            return m_manualDrag.has_value();
        case QEvent::MouseButtonRelease:
            m_manualDrag.reset();
            return false;
        default:
            return false;
    }
}

}  // namespace tessaly
