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

ReplacementGroup::ReplacementGroup(std::int64_t id, QString name, LayerEditMap edits)
    : m_id(id), m_name(std::move(name)), m_edits(std::move(edits)) {}

ReplacementGroup::~ReplacementGroup() {
    dispose();
}

void ReplacementGroup::setEdit(std::int64_t index, std::shared_ptr<LayerEdit> edit) {
    LayerEdit* const incoming = edit.get();
    std::shared_ptr<LayerEdit> displaced = m_edits.set(index, std::move(edit));
    if (displaced && displaced.get() != incoming) displaced->dispose();
}

bool ReplacementGroup::removeEdit(std::int64_t index) {
    std::shared_ptr<LayerEdit> removed = m_edits.take(index);
    if (!removed) return false;
    removed->dispose();
    return true;
}

QString ReplacementGroup::summary() const {
    if (m_edits.empty()) return QStringLiteral("空方案");
    QStringList labels;
    for (const auto& [index, edit] : m_edits) labels.append(labelOf(*edit));
    return labels.join(QStringLiteral("、"));
}

void ReplacementGroup::dispose() {
    for (const auto& [index, edit] : m_edits) edit->dispose();
    m_edits.clear();
}

}  // namespace tessaly
