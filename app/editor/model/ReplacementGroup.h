#pragma once

#include <cstdint>
#include <memory>

#include <QString>

#include "editor/model/LayerEditMap.h"

namespace tessaly {

// A named set of layer edits (a "方案"); one output of the batch export. The group owns its
// edits: a picture is released when its edit is replaced, removed, or the group disposed.
class ReplacementGroup {
public:
    ReplacementGroup(std::int64_t id, QString name, LayerEditMap edits);
    ~ReplacementGroup();
    ReplacementGroup(const ReplacementGroup&) = delete;
    ReplacementGroup& operator=(const ReplacementGroup&) = delete;

    std::int64_t id() const { return m_id; }
    const QString& name() const { return m_name; }
    void setName(QString name) { m_name = std::move(name); }

    const LayerEditMap& edits() const { return m_edits; }
    // Stores `edit` under `index`; a different edit it displaces is disposed.
    void setEdit(std::int64_t index, std::shared_ptr<LayerEdit> edit);
    // Removes and disposes the edit of `index`; false when there was none.
    bool removeEdit(std::int64_t index);

    // The one-line description on the group's card, e.g. "文字「…」、图片 photo".
    QString summary() const;
    // Disposes every edit and empties the map; the group must not be used afterwards.
    void dispose();

private:
    std::int64_t m_id;
    QString m_name;
    LayerEditMap m_edits;
};

}  // namespace tessaly
