#pragma once

#include <QPointer>
#include <QWidget>

class QStackedLayout;
class QStackedWidget;
class QToolButton;

namespace tessaly {

class BusyOverlay;
class CanvasView;
class EditorController;
class EmptyState;
class ExportReportDialog;
class LayerPanel;
class NoticeQueue;
class ReplacementListPanel;
class StatusBar;
class VariantGrid;
class WindowToolbar;

// The one screen: title bar, the empty state or the workspace (layer panel, canvas or the
// grid of all groups, replacement list), the status bar, the busy overlay and the notices.
class EditorView : public QWidget {
    Q_OBJECT

public:
    explicit EditorView(EditorController& controller, QWidget* parent = nullptr);

    EditorController& controller() const { return m_controller; }
    WindowToolbar* toolbar() const { return m_toolbar; }
    EmptyState* emptyState() const { return m_empty; }
    StatusBar* statusBar() const { return m_status; }
    BusyOverlay* busyOverlay() const { return m_overlay; }
    NoticeQueue* notices() const { return m_notices; }
    // Null while no document is open.
    CanvasView* canvas() const { return m_canvas; }
    // Null while no document is open.
    VariantGrid* variantGrid() const { return m_grid; }
    bool showsVariantGrid() const;
    LayerPanel* layerPanel() const { return m_layers; }
    ReplacementListPanel* replacementList() const { return m_replacements; }
    QToolButton* closeButton() const { return m_closeButton; }
    QToolButton* exportButton() const { return m_exportButton; }
    QToolButton* fitButton() const { return m_fitButton; }
    QToolButton* actualSizeButton() const { return m_actualSizeButton; }
    QToolButton* panButton() const { return m_panButton; }
    QToolButton* gridButton() const { return m_gridButton; }
    // Shows every group's rendering in place of the canvas, or the canvas again.
    void showVariantGrid(bool shown);
    // The report of the last export while it is open, else null.
    ExportReportDialog* exportReport() const;
    // The window is about to close: false when the user keeps unsaved groups open.
    bool closeRequested();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildActions();
    void addShortcuts();
    void sessionChanged();
    void refreshActions();
    // The replacement dialog for the ticked layers, then the new group.
    void runReplace();
    // The batch export dialog, then the export.
    void runExport();
    void placeBesideCanvas(QWidget* details);
    void showExportReport();

    EditorController& m_controller;
    WindowToolbar* m_toolbar;
    QStackedLayout* m_stack;
    EmptyState* m_empty;
    QWidget* m_workspace = nullptr;
    CanvasView* m_canvas = nullptr;
    VariantGrid* m_grid = nullptr;
    QStackedWidget* m_centre = nullptr;
    LayerPanel* m_layers = nullptr;
    ReplacementListPanel* m_replacements = nullptr;
    StatusBar* m_status;
    BusyOverlay* m_overlay;
    NoticeQueue* m_notices;
    QToolButton* m_closeButton;
    QToolButton* m_exportButton;
    QToolButton* m_fitButton;
    QToolButton* m_actualSizeButton;
    QToolButton* m_panButton;
    QToolButton* m_gridButton;
    QPointer<ExportReportDialog> m_report;
};

// What the title bar says: "Tessaly", or "Tessaly — " and the open file's base name.
QString windowTitleFor(const QString& path);

}  // namespace tessaly
