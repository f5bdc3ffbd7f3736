#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <QImage>
#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include "editor/model/LayerEditMap.h"
#include "editor/model/LayerNode.h"
#include "editor/model/OrderedIndexSet.h"
#include "editor/model/ReplacementGroup.h"
#include "editor/psd/LayerRasterCache.h"
#include "primitives/PsBytes.h"
#include "psd/PsdDocument.h"

namespace tessaly {

// One opened document and everything the user did to it: ticked and hidden layers, replacement
// groups and the active one. Lives on the UI thread. Every change of content bumps `revision`;
// each observable value also has its own signal. Refusals throw EditorStateException or
// EditorArgumentException with the message for the user, and change nothing.
class EditorSession : public QObject {
    Q_OBJECT

public:
    EditorSession(std::shared_ptr<const PsdDocument> document, PsBytes fileBytes, QString path,
                  std::vector<LayerNode> roots, QObject* parent = nullptr);
    ~EditorSession() override;

    const QString& path() const { return m_path; }
    // The file as read, for patching text in place.
    const PsBytes& fileBytes() const { return m_fileBytes; }
    const PsdDocument& document() const { return *m_document; }
    const std::vector<LayerNode>& roots() const { return m_roots; }
    LayerRasterCache& rasterCache() { return m_rasterCache; }

    std::int64_t revision() const { return m_revision; }
    bool isDisposed() const { return m_disposed; }

    bool isChecked(std::int64_t index) const { return m_ticked.contains(index); }
    std::size_t checkedCount() const { return m_ticked.size(); }
    // In the order the layers were ticked.
    std::vector<std::int64_t> checkedIndices() const { return m_ticked.values(); }

    std::vector<std::shared_ptr<ReplacementGroup>> groups() const { return m_groups; }
    std::size_t groupCount() const { return m_groups.size(); }
    bool hasGroups() const { return !m_groups.empty(); }
    std::optional<std::int64_t> activeGroupId() const { return m_activeGroupId; }
    std::shared_ptr<ReplacementGroup> activeGroup() const;
    std::shared_ptr<ReplacementGroup> groupById(std::int64_t id) const;
    // Throws EditorStateException when no group is active.
    std::shared_ptr<ReplacementGroup> requireActiveGroup() const;
    // The active group's edits, or an empty map.
    const LayerEditMap& activeEdits() const;
    std::shared_ptr<LayerEdit> editFor(std::int64_t index) const { return activeEdits().find(index); }

    // False for a layer hidden in the file (it cannot be shown) or hidden by the user.
    bool isNodeVisible(const LayerNode& node) const;
    QSizeF documentSize() const;
    // Target rectangles of the active edits that are not empty, in map order.
    std::vector<QRectF> activeHighlightRects() const;

    void toggleChecked(std::int64_t index);
    void toggleVisibility(const LayerNode& node);
    void selectGroup(std::optional<std::int64_t> id);
    // Copies the entries of `edits` into a new group, which takes over the edits and becomes
    // active. An empty or blank name gets "替换 N". Clears the ticks unless `keepChecked`.
    std::shared_ptr<ReplacementGroup> addReplacementGroup(const LayerEditMap& edits, const QString& name,
                                                          bool keepChecked = false);
    void removeGroup(std::int64_t id);
    void renameGroup(std::int64_t id, const QString& name);
    // Removes one edit; a group left without edits is removed as a whole.
    void removeGroupEdit(std::int64_t groupId, std::int64_t index);
    std::shared_ptr<TextLayerEdit> setTextEdit(std::int64_t index, const QString& text);
    std::shared_ptr<ImageLayerEdit> setImageEdit(std::int64_t index, const QString& sourceName, QImage image);
    // New edits for the layer, not stored anywhere.
    std::shared_ptr<TextLayerEdit> createTextEdit(std::int64_t index, const QString& text) const;
    std::shared_ptr<ImageLayerEdit> createImageEdit(std::int64_t index, const QString& sourceName,
                                                    QImage image) const;
    // For the dialogs, after they changed an edit's fields in place.
    void notifyEditChanged() { bumpRevision(); }

    // Releases every picture and the raster cache; later changes notify nobody. Runs once.
    void dispose();

signals:
    void revisionChanged(qint64 revision);
    void groupsChanged();
    void activeGroupIdChanged();
    void checkedChanged();
    void hiddenChanged();

private:
    void bumpRevision();
    void setActiveGroupId(std::optional<std::int64_t> id);
    const LayerNode& requireNode(std::int64_t index) const;
    QRectF layerBounds(std::int64_t index) const;

    std::shared_ptr<const PsdDocument> m_document;
    PsBytes m_fileBytes;
    QString m_path;
    std::vector<LayerNode> m_roots;

    std::vector<std::shared_ptr<ReplacementGroup>> m_groups;
    std::optional<std::int64_t> m_activeGroupId;
    OrderedIndexSet m_ticked;
    OrderedIndexSet m_hidden;
    std::int64_t m_revision = 0;
    bool m_disposed = false;
    std::int64_t m_groupCounter = 0;
    std::int64_t m_nextGroupId = 1;

    // Declared last so it is destroyed first: no decode reports to a half-destroyed session.
    LayerRasterCache m_rasterCache;
};

}  // namespace tessaly
