/*
 * Turns each change of the open document's groups into an undoable QUndoStack step by snapshotting
 * the session's groups state before and after the change runs. record is the single path for this:
 * it snapshots, runs the lambda, turns any exception into the `refused` signal, skips changes that
 * leave the state equal, and pushes a GroupsStep. A step with a non-empty merge key absorbs the
 * following step with the same key, so a run of typing or a slider drag becomes one undo entry.
 * Ticking and selecting go straight to the session and never become steps.
 */
#include "pages/editor/GroupCommands.h"

#include <utility>

#include <QUndoCommand>

#include "editor/model/EditorErrors.h"
#include "pages/editor/ReplacementDialog.h"

namespace tessaly {

namespace {

// One change of the groups, kept as the states before and after it: groups are immutable
// values, so both are cheap and putting either back restores exactly what was there.
class GroupsStep : public QUndoCommand {
public:
    // Every mergeable step shares this id. QUndoStack calls mergeWith only when consecutive
    // commands have equal ids, and mergeWith then compares the keys.
    static constexpr int kMergeableId = 1;

    GroupsStep(EditorSession& session, EditorSession::GroupsState before, EditorSession::GroupsState after,
               const QString& label, QString mergeKey)
        : QUndoCommand(label),
          m_session(session),
          m_before(std::move(before)),
          m_after(std::move(after)),
          m_mergeKey(std::move(mergeKey)) {}

    // An id of -1 tells QUndoStack never to try merging this step.
    int id() const override { return m_mergeKey.isEmpty() ? -1 : kMergeableId; }

    bool mergeWith(const QUndoCommand* other) override {
        const auto* next = static_cast<const GroupsStep*>(other);
        if (next->m_mergeKey != m_mergeKey) return false;
        m_after = next->m_after;
        // A merged run that ends where it began is marked obsolete, and QUndoStack then drops it.
        // For example, renaming "A" to "AB" and back to "A" leaves no step.
        setObsolete(m_after == m_before);
        return true;
    }

