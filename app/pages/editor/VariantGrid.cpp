/*
 * Shows one list tile per session group, in the session's order, and fills them with previews
 * rendered one at a time. Each Tile keeps the group object its preview was rendered from; a tile
 * is stale when the session now holds a different object for its id, or when a view change has
 * cleared that record. renderNext starts an asynchronous render for the first stale tile and calls
 * itself again from the completion, so at most one render runs; it does nothing while the grid is
 * hidden, and showEvent resumes it. A generation counter keeps a render begun before a view change
 * from marking its tile fresh.
 */
#include "pages/editor/VariantGrid.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QSlider>
#include <QVBoxLayout>

#include "editor/model/ReplacementGroup.h"
#include "editor/render/CanvasViewPainter.h"
#include "editor/session/EditorSession.h"
#include "pages/editor/Theme.h"

namespace tessaly {

namespace {

// The slider runs from 96 to kPreviewEdge and starts at 200; kLabelHeight leaves room for the name
// under the icon.
constexpr int kSmallestEdge = 96;
constexpr int kDefaultEdge = 200;
constexpr int kLabelHeight = 40;
constexpr int kSpacing = 16;
constexpr QRgb kFrame = 0xFFD0D0D0;

// Tiles and previews are fitted into a square, whatever the document's shape.
QSize previewBox(int edge) {
    return QSize(edge, edge);
}

}  // namespace

VariantGrid::VariantGrid(EditorSession& session, QWidget* parent) : QWidget(parent), m_session(session) {
    setObjectName(QStringLiteral("variantGrid"));
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(8);

    auto* header = new QHBoxLayout;
    m_title = new QLabel(this);
    m_title->setStyleSheet(QStringLiteral("font-weight: 600;"));
    header->addWidget(m_title);
    header->addStretch(1);
    header->addWidget(new QLabel(QStringLiteral("缩略图大小"), this));
    m_size = new QSlider(Qt::Horizontal, this);
    // The slider's top is the render size, so a tile is only ever scaled down, never up.
    m_size->setRange(kSmallestEdge, kPreviewEdge);
    m_size->setValue(kDefaultEdge);
    m_size->setFixedWidth(160);
    m_size->setAccessibleName(QStringLiteral("缩略图大小"));
    header->addWidget(m_size);
    layout->addLayout(header);

    m_empty =
        new QLabel(QStringLiteral("还没有替换方案。勾选图层并确认替换后，每个方案会在这里并排显示。"), this);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_empty->setStyleSheet(QStringLiteral("color: %1;").arg(theme::hint.name()));
    layout->addWidget(m_empty, 1);

    m_list = new QListWidget(this);
    m_list->setViewMode(QListView::IconMode);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setMovement(QListView::Static);
    m_list->setWrapping(true);
    m_list->setWordWrap(true);
    m_list->setUniformItemSizes(true);
    m_list->setSpacing(kSpacing / 2);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    layout->addWidget(m_list, 1);

    connect(m_size, &QSlider::valueChanged, this, &VariantGrid::showTileSize);
    connect(m_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { emit groupChosen(item->data(Qt::UserRole).toLongLong()); });
    // itemActivated covers choosing by keyboard and double-click, besides the single click above.
    connect(m_list, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { emit groupChosen(item->data(Qt::UserRole).toLongLong()); });
    connect(&session, &EditorSession::groupsChanged, this, &VariantGrid::syncTiles);
    connect(&session, &EditorSession::activeGroupIdChanged, this, &VariantGrid::showActive);
    // The eye toggles of the view change what every group shows.
    connect(&session, &EditorSession::hiddenChanged, this, &VariantGrid::markAllStale);
    // Builds the tiles for the groups already present, then applies the slider's starting size.
    syncTiles();
    showTileSize();
}

// A tile whose group the session no longer finds is not counted.
int VariantGrid::pendingCount() const {
    int pending = 0;
    for (const Tile& tile : m_tiles) {
        const auto group = m_session.groupById(tile.groupId);
        if (group && tile.rendered != group) ++pending;
    }
    return pending;
}

// Starts the renders skipped while the grid was hidden.
void VariantGrid::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    renderNext();
}

VariantGrid::Tile* VariantGrid::findTile(std::int64_t groupId) {
    const auto found = std::find_if(m_tiles.begin(), m_tiles.end(),
                                    [groupId](const Tile& tile) { return tile.groupId == groupId; });
    // The pointer points into m_tiles and is only good until m_tiles is replaced in syncTiles.
    return found == m_tiles.end() ? nullptr : &*found;
}

// Moves each existing tile over by group id, keeping its preview, icon and list item. sameOrder
// survives only if the count is unchanged and every kept item already sits at its new index:
// swapping groups A and B puts A's item at row 0 while A now belongs at index 1, and a new group
// has no item, so either case rebuilds the list.
void VariantGrid::syncTiles() {
    std::vector<Tile> tiles;
    tiles.reserve(m_session.groupCount());
    bool sameOrder = m_tiles.size() == m_session.groupCount();
    for (const EditorSession::GroupPtr& group : m_session.groups()) {
        Tile tile;
        if (Tile* old = findTile(group->id())) tile = std::move(*old);
        sameOrder = sameOrder && tile.item && m_list->row(tile.item) == static_cast<int>(tiles.size());
        tile.groupId = group->id();
        tiles.push_back(std::move(tile));
    }
    m_tiles = std::move(tiles);
    if (!sameOrder) {
        // Rebuilt in order, from the drawn icons: a few hundred items take well under a frame.
        m_list->clear();
        for (Tile& tile : m_tiles) {
            tile.item = new QListWidgetItem(m_list);
            tile.item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(tile.groupId));
            // A tile never drawn gets a checkerboard placeholder shaped like the document.
            if (tile.icon.isNull()) {
                showPreview(tile);
            } else {
                tile.item->setIcon(tile.icon);
            }
        }
    }
    // Names and tips are set every time, since a renamed group leaves the order and the items
    // unchanged.
    for (const Tile& tile : m_tiles) {
        tile.item->setText(m_session.groupById(tile.groupId)->name());
        showTip(tile);
    }
    m_title->setText(QStringLiteral("全部方案（%1）").arg(m_tiles.size()));
    m_empty->setVisible(m_tiles.empty());
    m_list->setVisible(!m_tiles.empty());
    // Reselects the active group, whose selection the rebuild may have cleared.
    showActive();
    renderNext();
}

