/*
 * Implements the session's state changes: every group change goes through replaceGroup, which
 * swaps in a new immutable group under the same id, emits groupsChanged and bumps the revision,
 * while selection goes through setActiveGroupId, which signals only on a real change. New edits
 * are built from the layer node found by index in the roots, and layers that are neither text nor
 * raster are refused. A new text edit is prefilled from the layer's type tool data and from the
 * document's text paths, which are read once, on first need. Visibility is layered: the file's
 * hidden flag and the view's hidden set give documentShows, and the active group's visibility
 * entries override it. dispose clears the groups, disposes the raster cache and cuts every
 * connection, after which bumpRevision and restoreGroups do nothing.
 */
#include "editor/session/EditorSession.h"

#include <algorithm>

#include "editor/model/EditorErrors.h"
#include "editor/model/PsdTextNormalization.h"
#include "psd/text/PsdTextPath.h"
#include "psd/text/PsdTypeTool.h"

namespace tessaly {

namespace {

// One shared copy of the refusal text, built on the first call; requireActiveGroup throws it when
// no group is selected.
const QString& noActiveGroupMessage() {
    static const QString message = QStringLiteral("当前没有选中的替换方案，请先在右侧列表选择或新建。");
    return message;
}

// Copies the layer's own text, first style, first paragraph's justification, frame and full
// content into the edit; a layer without type tool data leaves the edit untouched. The frame gets
// the matching text path only when the tool names a text index present in `textPaths`, otherwise
// null. The edit's `text` is never written here, so the caller's new text stays.
void fillFromLayerText(TextLayerEdit& edit, const PsdLayer& layer,
                       const std::map<std::int64_t, PsdTextPath>& textPaths) {
    const std::optional<PsdTypeTool> tool = psdTypeTool(layer);
    if (!tool) return;
    const PsdTextContent content = tool->content();
    const std::optional<std::int64_t> textIndex = psdTextIndex(*tool);
    const auto path = textIndex ? textPaths.find(*textIndex) : textPaths.end();
    edit.layerText = normalizePsdText(QString::fromStdU16String(content.text));
    edit.layerStyle = content.styleAt(0);
    // A content without paragraphs leaves the edit's justification as it was.
    if (!content.paragraphs.empty()) edit.layerJustification = content.paragraphs.front().justification;
    edit.layerFrame = textFrameOf(*tool, content, path == textPaths.end() ? nullptr : &path->second);
    edit.layerContent = std::make_shared<const PsdTextContent>(content);
}

}  // namespace

EditorSession::EditorSession(std::shared_ptr<const PsdDocument> document, PsBytes fileBytes, QString path,
                             std::vector<LayerNode> roots, QObject* parent)
    : QObject(parent),
      m_document(std::move(document)),
      m_fileBytes(std::move(fileBytes)),
      m_path(std::move(path)),
      m_roots(std::move(roots)),
      m_rasterCache(m_document, [this] {
          // The cache calls back when a picture is ready; once disposed, the session emits nothing
          // more.
          if (!m_disposed) emit layerPicturesChanged();
      }) {}

EditorSession::~EditorSession() {
    // Blocked first so that the groupsChanged emitted by dispose reaches nobody while the object
    // is being destroyed.
    blockSignals(true);
    dispose();
}

EditorSession::GroupPtr EditorSession::activeGroup() const {
    return m_activeGroupId ? groupById(*m_activeGroupId) : nullptr;
}

// Linear search by id; null when no group has it.
EditorSession::GroupPtr EditorSession::groupById(std::int64_t id) const {
    auto it =
        std::find_if(m_groups.begin(), m_groups.end(), [id](const auto& group) { return group->id() == id; });
    return it == m_groups.end() ? nullptr : *it;
}

EditorSession::GroupPtr EditorSession::requireActiveGroup() const {
    GroupPtr group = activeGroup();
    if (!group) throw EditorStateException(noActiveGroupMessage());
    return group;
}

const LayerEditMap& EditorSession::activeEdits() const {
    static const LayerEditMap empty;
    // Comparing an id with an empty optional is false, so the static empty map is returned when no
    // group is active, and also when the active id names no group.
    const auto it = std::find_if(m_groups.begin(), m_groups.end(),
                                 [this](const auto& group) { return group->id() == m_activeGroupId; });
    // A reference into the group the session holds, not into a temporary pointer's target.
    return it == m_groups.end() ? empty : (*it)->edits();
}

bool EditorSession::documentShows(const LayerNode& node) const {
    // The file's hidden flag wins: a layer hidden in the document stays hidden whatever the view's
    // set says.
    if (node.layer->flags & kPsdHiddenFlag) return false;
    return !m_hidden.contains(node.index);
}

bool EditorSession::isNodeVisible(const LayerNode& node) const {
    // The active group's entry for this layer, when there is one, wins; without an entry or
    // without an active group, documentShows decides.
    return activeEdits().visibilityOf(node.index).value_or(documentShows(node));
}

QSizeF EditorSession::documentSize() const {
    return {static_cast<double>(m_document->width), static_cast<double>(m_document->height)};
}

std::vector<QRectF> EditorSession::activeHighlightRects() const {
    std::vector<QRectF> rects;
    for (const auto& [index, edit] : activeEdits()) {
        const QRectF& rect = edit->targetRect;
        // Rectangles with zero or negative width or height are skipped, e.g. left 10 and right 10
        // gives nothing.
        if (rect.left() < rect.right() && rect.top() < rect.bottom()) rects.push_back(rect);
    }
    return rects;
}

void EditorSession::toggleChecked(std::int64_t index) {
    m_ticked.toggle(index);
    // Ticks belong to no group, yet they count as a user change, so the revision moves too.
    emit checkedChanged();
    bumpRevision();
}

void EditorSession::toggleVisibility(const LayerNode& node) {
    if (m_activeGroupId) {
        const bool visible = !isNodeVisible(node);
        // Example: a layer the document shows, toggled in a group, stores false; toggled again,
        // the new value true equals documentShows, so nullopt is stored and the group's entry goes
        // away instead of keeping a redundant true.
        setGroupVisibility(*m_activeGroupId, node.index,
                           visible == documentShows(node) ? std::nullopt : std::optional(visible));
        return;
    }
    // With no active group the view's own hidden set changes, which documentShows reads for every
    // group.
    m_hidden.toggle(node.index);
    emit hiddenChanged();
    bumpRevision();
}

void EditorSession::selectGroup(std::optional<std::int64_t> id) {
    // Selecting the group that is already active changes nothing and leaves the revision alone.
    if (id == m_activeGroupId) return;
    setActiveGroupId(id);
    bumpRevision();
}

EditorSession::GroupPtr EditorSession::addReplacementGroup(LayerEditMap edits, const QString& name,
                                                           bool keepChecked, TableCells cells) {
    // The counter rises for every new group, named or not, so an unnamed group after a named one
    // skips a number: with the counter at 2, a named group makes it 3 and the next unnamed one is
    // "替换 4".
    ++m_groupCounter;
    QString groupName = name.trimmed();
    if (groupName.isEmpty()) groupName = QStringLiteral("替换 %1").arg(m_groupCounter);
    // Ids come from a separate counter that restoreGroups never rolls back, so an id is not handed
    // out twice in one session, even after an undo.
    auto group = std::make_shared<const ReplacementGroup>(m_nextGroupId++, std::move(groupName),
                                                          std::move(edits), std::move(cells));
    m_groups.push_back(group);
    // groupsChanged goes out before the new group becomes active, so a listener to
    // activeGroupIdChanged already finds it in the list.
    emit groupsChanged();
    setActiveGroupId(group->id());
    // checkedChanged is emitted only when there were ticks to clear.
    if (!keepChecked && !m_ticked.empty()) {
        m_ticked.clear();
        emit checkedChanged();
    }
    bumpRevision();
    return group;
}

void EditorSession::removeGroup(std::int64_t id) {
    auto it =
        std::find_if(m_groups.begin(), m_groups.end(), [id](const auto& group) { return group->id() == id; });
    if (it == m_groups.end()) return;
    // The position is taken before erasing so the neighbour can be chosen afterwards.
    const auto position = static_cast<std::int64_t>(it - m_groups.begin());
    m_groups.erase(it);
    emit groupsChanged();
    if (m_activeGroupId == id) {
        if (m_groups.empty()) {
            setActiveGroupId(std::nullopt);
        } else {
            const auto last = static_cast<std::int64_t>(m_groups.size()) - 1;
            // The removed active group's predecessor becomes active, or the new first group when
            // it was first: removing position 2 of 4 activates position 1; removing position 0
            // gives clamp(-1, 0, last) = 0.
            setActiveGroupId(
                m_groups[static_cast<std::size_t>(std::clamp<std::int64_t>(position - 1, 0, last))]->id());
        }
    }
    bumpRevision();
}

void EditorSession::renameGroup(std::int64_t id, const QString& name) {
    const GroupPtr group = groupById(id);
    const QString trimmed = name.trimmed();
    // An unknown id, a blank name or an unchanged name returns without signals or a revision.
    if (!group || trimmed.isEmpty() || trimmed == group->name()) return;
    replaceGroup(group->withName(trimmed));
}

void EditorSession::setGroupEdit(std::int64_t groupId, std::int64_t index,
                                 std::shared_ptr<const LayerEdit> edit) {
    const GroupPtr group = groupById(groupId);
    // All checks run before anything changes, so a refusal leaves the group as it was; requireNode
    // also refuses layers that are neither text nor raster.
    if (!group)
        throw EditorArgumentException(QStringLiteral("groupId"), groupId, QStringLiteral("替换方案不存在"));
    if (!edit) throw EditorArgumentException(QStringLiteral("index"), index, QStringLiteral("替换内容为空"));
    requireNode(index);
    replaceGroup(group->withEdit(index, std::move(edit)));
}

void EditorSession::setGroupVisibility(std::int64_t groupId, std::int64_t index,
                                       std::optional<bool> visible) {
    const GroupPtr group = groupById(groupId);
    if (!group)
        throw EditorArgumentException(QStringLiteral("groupId"), groupId, QStringLiteral("替换方案不存在"));
    // Any kind of layer may get a visibility entry, so only existence is checked here, not
    // requireNode's kind rule.
    if (!findNodeByIndex(m_roots, index))
        throw EditorArgumentException(QStringLiteral("index"), index, QStringLiteral("图层不存在"));
    // Setting what the group already holds is a no-op: no new group, no signals, no revision.
    if (group->edits().visibilityOf(index) == visible) return;
    replaceGroup(group->withVisibility(index, visible));
}

void EditorSession::removeGroupEdit(std::int64_t groupId, std::int64_t index) {
    const GroupPtr group = groupById(groupId);
    if (!group || !group->edits().contains(index)) return;
    // size() still counts the edit being removed, so 1 means it is the last one.
    if (group->edits().size() == 1 && group->edits().visibilityChanges().empty()) {
        removeGroup(groupId);
    } else {
        replaceGroup(group->withoutEdit(index));
    }
}

std::shared_ptr<const TextLayerEdit> EditorSession::setTextEdit(std::int64_t index, const QString& text) {
    const GroupPtr group = requireActiveGroup();
    std::shared_ptr<TextLayerEdit> edit;
    // A current text edit is copied and only its text changes, keeping frame and style; anything
    // else under the index, including an image edit or nothing, is replaced by a fresh edit built
    // from the layer.
    if (const auto* current = dynamic_cast<const TextLayerEdit*>(group->edits().find(index).get())) {
        edit = std::make_shared<TextLayerEdit>(*current);
        edit->text = text;
    } else {
        edit = createTextEdit(index, text);
    }
    // The stored pointer is the one returned, so the caller holds exactly what the group holds.
    replaceGroup(group->withEdit(index, edit));
    return edit;
}

std::shared_ptr<const ImageLayerEdit> EditorSession::setImageEdit(std::int64_t index,
                                                                  const QString& sourceName, QImage image,
                                                                  const QString& sourcePath) {
    const GroupPtr group = requireActiveGroup();
    std::shared_ptr<ImageLayerEdit> edit;
    if (const auto* current = dynamic_cast<const ImageLayerEdit*>(group->edits().find(index).get())) {
        edit = std::make_shared<ImageLayerEdit>(*current);
        edit->image = std::move(image);
        edit->sourceName = sourceName;
    } else {
        edit = createImageEdit(index, sourceName, std::move(image));
    }
    // Set on both branches, so calling with an empty path clears the path of an earlier picture.
    edit->sourcePath = sourcePath;
    replaceGroup(group->withEdit(index, edit));
    return edit;
}

std::shared_ptr<TextLayerEdit> EditorSession::createTextEdit(std::int64_t index, const QString& text) const {
    // requireNode runs first, so an unknown or unsupported layer throws before anything is built;
    // the edit's rectangle starts as the layer's bounds.
    const LayerNode& node = requireNode(index);
    auto edit = std::make_shared<TextLayerEdit>(layerBounds(index));
    edit->text = text;
    fillFromLayerText(*edit, *node.layer, textPaths());
    return edit;
}

const std::map<std::int64_t, PsdTextPath>& EditorSession::textPaths() const {
    // call_once lets the first caller read the paths while any concurrent caller waits; later
    // calls return the stored map.
    std::call_once(m_textPathsRead, [this] { m_textPaths = psdTextPaths(*m_document); });
    return m_textPaths;
}

std::shared_ptr<ImageLayerEdit> EditorSession::createImageEdit(std::int64_t index, const QString& sourceName,
                                                               QImage image) const {
    const LayerNode& node = requireNode(index);
    auto edit = std::make_shared<ImageLayerEdit>(layerBounds(index));
    edit->image = std::move(image);
    edit->sourceName = sourceName;
    // Empty unless the layer decodes as a placed layer; then the edit replaces a smart object's
    // picture rather than plain pixels.
    edit->smartObject = tryDecodePsdPlacedLayer(*node.layer);
    // Refused here, where the layer is known, rather than deep in drawing or writing it.
    if (edit->smartObject && !isDrawablePlacement(*edit->smartObject)) {
        throw EditorStateException(
            QStringLiteral("智能对象图层「%1」的位置数据超出可绘制的范围（角点或尺寸不是有限值，或超过 %2 "
                           "像素），无法放入图片。")
                .arg(QString::fromStdU16String(node.layer->name))
                .arg(kMaxPlacedCoordinate, 0, 'f', 0));
    }
    return edit;
}

void EditorSession::restoreGroups(GroupsState state) {
    // Comparing with the current state avoids signals and a revision for an undo that changes
    // nothing; m_nextGroupId is not restored, so groups made later never take an id a restored
    // group has.
    if (m_disposed || state == groupsState()) return;
    m_groups = std::move(state.groups);
    m_groupCounter = state.groupCounter;
    emit groupsChanged();
    setActiveGroupId(state.activeGroupId);
    bumpRevision();
}

void EditorSession::dispose() {
    if (m_disposed) return;
    // Order matters: groupsChanged goes out while connections still exist, then the cache is
    // disposed so no picture callbacks follow, and only then are all connections cut.
    m_disposed = true;
    m_groups.clear();
    emit groupsChanged();
    m_rasterCache.dispose();
    // The observable values end here: nobody is told of anything after this.
    disconnect(this, nullptr, nullptr, nullptr);
}

void EditorSession::bumpRevision() {
    // Every user change funnels here; after dispose the counter stops.
    if (m_disposed) return;
    ++m_revision;
    emit revisionChanged(m_revision);
}

void EditorSession::replaceGroup(ReplacementGroup group) {
    const std::int64_t id = group.id();
    auto it =
        std::find_if(m_groups.begin(), m_groups.end(), [id](const auto& held) { return held->id() == id; });
    // A group removed meanwhile is not brought back: an unknown id is dropped silently.
    if (it == m_groups.end()) return;
    *it = std::make_shared<const ReplacementGroup>(std::move(group));
    emit groupsChanged();
    bumpRevision();
}

void EditorSession::setActiveGroupId(std::optional<std::int64_t> id) {
    // Selection alone does not bump the revision here; callers that count it as a change do so
    // themselves.
    if (id == m_activeGroupId) return;
    m_activeGroupId = id;
    emit activeGroupIdChanged();
}

const LayerNode& EditorSession::requireNode(std::int64_t index) const {
    const LayerNode* node = findNodeByIndex(m_roots, index);
    if (!node) throw EditorArgumentException(QStringLiteral("index"), index, QStringLiteral("图层不存在"));
    // Only text and raster layers take a replacement; the layer's name and kind go into the
    // message for the user.
    if (node->kind != LayerKind::text && node->kind != LayerKind::raster) {
        throw EditorStateException(
            QStringLiteral("图层「%1」不支持替换内容（类型：%2）。")
                .arg(psdLayerName(*node->layer), QString::fromUtf8(layerKindName(node->kind))));
    }
    return *node;
}

QRectF EditorSession::layerBounds(std::int64_t index) const {
    const LayerNode* node = findNodeByIndex(m_roots, index);
    // An unknown index gives an empty rectangle; a known one converts the integer rectangle into
    // left, top, width and height.
    if (!node) return {};
    const PsdRectangle& bounds = node->layer->rectangle;
    return {static_cast<double>(bounds.left), static_cast<double>(bounds.top),
            static_cast<double>(bounds.width()), static_cast<double>(bounds.height())};
}

}  // namespace tessaly