    // The change is made before the step is pushed; the push's own redo has nothing to do.
    void redo() override {
        // exchange returns the old flag. It is false on the redo that push makes, when the change
        // is already applied, and true on every later redo, which puts back m_after.
        if (std::exchange(m_pushed, true)) m_session.restoreGroups(m_after);
    }
    void undo() override { m_session.restoreGroups(m_before); }

private:
    // Held by reference, so the session must outlive every step on the stack.
    EditorSession& m_session;
    EditorSession::GroupsState m_before;
    EditorSession::GroupsState m_after;
    QString m_mergeKey;
    bool m_pushed = false;
};

}  // namespace

GroupCommands::GroupCommands(EditorSession& session, QObject* parent) : QObject(parent), m_session(session) {}

void GroupCommands::record(const QString& label, const QString& mergeKey,
                           const std::function<void()>& change) {
    EditorSession::GroupsState before = m_session.groupsState();
    try {
        // Runs the change with `before` already taken, so the step can later put back exactly the
        // earlier state.
        change();
    } catch (...) {
        // Called from slots: nothing may leave for Qt's event loop, which cannot carry it.
        emit refused(failureMessage(std::current_exception()));
        // Nothing is pushed, so the history is untouched.
        return;
    }
    EditorSession::GroupsState after = m_session.groupsState();
    // A change that leaves the state equal, such as renaming a group to its current name, adds no
    // step and so does not make the document unsaved.
    if (after == before) return;
    // The stack takes ownership. Pushing calls redo, which does nothing the first time, and may
    // merge the step into the previous one.
    m_history.push(new GroupsStep(m_session, std::move(before), std::move(after), label, mergeKey));
}

QString GroupCommands::groupLabel(std::int64_t groupId) const {
    const auto group = m_session.groupById(groupId);
    // An unknown id gives an empty string, so the label is only the verb.
    return group ? QStringLiteral("「%1」").arg(group->name()) : QString();
}

void GroupCommands::toggleChecked(std::int64_t index) {
    m_session.toggleChecked(index);
}

void GroupCommands::selectGroup(std::optional<std::int64_t> id) {
    m_session.selectGroup(id);
}

void GroupCommands::toggleVisibility(const LayerNode& node) {
    const auto active = m_session.activeGroupId();
    // Without an active group, the change belongs to the view alone and is not recorded.
    if (!active) {
        m_session.toggleVisibility(node);
        return;
    }
    record(QStringLiteral("图层显示") + groupLabel(*active), {}, [&] { m_session.toggleVisibility(node); });
}

EditorSession::GroupPtr GroupCommands::addGroup(const ReplacementDraft& draft) {
    EditorSession::GroupPtr added;
    record(QStringLiteral("添加方案"), {},
           [&] { added = m_session.addReplacementGroup(draft.edits, draft.name, draft.keepTicks); });
    return added;
}

void GroupCommands::addGroups(std::vector<JobGroup> groups, const QString& label) {
    record(label, {}, [&] { addJobGroups(m_session, std::move(groups)); });
}

void GroupCommands::restoreGroups(std::vector<JobGroup> groups) {
    addGroups(std::move(groups), QStringLiteral("恢复未保存的方案"));
    // Restored work was never saved by the user: closing still asks.
    m_history.resetClean();
}

void GroupCommands::removeGroup(std::int64_t groupId) {
    record(QStringLiteral("删除方案") + groupLabel(groupId), {}, [&] { m_session.removeGroup(groupId); });
}

void GroupCommands::renameGroup(std::int64_t groupId, const QString& name) {
    // The key carries the group id, so consecutive keystrokes in one name field merge into a
    // single rename step.
    record(QStringLiteral("重命名方案"), QStringLiteral("name:%1").arg(groupId),
           [&] { m_session.renameGroup(groupId, name); });
}

void GroupCommands::setText(std::int64_t groupId, std::int64_t index, const QString& text) {
    record(QStringLiteral("修改文字") + groupLabel(groupId),
           QStringLiteral("text:%1:%2").arg(groupId).arg(index), [&] {
               const auto group = m_session.groupById(groupId);
               const auto* current =
                   group ? dynamic_cast<const TextLayerEdit*>(group->edits().find(index).get()) : nullptr;
               // The stored edit is const and may be shared with the `before` snapshot, so a copy
               // is changed instead of the original.
               std::shared_ptr<TextLayerEdit> edit = current ? std::make_shared<TextLayerEdit>(*current)
                                                             : m_session.createTextEdit(index, text);
               edit->text = text;
               m_session.setGroupEdit(groupId, index, std::move(edit));
           });
}

void GroupCommands::setEdit(std::int64_t groupId, std::int64_t index, std::shared_ptr<const LayerEdit> edit,
                            const QString& what) {
    // The key includes `what`. A font-size run on layer 3 of group 7 merges under "edit:7:3:字号",
    // while an opacity change on the same layer starts its own step.
    record(what + groupLabel(groupId), QStringLiteral("edit:%1:%2:%3").arg(groupId).arg(index).arg(what),
           [&] { m_session.setGroupEdit(groupId, index, std::move(edit)); });
}

void GroupCommands::setPicture(std::int64_t groupId, std::int64_t index, const QString& sourceName,
                               QImage image, const QString& sourcePath) {
    // There is no merge key, so each picture replacement is a separate step.
    record(QStringLiteral("更换图片") + groupLabel(groupId), {}, [&] {
        const auto group = m_session.groupById(groupId);
        const auto* current =
            group ? dynamic_cast<const ImageLayerEdit*>(group->edits().find(index).get()) : nullptr;
        std::shared_ptr<ImageLayerEdit> edit;
        if (current) {
            edit = std::make_shared<ImageLayerEdit>(*current);
            edit->image = std::move(image);
            edit->sourceName = sourceName;
        } else {
            edit = m_session.createImageEdit(index, sourceName, std::move(image));
        }
        // Set in both branches, so a reused edit also takes the new path.
        edit->sourcePath = sourcePath;
        m_session.setGroupEdit(groupId, index, std::move(edit));
    });
}

void GroupCommands::removeEdit(std::int64_t groupId, std::int64_t index) {
    record(QStringLiteral("移除图层替换") + groupLabel(groupId), {},
           [&] { m_session.removeGroupEdit(groupId, index); });
}

void GroupCommands::setVisibility(std::int64_t groupId, std::int64_t index, std::optional<bool> visible) {
    // The details dialog passes nullopt here to drop the group's override of the layer's
    // visibility.
    record(QStringLiteral("图层显示") + groupLabel(groupId), {},
           [&] { m_session.setGroupVisibility(groupId, index, visible); });
}

}  // namespace tessaly
