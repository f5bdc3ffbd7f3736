#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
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
#include "psd/text/PsdTextPath.h"

namespace tessaly {

// One opened document and everything the user did to it: ticked and hidden layers, replacement
// groups and the active one. Lives on the UI thread. Every change of the user's content bumps
// `revision`; each observable value also has its own signal, and a finished layer picture has
// `layerPicturesChanged` (it changes what is drawn, not what the user made). Groups and edits are
// immutable values: every change replaces them, so what a caller holds never changes under it.
// Refusals throw EditorStateException or EditorArgumentException with the message for the user,
// and change nothing.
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
    const std::shared_ptr<const PsdDocument>& sharedDocument() const { return m_document; }
    const std::vector<LayerNode>& roots() const { return m_roots; }
    LayerRasterCache& rasterCache() { return m_rasterCache; }

    std::int64_t revision() const { return m_revision; }
    bool isDisposed() const { return m_disposed; }

    bool isChecked(std::int64_t index) const { return m_ticked.contains(index); }
    std::size_t checkedCount() const { return m_ticked.size(); }
    // In the order the layers were ticked.
    std::vector<std::int64_t> checkedIndices() const { return m_ticked.values(); }

    using GroupPtr = std::shared_ptr<const ReplacementGroup>;

    // The groups as a value: what an undo step keeps and puts back. Groups are immutable, so
    // equal pointers mean equal groups.
    struct GroupsState {
        std::vector<GroupPtr> groups;
        std::optional<std::int64_t> activeGroupId;
        // The N of the last "替换 N".
        std::int64_t groupCounter = 0;
        bool operator==(const GroupsState&) const = default;
    };

    const std::vector<GroupPtr>& groups() const { return m_groups; }
    std::size_t groupCount() const { return m_groups.size(); }
    bool hasGroups() const { return !m_groups.empty(); }
    std::optional<std::int64_t> activeGroupId() const { return m_activeGroupId; }
    // The N of the "替换 N" that the next unnamed group gets.
    std::int64_t nextGroupNumber() const { return m_groupCounter + 1; }
    GroupPtr activeGroup() const;
    GroupPtr groupById(std::int64_t id) const;
    // Throws EditorStateException when no group is active.
    GroupPtr requireActiveGroup() const;
    // The active group's edits, or an empty map. Valid until the active group changes.
    const LayerEditMap& activeEdits() const;
    std::shared_ptr<const LayerEdit> editFor(std::int64_t index) const { return activeEdits().find(index); }

    // The document's own visibility with the user's view toggles: false for a layer hidden in
    // the file or hidden by the user. What a group's visibility changes override.
    bool documentShows(const LayerNode& node) const;
    // As the canvas shows it: the active group's visibility of the layer where it sets one.
    bool isNodeVisible(const LayerNode& node) const;
    QSizeF documentSize() const;
    // Target rectangles of the active edits that are not empty, in map order.
    std::vector<QRectF> activeHighlightRects() const;

    void toggleChecked(std::int64_t index);
    // With a group active, shows or hides the layer in that group (a change back to what the
    // document shows is dropped); without one, toggles the view's visibility.
    void toggleVisibility(const LayerNode& node);
    void selectGroup(std::optional<std::int64_t> id);
    // A new group of `edits`, made active. An empty or blank name gets "替换 N". Clears the
    // ticks unless `keepChecked`.
    GroupPtr addReplacementGroup(LayerEditMap edits, const QString& name, bool keepChecked = false,
                                 TableCells cells = {});
    void removeGroup(std::int64_t id);
    void renameGroup(std::int64_t id, const QString& name);
    // Stores `edit` under `index` in the group, replacing the edit there. Throws
    // EditorArgumentException for a group or layer that does not exist.
    void setGroupEdit(std::int64_t groupId, std::int64_t index, std::shared_ptr<const LayerEdit> edit);
    // The group shows (true) or hides (false) a layer of any kind over the document's own
    // visibility; none drops the change. Throws EditorArgumentException for a group or layer
    // that does not exist.
    void setGroupVisibility(std::int64_t groupId, std::int64_t index, std::optional<bool> visible);
    // Removes one edit; a group left without edits or visibility changes is removed as a whole.
    void removeGroupEdit(std::int64_t groupId, std::int64_t index);
    // The active group's edit of the layer with a new text (a new edit when it had none).
    std::shared_ptr<const TextLayerEdit> setTextEdit(std::int64_t index, const QString& text);
    // `sourcePath` is the file the picture was read from, when there is one.
    std::shared_ptr<const ImageLayerEdit> setImageEdit(std::int64_t index, const QString& sourceName,
                                                       QImage image, const QString& sourcePath = {});
    // New edits for the layer, not stored anywhere.
    std::shared_ptr<TextLayerEdit> createTextEdit(std::int64_t index, const QString& text) const;
    std::shared_ptr<ImageLayerEdit> createImageEdit(std::int64_t index, const QString& sourceName,
                                                    QImage image) const;

    GroupsState groupsState() const { return {m_groups, m_activeGroupId, m_groupCounter}; }
    // Puts the groups back as they were; ticks and the view's own visibility stay.
    void restoreGroups(GroupsState state);

    // Drops the groups and the raster cache; later changes notify nobody. Runs once. Pictures
    // that others still hold (a running export) stay alive with them.
    void dispose();

signals:
    void revisionChanged(qint64 revision);
    // A layer picture of the raster cache finished decoding (or failed).
    void layerPicturesChanged();
    void groupsChanged();
    void activeGroupIdChanged();
    void checkedChanged();
    void hiddenChanged();

private:
    void bumpRevision();
    // Puts `group` in the place of the group with its id and tells everyone.
    void replaceGroup(ReplacementGroup group);
    void setActiveGroupId(std::optional<std::int64_t> id);
    const LayerNode& requireNode(std::int64_t index) const;
    QRectF layerBounds(std::int64_t index) const;
    // The document's texts on a path, read on first use.
    const std::map<std::int64_t, PsdTextPath>& textPaths() const;

    std::shared_ptr<const PsdDocument> m_document;
    PsBytes m_fileBytes;
    QString m_path;
    std::vector<LayerNode> m_roots;
    mutable std::once_flag m_textPathsRead;
    mutable std::map<std::int64_t, PsdTextPath> m_textPaths;

    std::vector<GroupPtr> m_groups;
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
