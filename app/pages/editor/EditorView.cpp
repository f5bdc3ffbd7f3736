/*
 * Builds the single main window screen and keeps it in step with the controller. A stacked layout
 * switches between the empty state and a workspace of layer panel, canvas or variant grid, and
 * replacement list. sessionChanged deletes and rebuilds that workspace whenever the controller's
 * session changes, and refreshActions re-reads controller state into the toolbar buttons and busy
 * overlay on each relevant change signal. The replacement and export dialogs run modally, so after
 * they return the code checks that the same session is still open before acting. Local .psd or
 * .psb files dropped on the window are handed to the controller's openFile.
 */
#include "pages/editor/EditorView.h"

#include <algorithm>

#include <QPointer>

#include <QDragEnterEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QMimeData>
#include <QSettings>
#include <QShortcut>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "editor/session/EditorSession.h"
#include "pages/editor/BatchExportDialog.h"
#include "pages/editor/BusyOverlay.h"
#include "pages/editor/CanvasView.h"
#include "pages/editor/EditorController.h"
#include "pages/editor/EmptyState.h"
#include "pages/editor/ExportChoices.h"
#include "pages/editor/ExportReportDialog.h"
#include "pages/editor/GroupCommands.h"
#include "pages/editor/GroupDetailsDialog.h"
#include "pages/editor/Icons.h"
#include "pages/editor/LayerPanel.h"
#include "pages/editor/NoticeQueue.h"
#include "pages/editor/ReplacementDialog.h"
#include "pages/editor/ReplacementListPanel.h"
#include "pages/editor/StatusBar.h"
#include "pages/editor/Theme.h"
#include "pages/editor/VariantGrid.h"
#include "pages/editor/WindowToolbar.h"

namespace tessaly {

namespace {

// A vertical rule one pixel wide, placed between the workspace panels; only its width is fixed, so
// the row layout gives it its height.
QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("divider"));
    line->setFixedWidth(1);
    return line;
}

// The buttons take no keyboard focus, so a click leaves focus where it was; the icon is always
// drawn in the plain surface colour at 18 pixels until refreshActions recolours it.
QToolButton* actionButton(IconKind icon, const QString& tooltip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setIcon(makeIcon(icon, theme::onSurface, 18));
    button->setIconSize(QSize(18, 18));
    button->setToolTip(tooltip);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// The suffix test ignores case, so "Poster.PSB" counts as a document.
bool isDocumentPath(const QString& path) {
    return path.endsWith(QStringLiteral(".psd"), Qt::CaseInsensitive) ||
           path.endsWith(QStringLiteral(".psb"), Qt::CaseInsensitive);
}

// Returns the first local file among the dropped URLs that is a document, or an empty string for
// null data, no URLs, remote URLs or other file types; dropping a .png and then a .psd yields the
// .psd.
QString droppedDocument(const QMimeData* mime) {
    if (!mime || !mime->hasUrls()) return {};
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile() && isDocumentPath(url.toLocalFile())) return url.toLocalFile();
    }
    return {};
}

}  // namespace

// Only a null path gives the bare name; an empty but non-null path still takes the second branch.
// The OpenedFile is built with no contents just to get its base name.
QString windowTitleFor(const QString& path) {
    if (path.isNull()) return QStringLiteral("Tessaly");
    return QStringLiteral("Tessaly — ") + OpenedFile{path, {}}.baseName();
}

// The overlay is parented to the body but not added to its layout, so it floats above whichever
// page the stack shows.
EditorView::EditorView(EditorController& controller, QWidget* parent)
    : QWidget(parent), m_controller(controller) {
    setObjectName(QStringLiteral("editorView"));
    setAttribute(Qt::WA_StyledBackground);
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_toolbar = new WindowToolbar(this);
    layout->addWidget(m_toolbar);

    auto* body = new QWidget(this);
    m_stack = new QStackedLayout(body);
    m_empty = new EmptyState(controller, body);
    m_stack->addWidget(m_empty);
    layout->addWidget(body, 1);
    m_overlay = new BusyOverlay(body);
    // The overlay's cancel button goes straight to the controller, which stops after the group in
    // progress.
    connect(m_overlay, &BusyOverlay::cancelRequested, &controller, &EditorController::cancelExport);

    m_status = new StatusBar(controller, this);
    layout->addWidget(m_status);
    m_notices = new NoticeQueue(controller, this);

    buildActions();
    addShortcuts();
    connect(&controller, &EditorController::sessionChanged, this, &EditorView::sessionChanged);
    connect(&controller, &EditorController::busyChanged, this, &EditorView::refreshActions);
    connect(&controller, &EditorController::busyLabelChanged, this, &EditorView::refreshActions);
    connect(&controller, &EditorController::panModeChanged, this, &EditorView::refreshActions);
    connect(&controller, &EditorController::exportTargetsChanged, this, &EditorView::refreshActions);
    connect(&controller, &EditorController::exportReported, this, &EditorView::showExportReport);
    // One call by hand so the title, page and buttons match whatever session the controller
    // already holds.
    sessionChanged();
    controller.refreshRecent();
    // Once the window is up, so the question has a window to belong to.
    QTimer::singleShot(0, &controller, &EditorController::offerRecovery);
}

