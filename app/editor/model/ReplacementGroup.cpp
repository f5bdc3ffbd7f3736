#include "editor/model/ReplacementGroup.h"

#include <QStringList>

namespace tessaly {

namespace {

QString labelOf(const LayerEdit& edit) {
    if (const auto* text = dynamic_cast<const TextLayerEdit*>(&edit)) {
        return QStringLiteral("文字「") + (text->text.isEmpty() ? QStringLiteral("空") : text->text) +
               QStringLiteral("」");
    }
    if (const auto* image = dynamic_cast<const ImageLayerEdit*>(&edit)) {
        return QStringLiteral("图片 ") + image->sourceName;
    }
    return {};
}

}  // namespace

ReplacementGroup::ReplacementGroup(std::int64_t id, QString name, LayerEditMap edits, TableCells cells)
    : m_id(id), m_name(std::move(name)), m_edits(std::move(edits)), m_cells(std::move(cells)) {}

ReplacementGroup ReplacementGroup::withName(QString name) const {
    ReplacementGroup changed = *this;
    changed.m_name = std::move(name);
    return changed;
}

ReplacementGroup ReplacementGroup::withEdit(std::int64_t index, std::shared_ptr<const LayerEdit> edit) const {
    ReplacementGroup changed = *this;
    changed.m_edits.set(index, std::move(edit));
    return changed;
}

ReplacementGroup ReplacementGroup::withoutEdit(std::int64_t index) const {
    ReplacementGroup changed = *this;
    changed.m_edits.take(index);
    return changed;
}

ReplacementGroup ReplacementGroup::withVisibility(std::int64_t index, std::optional<bool> visible) const {
    ReplacementGroup changed = *this;
    changed.m_edits.setVisibility(index, visible);
    return changed;
}

QString ReplacementGroup::summary() const {
    QStringList labels;
    for (const auto& [index, edit] : m_edits) labels.append(labelOf(*edit));
    int shown = 0;
    int hidden = 0;
    for (const auto& [index, visible] : m_edits.visibilityChanges()) ++(visible ? shown : hidden);
    if (shown > 0) labels.append(QStringLiteral("显示 %1 个图层").arg(shown));
    if (hidden > 0) labels.append(QStringLiteral("隐藏 %1 个图层").arg(hidden));
    if (labels.isEmpty()) return QStringLiteral("空方案");
    return labels.join(QStringLiteral("、"));
}

}  // namespace tessaly
