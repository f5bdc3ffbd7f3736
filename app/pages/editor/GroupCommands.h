#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>
#include <QUndoStack>

#include "editor/model/LayerEdit.h"
#include "editor/services/JobFile.h"
#include "editor/session/EditorSession.h"

namespace tessaly {

struct ReplacementDraft;

// The one way the screens change an open document. Every change of the groups becomes a step
// of `history`, so it can be undone and redone; ticks, the active group and the view's own
// visibility are not steps. A refusal of the session becomes `refused` and changes nothing.
// Commands name their group by id and never depend on which group is active.
class GroupCommands : public QObject {
    Q_OBJECT

public:
    explicit GroupCommands(EditorSession& session, QObject* parent = nullptr);

    EditorSession& session() const { return m_session; }
    QUndoStack& history() { return m_history; }
    // Groups changed since the last markSaved (or since the document was opened).
    bool hasUnsavedChanges() const { return !m_history.isClean(); }
    void markSaved() { m_history.setClean(); }

    void toggleChecked(std::int64_t index);
    void selectGroup(std::optional<std::int64_t> id);
    // With a group active, the layer's visibility in that group (a step); without, the view's.
    void toggleVisibility(const LayerNode& node);

    EditorSession::GroupPtr addGroup(const ReplacementDraft& draft);
    // Adds the groups in order as one step named `label`.
    void addGroups(std::vector<JobGroup> groups, const QString& label);
    // Groups restored from a recovery file: one step, and the document counts as unsaved.
    void restoreGroups(std::vector<JobGroup> groups);
    void removeGroup(std::int64_t groupId);
    void renameGroup(std::int64_t groupId, const QString& name);
    // Typing merges into one step per group and layer.
    void setText(std::int64_t groupId, std::int64_t index, const QString& text);
    // `what` names the step ("字号", "不透明度"); repeated changes of the same `what` on the same
    // layer merge, as a slider's run does.
    void setEdit(std::int64_t groupId, std::int64_t index, std::shared_ptr<const LayerEdit> edit,
                 const QString& what);
    // The group's picture for the layer: a new edit, or the old one with the new picture.
    void setPicture(std::int64_t groupId, std::int64_t index, const QString& sourceName, QImage image,
                    const QString& sourcePath);
    void removeEdit(std::int64_t groupId, std::int64_t index);
    void setVisibility(std::int64_t groupId, std::int64_t index, std::optional<bool> visible);

signals:
    void refused(const QString& message);

private:
    // Runs `change` on the session and records what it did as one step.
    void record(const QString& label, const QString& mergeKey, const std::function<void()>& change);
    QString groupLabel(std::int64_t groupId) const;

    EditorSession& m_session;
    QUndoStack m_history;
};

}  // namespace tessaly