// The export and pan tooltips start empty because refreshActions sets them from the controller's
// state; the loop's order is the order the buttons appear in the toolbar.
void EditorView::buildActions() {
    m_closeButton = actionButton(IconKind::close, QStringLiteral("关闭文件（Ctrl+W）"), m_toolbar);
    m_exportButton = actionButton(IconKind::exportFiles, QString(), m_toolbar);
    m_fitButton = actionButton(IconKind::fitScreen, QStringLiteral("适应窗口（Ctrl+9）"), m_toolbar);
    m_actualSizeButton = actionButton(IconKind::actualSize, QStringLiteral("1:1 显示（Ctrl+0）"), m_toolbar);
    m_panButton = actionButton(IconKind::hand, QString(), m_toolbar);
    m_panButton->setCheckable(true);
    m_gridButton =
        actionButton(IconKind::grid, QStringLiteral("全部方案：并排查看每个方案（Ctrl+G）"), m_toolbar);
    m_gridButton->setCheckable(true);
    for (QToolButton* button :
         {m_closeButton, m_exportButton, m_gridButton, m_fitButton, m_actualSizeButton, m_panButton}) {
        m_toolbar->actions()->addWidget(button);
    }
    connect(m_closeButton, &QToolButton::clicked, &m_controller, &EditorController::closeFile);
    // The canvas is null while no document is open, so these handlers do nothing then.
    connect(m_fitButton, &QToolButton::clicked, this, [this] {
        if (m_canvas) m_canvas->fitToWindow();
    });
    connect(m_actualSizeButton, &QToolButton::clicked, this, [this] {
        if (m_canvas) m_canvas->resetZoom();
    });
    connect(m_panButton, &QToolButton::clicked, &m_controller, &EditorController::togglePanMode);
    connect(m_exportButton, &QToolButton::clicked, this, &EditorView::runExport);
    connect(m_gridButton, &QToolButton::clicked, this, [this](bool checked) { showVariantGrid(checked); });
}

void EditorView::addShortcuts() {
    // Window context makes each shortcut fire wherever focus is inside this window.
    auto add = [this](const QKeySequence& keys, auto action) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
    };
    add(QKeySequence::Open, [this] { m_controller.openPsd(); });
    add(QKeySequence(Qt::CTRL | Qt::Key_W), [this] { m_controller.closeFile(); });
    add(QKeySequence(Qt::CTRL | Qt::Key_0), [this] {
        if (m_canvas) m_canvas->resetZoom();
    });
    add(QKeySequence(Qt::CTRL | Qt::Key_9), [this] {
        if (m_canvas) m_canvas->fitToWindow();
    });
    // With no workspace this is a no-op apart from refreshing the buttons, since showsVariantGrid
    // is false and showVariantGrid finds no centre.
    add(QKeySequence(Qt::CTRL | Qt::Key_G), [this] { showVariantGrid(!showsVariantGrid()); });
}

// False while no document is open.
bool EditorView::showsVariantGrid() const {
    return m_centre && m_centre->currentWidget() == m_grid;
}

void EditorView::showVariantGrid(bool shown) {
    // The cast gives the conditional a common type, since VariantGrid and CanvasView are different
    // widget classes.
    if (m_centre) m_centre->setCurrentWidget(shown ? static_cast<QWidget*>(m_grid) : m_canvas);
    refreshActions();
}

