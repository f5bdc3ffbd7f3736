/*
 * Builds the editor's one-line status strip from the controller's current session and renderer:
 * document facts first, then the renderer's warnings with an info icon, then the size of the
 * decoded-pixel cache. The constructor follows the controller's session and zoom, and
 * connectSession hooks each session's revision, group and layer-picture signals, where
 * Qt::UniqueConnection keeps a second call for the same session from connecting twice. refresh
 * assembles all texts first and rebuilds the row's widgets only when they differ from the last
 * shown list, so frequent signals cost only the string work.
 */
#include "pages/editor/StatusBar.h"

#include <cmath>

#include <QHBoxLayout>
#include <QLabel>

#include "editor/render/CompositionRenderer.h"
#include "editor/session/EditorSession.h"
#include "pages/editor/EditorController.h"
#include "pages/editor/Icons.h"
#include "pages/editor/Theme.h"

namespace tessaly {

// The scale becomes a whole percent; 0.125 gives 12.5, which rounds to 13, so "13%".
QString zoomText(double scale) {
    // std::round rounds halves away from zero.
    return QString::number(static_cast<long long>(std::round(scale * 100))) + QStringLiteral("%");
}

StatusBar::StatusBar(EditorController& controller, QWidget* parent)
    : QWidget(parent), m_controller(controller) {
    setObjectName(QStringLiteral("statusBar"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(28);
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(10, 0, 10, 0);
    m_layout->setSpacing(16);
    // A new session needs its own signals wired, while a zoom change only needs the texts redrawn.
    connect(&controller, &EditorController::sessionChanged, this, &StatusBar::connectSession);
    connect(&controller, &EditorController::scaleChanged, this, &StatusBar::refresh);
    // Wires the session present at construction, if any, and fills the bar for the first time.
    connectSession();
}

void StatusBar::connectSession() {
    if (EditorSession* session = m_controller.session()) {
        connect(session, &EditorSession::revisionChanged, this, &StatusBar::refresh, Qt::UniqueConnection);
        connect(session, &EditorSession::groupsChanged, this, &StatusBar::refresh, Qt::UniqueConnection);
        connect(session, &EditorSession::layerPicturesChanged, this, &StatusBar::refresh,
                Qt::UniqueConnection);
    }
    refresh();
}

void StatusBar::refresh() {
    QStringList items;
    QStringList warnings;
    EditorSession* session = m_controller.session();
    // Without a session the bar has this single item and no cache text.
    if (!session) {
        items << QStringLiteral("未打开文件");
    } else {
        const PsdDocument& document = session->document();
        items << QStringLiteral("%1 × %2 px").arg(document.width).arg(document.height)
              << QStringLiteral("缩放 ") + zoomText(m_controller.scale())
              << QStringLiteral("图层 %1").arg(document.layers.size());
        if (session->hasGroups()) items << QStringLiteral("替换方案 %1 组").arg(session->groupCount());
        // Warnings need a renderer; with none, only the document facts and group count show.
        if (const CompositionRenderer* renderer = m_controller.renderer()) {
            const CompositionStats stats = renderer->stats();
            if (stats.pendingLayers > 0)
                warnings << QStringLiteral("正在解码 %1 个图层…").arg(stats.pendingLayers);
            if (stats.failedLayers > 0)
                warnings << QStringLiteral("%1 个图层像素解码失败").arg(stats.failedLayers);
            if (stats.approximatedBlendLayers > 0) {
                warnings << QStringLiteral("%1 个图层使用近似混合模式").arg(stats.approximatedBlendLayers);
            }
            if (stats.effectLayers > 0) warnings << QStringLiteral("%1 个图层样式未还原").arg(stats.effectLayers);
            if (stats.unappliedAdjustmentLayers > 0)
                warnings << QStringLiteral("%1 个调整图层未还原").arg(stats.unappliedAdjustmentLayers);
        }
    }
    QString cache;
    if (session) {
        const std::int64_t bytes = session->rasterCache().decodedBytes();
        // Shown in MiB with one decimal: 3,670,016 bytes gives "缓存 3.5 MB"; an empty cache shows
        // nothing.
        if (bytes > 0) cache = QStringLiteral("缓存 %1 MB").arg(bytes / 1048576.0, 0, 'f', 1);
    }
    // Same order as the widgets are added below, so m_items and items() list what is on screen.
    const QStringList all = items + warnings + (cache.isEmpty() ? QStringList() : QStringList{cache});
    // Unchanged texts leave the existing widgets in place.
    if (all == m_items) return;
    m_items = all;

    // Empties the row, including the stretch added last time, whose item has no widget to delete.
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Built once per rebuild and shared by every warning row.
    const QPixmap infoIcon = makeIcon(IconKind::info, theme::tertiary, 14).pixmap(14, 14);
    auto addItem = [this](const QString& text, const QColor& color, const QPixmap& icon) {
        auto* item = new QWidget(this);
        auto* row = new QHBoxLayout(item);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        if (!icon.isNull()) {
            auto* iconLabel = new QLabel(item);
            iconLabel->setPixmap(icon);
            row->addWidget(iconLabel);
        }
        auto* label = new QLabel(text, item);
        label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(color.name()));
        row->addWidget(label);
        m_layout->addWidget(item);
    };
    for (const QString& item : items) addItem(item, theme::onSurface, {});
    for (const QString& warning : warnings) addItem(warning, theme::tertiary, infoIcon);
    if (!cache.isEmpty()) addItem(cache, theme::onSurface, {});
    // Keeps the items packed to the left edge.
    m_layout->addStretch(1);
}

}  // namespace tessaly
