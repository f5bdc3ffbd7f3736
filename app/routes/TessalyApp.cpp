#include "routes/TessalyApp.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QMouseEvent>
#include <QScreen>
#include <QSettings>
#include <QVBoxLayout>
#include <QWindow>

#include "pages/editor/EditorView.h"
#include "routes/AppRouter.h"

namespace tessaly {

namespace {

// How far from the window's border a press resizes instead of reaching the screen.
constexpr int kResizeBorder = 5;

Qt::CursorShape cursorFor(Qt::Edges edges) {
    if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge))
        return Qt::SizeFDiagCursor;
    if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge))
        return Qt::SizeBDiagCursor;
    if (edges & (Qt::LeftEdge | Qt::RightEdge)) return Qt::SizeHorCursor;
    return Qt::SizeVerCursor;
}

}  // namespace

TessalyApp::TessalyApp(ServiceRegistry& services, QString settingsPath, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), m_settingsPath(std::move(settingsPath)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_screen = AppRouter::build(AppRouter::kInitialPath, services, this);
    layout->addWidget(m_screen);
    setMouseTracking(true);
    qApp->installEventFilter(this);
}

void TessalyApp::prepareWindow() {
    if (windowState() & Qt::WindowFullScreen) showNormal();
    setWindowState(windowState() & ~(Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized));
    setMinimumSize(kMinimumSize);
    setWindowTitle(QStringLiteral("Tessaly"));

    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), kDefaultSize);
    QRect placed(QPoint(0, 0), kDefaultSize);
    placed.moveCenter(available.center());

    bool maximized = false;
    if (!m_settingsPath.isEmpty()) {
        QSettings settings(m_settingsPath, QSettings::IniFormat);
        const QRect saved = settings.value(QStringLiteral("window/geometry")).toRect();
        // A place on a screen that is no longer there is forgotten.
        bool visible = false;
        for (const QScreen* candidate : QGuiApplication::screens()) {
            visible = visible || candidate->availableGeometry().intersects(saved);
        }
        if (saved.isValid() && visible) placed = saved;
        maximized = settings.value(QStringLiteral("window/maximized"), false).toBool();
    }
    resize(placed.size().expandedTo(kMinimumSize));
    move(placed.topLeft());
    if (maximized) setWindowState(windowState() | Qt::WindowMaximized);
}

void TessalyApp::saveGeometry() const {
    if (m_settingsPath.isEmpty()) return;
    QSettings settings(m_settingsPath, QSettings::IniFormat);
    settings.setValue(QStringLiteral("window/geometry"),
                      normalGeometry().isValid() ? normalGeometry() : geometry());
    settings.setValue(QStringLiteral("window/maximized"), isMaximized());
}

void TessalyApp::closeEvent(QCloseEvent* event) {
    if (auto* editor = qobject_cast<EditorView*>(m_screen); editor && !editor->closeRequested()) {
        event->ignore();
        return;
    }
    saveGeometry();
    event->accept();
}

Qt::Edges TessalyApp::edgesAt(const QPoint& position) const {
    Qt::Edges edges;
    if (isMaximized() || isFullScreen()) return edges;
    if (position.x() < kResizeBorder) edges |= Qt::LeftEdge;
    if (position.x() >= width() - kResizeBorder) edges |= Qt::RightEdge;
    if (position.y() < kResizeBorder) edges |= Qt::TopEdge;
    if (position.y() >= height() - kResizeBorder) edges |= Qt::BottomEdge;
    return edges;
}

bool TessalyApp::eventFilter(QObject* watched, QEvent* event) {
    // The window has no frame: its border strip resizes it, whichever widget lies under it.
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    const Qt::Edges edges = edgesAt(mapFromGlobal(mouse->globalPosition().toPoint()));
    if (type == QEvent::MouseMove && mouse->buttons() == Qt::NoButton) {
        if (edges) {
            setCursor(cursorFor(edges));
            m_edgeCursor = true;
        } else if (m_edgeCursor) {
            unsetCursor();
            m_edgeCursor = false;
        }
        return false;
    }
    if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton && edges && windowHandle()) {
        windowHandle()->startSystemResize(edges);
        return true;
    }
    return false;
}

}  // namespace tessaly
