#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "editor/model/LayerEdit.h"

namespace tessaly {

// What one replacement group changes in the document: layer index to edit, iterated in
// insertion order, and the layers (of any kind) it shows or hides over the document's own
// visibility. Replacing the edit of a key keeps the key's position. A copy shares the edits,
// which are immutable.
class LayerEditMap {
public:
    using Visibility = std::pair<std::int64_t, bool>;

    using Entry = std::pair<std::int64_t, std::shared_ptr<const LayerEdit>>;

    // The edit under `index`, or null.
    std::shared_ptr<const LayerEdit> find(std::int64_t index) const;
    bool contains(std::int64_t index) const { return find(index) != nullptr; }
    // Stores `edit` under `index` and returns the edit it displaced, or null.
    std::shared_ptr<const LayerEdit> set(std::int64_t index, std::shared_ptr<const LayerEdit> edit);
    // Removes the entry of `index` and returns its edit, or null when there was none.
    std::shared_ptr<const LayerEdit> take(std::int64_t index);
    void clear() {
        m_entries.clear();
        m_visibility.clear();
    }

    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    std::vector<Entry>::const_iterator begin() const { return m_entries.begin(); }
    std::vector<Entry>::const_iterator end() const { return m_entries.end(); }

    // Whether the group shows (true) or hides (false) the layer; none when it leaves it as it is.
    std::optional<bool> visibilityOf(std::int64_t index) const;
    // Sets or, with none, drops the group's visibility of the layer.
    void setVisibility(std::int64_t index, std::optional<bool> visible);
    // In the order they were first set.
    const std::vector<Visibility>& visibilityChanges() const { return m_visibility; }
    // Whether anything of the document changes: an edit or a visibility change.
    bool changesAnything() const { return !m_entries.empty() || !m_visibility.empty(); }

private:
    std::vector<Entry> m_entries;
    std::vector<Visibility> m_visibility;
};

}  // namespace tessaly