void EditorView::sessionChanged() {
    // The old panels refer to the old session, which goes once this returns.
    if (m_workspace) {
        m_stack->removeWidget(m_workspace);
        delete m_workspace;
        m_workspace = nullptr;
        m_canvas = nullptr;
        m_grid = nullptr;
        m_centre = nullptr;
        m_layers = nullptr;
        m_replacements = nullptr;
    }
    EditorSession* session = m_controller.session();
    m_toolbar->setTitle(windowTitleFor(session ? session->path() : QString()));
    window()->setWindowTitle(m_toolbar->title());
    // A session without a renderer also falls to the empty state, because the canvas needs both.
    if (session && m_controller.renderer()) {
        m_workspace = new QWidget(m_stack->parentWidget());
        m_workspace->setObjectName(QStringLiteral("workspace"));
        m_workspace->setAttribute(Qt::WA_StyledBackground);
        auto* row = new QHBoxLayout(m_workspace);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        // The controller's commands are dereferenced without a check, relying on them existing
        // whenever a session and renderer do.
        GroupCommands& commands = *m_controller.commands();
        m_layers = new LayerPanel(
            commands, [this] { runReplace(); }, m_workspace);
        row->addWidget(m_layers);
        row->addWidget(divider(m_workspace));
        m_centre = new QStackedWidget(m_workspace);
        m_canvas = new CanvasView(
            *session, *m_controller.renderer(), [this](double scale) { m_controller.reportScale(scale); },
            m_centre);
        m_canvas->setPanMode(m_controller.panMode());
        connect(m_canvas, &CanvasView::compositeUpdated, m_status, &StatusBar::refresh);
        connect(m_canvas, &CanvasView::compositionFailed, this, [this](const QString& message) {
            m_controller.notify(QStringLiteral("画面合成失败：") + message, EditorNoticeLevel::error);
        });
        m_centre->addWidget(m_canvas);
        m_grid = new VariantGrid(*session, m_centre);
        m_centre->addWidget(m_grid);
        // Picking a tile selects that group and switches the centre back to the canvas.
        connect(m_grid, &VariantGrid::groupChosen, this, [this, commands = &commands](qint64 groupId) {
            commands->selectGroup(groupId);
            showVariantGrid(false);
        });
        row->addWidget(m_centre, 1);
        row->addWidget(divider(m_workspace));
        m_replacements = new ReplacementListPanel(commands, m_controller, m_workspace);
        // When the list shows a group's details, the details widget is positioned over the canvas
        // by placeBesideCanvas.
        connect(m_replacements, &ReplacementListPanel::detailsShown, this, &EditorView::placeBesideCanvas);
        row->addWidget(m_replacements);
        m_stack->addWidget(m_workspace);
        m_stack->setCurrentWidget(m_workspace);
        // The new session's group changes re-run refreshActions, so the export button follows
        // whether any groups exist.
        connect(session, &EditorSession::groupsChanged, this, &EditorView::refreshActions);
    } else {
        m_stack->setCurrentWidget(m_empty);
    }
    // The new workspace was added to the stack after the overlay, so the overlay is raised again
    // to stay on top.
    m_overlay->raise();
    refreshActions();
}

// Every button is visible only while a session exists.
void EditorView::refreshActions() {
    const EditorSession* session = m_controller.session();
    const bool busy = m_controller.busy();
    for (QToolButton* button :
         {m_closeButton, m_exportButton, m_gridButton, m_fitButton, m_actualSizeButton, m_panButton}) {
        button->setVisible(session != nullptr);
    }
    m_closeButton->setEnabled(!busy);
    const bool grid = showsVariantGrid();
    m_gridButton->setChecked(grid);
    m_gridButton->setIcon(makeIcon(IconKind::grid, grid ? theme::primary : theme::onSurface, 18));
    // Fit, 1:1 and pan act on the canvas, so they are disabled while the grid replaces it.
    for (QToolButton* button : {m_fitButton, m_actualSizeButton, m_panButton}) button->setEnabled(!grid);

    QString exportTip = QStringLiteral("批量导出");
    bool canExport = false;
    // The reasons are checked in this order: no groups, then no export format, then busy; with
    // groups but no targets the tip asks for a format and the button stays disabled. Without a
    // session canExport stays false.
    if (session && !session->hasGroups()) {
        exportTip = QStringLiteral("批量导出（请先添加替换方案）");
    } else if (m_controller.exportTargets().empty()) {
        exportTip = QStringLiteral("批量导出（请先选择导出格式）");
    } else if (busy) {
        exportTip = QStringLiteral("批量导出（正在处理中）");
    } else {
        canExport = session != nullptr;
    }
    m_exportButton->setToolTip(exportTip);
    m_exportButton->setEnabled(canExport);

    const bool pan = m_controller.panMode();
    m_panButton->setChecked(pan);
    m_panButton->setIcon(makeIcon(IconKind::hand, pan ? theme::primary : theme::onSurface, 18));
    m_panButton->setToolTip(pan ? QStringLiteral("退出平移模式")
                                : QStringLiteral("平移模式（也可用中键拖拽）"));
    if (m_canvas) m_canvas->setPanMode(pan);

    m_overlay->setLabel(m_controller.busyLabel());
    // Only an export can be cancelled; other busy work shows the overlay without the cancel
    // button.
    m_overlay->setCancellable(busy && m_controller.isExporting());
    m_overlay->setVisible(busy);
    if (busy) m_overlay->raise();
}

