#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QIcon>
#include <QWidget>

#include "editor/services/VariantSheet.h"

class QLabel;
class QListWidget;
class QListWidgetItem;
class QSlider;

namespace tessaly {

class EditorSession;
class ReplacementGroup;

// Every group's rendering side by side, so a broken variant shows at a glance: named tiles whose
// size follows a slider, marked where the export would warn. Previews are made one at a time,
// only while the grid is shown, and again for a group whose edits or whose document view
// changed; a click makes that group the active one.
class VariantGrid : public QWidget {
    Q_OBJECT

public:
    // The longest edge a preview is rendered at; the slider shows it at this size or smaller.
    static constexpr int kPreviewEdge = 360;

    explicit VariantGrid(EditorSession& session, QWidget* parent = nullptr);

    QListWidget* list() const { return m_list; }
    QSlider* sizeSlider() const { return m_size; }
    // Groups whose preview is not rendered for their current edits yet.
    int pendingCount() const;

signals:
    void groupChosen(qint64 groupId);
    // A preview was rendered and its tile updated.
    void previewUpdated(qint64 groupId);

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Tile {
        std::int64_t groupId = 0;
        // The group the preview shows; null before the first.
        std::shared_ptr<const ReplacementGroup> rendered;
        VariantPreview preview;
        // The preview as drawn for the list, kept so rebuilding the list is cheap.
        QIcon icon;
        QListWidgetItem* item = nullptr;
    };

    // Items for the session's groups in their order; tiles of unchanged groups keep their preview.
    void syncTiles();
    void markAllStale();
    void renderNext();
    // Draws the tile's icon from its preview and shows it.
    void showPreview(Tile& tile);
    void showTip(const Tile& tile);
    void showTileSize();
    void showActive();
    Tile* findTile(std::int64_t groupId);

    EditorSession& m_session;
    QLabel* m_title;
    QLabel* m_empty;
    QSlider* m_size;
    QListWidget* m_list;
    std::vector<Tile> m_tiles;
    bool m_rendering = false;
    // Bumped when the document view changes, which makes every preview stale, also one that is
    // being rendered.
    std::int64_t m_viewGeneration = 0;
};

}  // namespace tessaly
