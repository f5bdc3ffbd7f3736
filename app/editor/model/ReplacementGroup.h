#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QString>

#include "editor/model/LayerEditMap.h"

namespace tessaly {

// A data-table row's cells by column header, in column order.
using TableCells = std::vector<std::pair<QString, QString>>;

// A named set of layer edits (a "方案"); one output of the batch export. An immutable value:
// the session replaces a group by a changed copy, so a group that an export or a dialog holds
// never changes under it.
class ReplacementGroup {
public:
    ReplacementGroup(std::int64_t id, QString name, LayerEditMap edits, TableCells cells = {});

    std::int64_t id() const { return m_id; }
    const QString& name() const { return m_name; }
    const LayerEditMap& edits() const { return m_edits; }
    // The row of the data table the group was made from, for output names; empty otherwise.
    const TableCells& cells() const { return m_cells; }

    ReplacementGroup withName(QString name) const;
    // `edit` stored under `index`, in the place of the edit it replaces.
    ReplacementGroup withEdit(std::int64_t index, std::shared_ptr<const LayerEdit> edit) const;
    ReplacementGroup withoutEdit(std::int64_t index) const;
    // The group showing or hiding the layer, or with none leaving it as the document has it.
    ReplacementGroup withVisibility(std::int64_t index, std::optional<bool> visible) const;

    // The one-line description on the group's card, e.g. "文字「…」、图片 photo".
    QString summary() const;

private:
    std::int64_t m_id;
    QString m_name;
    LayerEditMap m_edits;
    TableCells m_cells;
};

}  // namespace tessaly