// A drag is accepted only when it carries a document and the controller is not busy.
void EditorView::dragEnterEvent(QDragEnterEvent* event) {
    if (!droppedDocument(event->mimeData()).isEmpty() && !m_controller.busy()) event->acceptProposedAction();
}

void EditorView::dropEvent(QDropEvent* event) {
    const QString path = droppedDocument(event->mimeData());
    if (path.isEmpty()) return;
    event->acceptProposedAction();
    m_controller.openFile(path);
}

// Needs at least one ticked layer. The dialog runs its own event loop, so the QPointer and the
// session comparison make sure the view still exists and the same document is open before the
// group is added.
void EditorView::runReplace() {
    EditorSession* session = m_controller.session();
    if (!session || m_controller.busy() || session->checkedCount() == 0) return;
    const QPointer<EditorView> alive(this);
    std::optional<ReplacementDraft> draft = showReplacementDialog(
        *session, QStringLiteral("替换 %1").arg(session->nextGroupNumber()), session->checkedIndices(),
        [this] { return m_controller.pickReplacementImageFile(); }, this);
    if (draft && alive && m_controller.session() == session) m_controller.addReplacementGroup(*draft);
}

// Sizes the details to at most half the canvas, at least 320 wide, and at most 640 tall, then
// places it on the half away from the changed layers. The highlight rects are joined and their
// centre mapped to canvas x as offset plus x times scale. For a 1000 by 700 canvas at global (100,
// 50) and a 600-wide widget: width min(600, max(320, 492)) = 492, height min(640, 684) = 640; a
// changed centre at 300 is left of 500, so left = 1099 − 8 − 492 = 599 and top = 58. An empty
// union counts as the middle and puts the details on the left.
void EditorView::placeBesideCanvas(QWidget* details) {
    if (!m_canvas || !m_controller.session()) return;
    // Over the half of the canvas away from what the group changes, so the edited layers
    // stay in view while their details are open.
    const QRect canvas(m_canvas->mapToGlobal(QPoint(0, 0)), m_canvas->size());
    const CanvasViewState& view = m_canvas->state();
    QRectF changed;
    for (const QRectF& rect : m_controller.session()->activeHighlightRects()) changed |= rect;
    const double changedCentre =
        changed.isEmpty() ? canvas.width() / 2.0 : view.offset.x() + changed.center().x() * view.scale;
    const int margin = 8;
    const QSize size(std::min(details->width(), std::max(320, canvas.width() / 2 - margin)),
                     std::min(640, canvas.height() - 2 * margin));
    details->resize(size);
    const int left = changedCentre < canvas.width() / 2.0 ? canvas.right() - margin - size.width()
                                                          : canvas.left() + margin;
    details->move(left, canvas.top() + margin);
}

ExportReportDialog* EditorView::exportReport() const {
    return m_report;
}

bool EditorView::closeRequested() {
    return m_controller.prepareToQuit();
}

// The same guards that disable the export button, checked again because the shortcut-free path
// here can still be reached.
void EditorView::runExport() {
    EditorSession* session = m_controller.session();
    if (!session || !session->hasGroups() || m_controller.exportTargets().empty() || m_controller.busy())
        return;
    BatchExportDialog dialog(
        *session, m_controller.hasExportTarget(ExportTarget::image),
        m_controller.hasExportTarget(ExportTarget::psd),
        [this] { return m_controller.chooseExportDirectory(); }, this);
    // Saved choices are loaded into the dialog before it opens and written back only when it is
    // accepted while the same session is still open.
    QSettings choices(m_controller.settingsPath(), QSettings::IniFormat);
    restoreExportChoices(dialog, choices);
    if (dialog.exec() != QDialog::Accepted || m_controller.session() != session) return;
    saveExportChoices(dialog, choices);
    m_controller.exportGroups(dialog.settings());
}

// Any open report is closed first; with delete-on-close the QPointer then clears itself, so
// exportReport returns null once the window is gone.
void EditorView::showExportReport() {
    if (!m_controller.lastExportReport()) return;
    if (m_report) m_report->close();
    m_report = new ExportReportDialog(*m_controller.lastExportReport(), this);
    m_report->setAttribute(Qt::WA_DeleteOnClose);
    m_report->show();
}

}  // namespace tessaly