void VariantGrid::markAllStale() {
    // A render under way sees another generation when it finishes and leaves its tile stale.
    ++m_viewGeneration;
    for (Tile& tile : m_tiles) tile.rendered.reset();
    renderNext();
}

void VariantGrid::renderNext() {
    // m_rendering keeps renders to one at a time; the completion below clears it and continues.
    if (m_rendering || !isVisible()) return;
    const auto stale = std::find_if(m_tiles.begin(), m_tiles.end(), [this](const Tile& tile) {
        return tile.rendered != m_session.groupById(tile.groupId);
    });
    if (stale == m_tiles.end()) return;
    const EditorSession::GroupPtr group = m_session.groupById(stale->groupId);
    // A document with no area gives an empty size; nothing is rendered and the tiles stay stale.
    const QSize size = fittedPreviewSize(m_session.documentSize().toSize(), previewBox(kPreviewEdge));
    if (size.isEmpty()) return;
    m_rendering = true;
    // The group is captured as the object being rendered, so edits made meanwhile leave the
    // session holding another object and the tile stale again. The continuation runs in this
    // widget's thread.
    renderVariantPreview(m_session, group->edits(), size)
        .then(this, [this, group, generation = m_viewGeneration](VariantPreview preview) {
            m_rendering = false;
            // The group's tile may have been dropped by syncTiles during the render; then the
            // result is discarded, but the queue still moves on.
            if (Tile* tile = findTile(group->id())) {
                // An out-of-date preview is still shown, as better than none, but the tile is
                // rendered again.
                if (generation == m_viewGeneration) tile->rendered = group;
                tile->preview = std::move(preview);
                showPreview(*tile);
                emit previewUpdated(group->id());
            }
            renderNext();
        });
}

void VariantGrid::showPreview(Tile& tile) {
    // Drawn once at the largest size: the list reduces it for the tiles it paints, so the size
    // slider costs nothing per tile. Marks are drawn large enough to read at the default size.
    const QSize box = previewBox(kPreviewEdge);
    QPixmap pixmap(box);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // Without a picture yet, the placeholder takes the document's shape; with one, the picture's
    // own shape fitted into the box.
    const QSize shown = tile.preview.picture.isNull()
                            ? fittedPreviewSize(m_session.documentSize().toSize(), box)
                            : tile.preview.picture.size().scaled(box, Qt::KeepAspectRatio);
    // Centres the picture in the square box.
    const QRect picture(QPoint((box.width() - shown.width()) / 2, (box.height() - shown.height()) / 2),
                        shown);
    // Starts the checker pattern at the picture's corner, so its squares line up with the
    // picture's edge.
    painter.setBrushOrigin(picture.topLeft());
    painter.fillRect(picture, transparencyCheckerBrush());
    if (!tile.preview.picture.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(picture, tile.preview.picture);
    }
    painter.setPen(QPen(QColor::fromRgba(kFrame), 2));
    // Inset by half the 2-pixel pen so the whole frame lies inside the picture.
    painter.drawRect(QRectF(picture).adjusted(1, 1, -1, -1));
    // With a 360 box and 200 default, marks are drawn 1.8 times larger so they read as intended
    // once the list shrinks the icon to 200.
    paintPreviewMarks(painter, picture, tile.preview, static_cast<double>(kPreviewEdge) / kDefaultEdge);
    painter.end();
    // The selection shows in the label; a tinted preview would hide what the group looks like.
    tile.icon = QIcon(pixmap);
    // The same pixmap for the selected mode keeps the list from tinting it.
    tile.icon.addPixmap(pixmap, QIcon::Selected);
    tile.item->setIcon(tile.icon);
    showTip(tile);
}

void VariantGrid::showTip(const Tile& tile) {
    QStringList tip(m_session.groupById(tile.groupId)->name());
    // "Generating" shows only before a first result arrives: no rendered group, no picture, no
    // failure.
    if (tile.rendered == nullptr && tile.preview.picture.isNull() && !tile.preview.failed)
        tip << QStringLiteral("正在生成预览…");
    for (const QString& warning : tile.preview.warnings) tip << warning;
    tip << QStringLiteral("单击切换到此方案");
    tile.item->setToolTip(tip.join(u'\n'));
}

// Each grid cell adds the spacing and the label height: at edge 200 it is 216 by 256.
void VariantGrid::showTileSize() {
    const int edge = m_size->value();
    m_list->setIconSize(previewBox(edge));
    m_list->setGridSize(QSize(edge + kSpacing, edge + kLabelHeight + kSpacing));
}

// With no active group, or one without a tile yet, nothing stays selected.
void VariantGrid::showActive() {
    const std::optional<std::int64_t> active = m_session.activeGroupId();
    Tile* tile = active ? findTile(*active) : nullptr;
    if (tile) {
        m_list->setCurrentItem(tile->item);
    } else {
        m_list->clearSelection();
    }
}

}  // namespace tessaly
