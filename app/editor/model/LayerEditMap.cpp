#include "editor/model/LayerEditMap.h"

#include <algorithm>

namespace tessaly {

namespace {

template <class Entries>
auto locate(Entries& entries, std::int64_t index) {
    return std::find_if(entries.begin(), entries.end(),
                        [&](const auto& entry) { return entry.first == index; });
}

}  // namespace

std::shared_ptr<const LayerEdit> LayerEditMap::find(std::int64_t index) const {
    auto it = locate(m_entries, index);
    return it == m_entries.end() ? nullptr : it->second;
}

std::shared_ptr<const LayerEdit> LayerEditMap::set(std::int64_t index,
                                                   std::shared_ptr<const LayerEdit> edit) {
    auto it = locate(m_entries, index);
    if (it == m_entries.end()) {
        m_entries.emplace_back(index, std::move(edit));
        return nullptr;
    }
    return std::exchange(it->second, std::move(edit));
}

std::shared_ptr<const LayerEdit> LayerEditMap::take(std::int64_t index) {
    auto it = locate(m_entries, index);
    if (it == m_entries.end()) return nullptr;
    std::shared_ptr<const LayerEdit> edit = std::move(it->second);
    m_entries.erase(it);
    return edit;
}

std::optional<bool> LayerEditMap::visibilityOf(std::int64_t index) const {
    auto it = locate(m_visibility, index);
    return it == m_visibility.end() ? std::nullopt : std::optional(it->second);
}

void LayerEditMap::setVisibility(std::int64_t index, std::optional<bool> visible) {
    auto it = locate(m_visibility, index);
    if (!visible) {
        if (it != m_visibility.end()) m_visibility.erase(it);
    } else if (it == m_visibility.end()) {
        m_visibility.emplace_back(index, *visible);
    } else {
        it->second = *visible;
    }
}

}  // namespace tessaly
