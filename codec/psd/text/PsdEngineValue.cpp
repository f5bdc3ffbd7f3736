/*
 * Implements lookup, duplicate settling and numeric conversion for the engine data tree. A
 * dictionary is filled with append() and then finished: finish() first folds repeated keys into
 * the slot of their first occurrence, and only then, for more than sixteen entries, builds the
 * sorted position index that find() binary-searches. A dictionary that was never finished is
 * searched in order. The value accessors build on number(), which integer(), flag() and numbers()
 * reuse.
 */
#include "psd/text/PsdEngineValue.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace tessaly {

namespace {

// Below this size an in-order search beats the index, and duplicates are found pairwise.
constexpr std::size_t kIndexedSize = 16;

// Casting a double at or beyond ±2^63 to int64 is undefined, so those values are clamped first;
// inside the range the cast truncates toward zero, e.g. -3.7 gives -3 and 1e19 gives the int64
// maximum.
std::int64_t saturatedInteger(double x) {
    constexpr double limit = 9223372036854775808.0;  // 2^63
    if (x >= limit) return std::numeric_limits<std::int64_t>::max();
    if (x <= -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(x);
}

}  // namespace

// An empty index means a small dictionary or one not yet finished, and both take the in-order
// scan. With the index, lower_bound lands on the first position whose key is not less than `key`,
// which is a hit only when that key is equal.
const PsdEngineValue* PsdEngineDictionary::find(std::string_view key) const {
    if (m_sorted.empty()) {
        for (std::size_t i = 0; i < m_keys.size(); ++i) {
            if (m_keys[i] == key) return &m_values[i];
        }
        return nullptr;
    }
    const auto it = std::lower_bound(m_sorted.begin(), m_sorted.end(), key,
                                     [this](std::uint32_t i, std::string_view k) { return m_keys[i] < k; });
    if (it == m_sorted.end() || m_keys[*it] != key) return nullptr;
    return &m_values[*it];
}

const PsdEngineDictionary* PsdEngineDictionary::dictionary(std::string_view key) const {
    const PsdEngineValue* value = find(key);
    return value ? value->get<PsdEngineDictionary>() : nullptr;
}

const std::vector<PsdEngineValue>* PsdEngineDictionary::array(std::string_view key) const {
    const PsdEngineValue* value = find(key);
    return value ? value->get<PsdEngineValue::Array>() : nullptr;
}

void PsdEngineDictionary::append(std::string key, PsdEngineValue value) {
    m_keys.push_back(std::move(key));
    m_values.push_back(std::move(value));
}

// Duplicates must be removed first, because compaction moves entries and the index stores
// positions.
void PsdEngineDictionary::finish() {
    removeDuplicates();
    if (m_keys.size() > kIndexedSize) buildIndex();
}

void PsdEngineDictionary::removeDuplicates() {
    // For each position, the position whose slot it overwrites (itself when it is the first).
    std::vector<std::size_t> target(m_keys.size());
    std::iota(target.begin(), target.end(), std::size_t{0});
    bool any = false;
    // Each key is compared with every earlier key, stopping at the first match; an earlier copy
    // would itself have matched any still earlier one, so target always points at a first
    // occurrence.
    if (m_keys.size() <= kIndexedSize) {
        for (std::size_t i = 1; i < m_keys.size(); ++i) {
            for (std::size_t j = 0; j < i && target[i] == i; ++j) {
                if (m_keys[j] == m_keys[i]) target[i] = j;
            }
            any = any || target[i] != i;
        }
    } else {
        // stable_sort keeps equal keys in ascending position, so copying the predecessor's target
        // chains every repeat back to the first occurrence.
        std::vector<std::size_t> order(target);
        std::stable_sort(order.begin(), order.end(),
                         [this](std::size_t a, std::size_t b) { return m_keys[a] < m_keys[b]; });
        for (std::size_t k = 1; k < order.size(); ++k) {
            if (m_keys[order[k]] != m_keys[order[k - 1]]) continue;
            target[order[k]] = target[order[k - 1]];
            any = true;
        }
    }
    if (!any) return;
    // First occurrences slide down to slot `kept`, and each repeat moves its value into the new
    // slot of its first occurrence, whose newPosition is already set because it comes earlier. A
    // later repeat overwrites an earlier one: keys a, b, a, c with values 1, 2, 3, 4 become a=3,
    // b=2, c=4.
    std::size_t kept = 0;
    std::vector<std::size_t> newPosition(m_keys.size());
    for (std::size_t i = 0; i < m_keys.size(); ++i) {
        if (target[i] != i) {
            m_values[newPosition[target[i]]] = std::move(m_values[i]);
            continue;
        }
        newPosition[i] = kept;
        if (kept != i) {
            m_keys[kept] = std::move(m_keys[i]);
            m_values[kept] = std::move(m_values[i]);
        }
        ++kept;
    }
    // The tail holds only moved-from entries after compaction.
    m_keys.resize(kept);
    m_values.resize(kept);
}

void PsdEngineDictionary::buildIndex() {
    m_sorted.resize(m_keys.size());
    std::iota(m_sorted.begin(), m_sorted.end(), std::uint32_t{0});
    std::sort(m_sorted.begin(), m_sorted.end(),
              [this](std::uint32_t a, std::uint32_t b) { return m_keys[a] < m_keys[b]; });
}

bool PsdEngineDictionary::operator==(const PsdEngineDictionary& other) const {
    return m_keys == other.m_keys && m_values == other.m_values;
}

std::optional<double> PsdEngineValue::number() const {
    if (const auto* i = get<std::int64_t>()) return static_cast<double>(*i);
    if (const auto* d = get<double>()) return *d;
    return std::nullopt;
}

std::optional<std::int64_t> PsdEngineValue::integer() const {
    if (const auto* i = get<std::int64_t>()) return *i;
    const auto* d = get<double>();
    // NaN has no integer value, so it is rejected before saturation.
    if (!d || std::isnan(*d)) return std::nullopt;
    return saturatedInteger(*d);
}

std::optional<bool> PsdEngineValue::flag() const {
    if (const auto* b = get<bool>()) return *b;
    if (const auto x = number()) return *x != 0;
    return std::nullopt;
}

std::optional<std::vector<double>> PsdEngineValue::numbers() const {
    const auto* array = get<Array>();
    if (!array) return std::nullopt;
    std::vector<double> result;
    result.reserve(array->size());
    for (const PsdEngineValue& element : *array) {
        const auto x = element.number();
        // A single non-numeric element makes the whole result empty rather than a partial list.
        if (!x) return std::nullopt;
        result.push_back(*x);
    }
    return result;
}

const PsdEngineDictionary* PsdEngineValue::dictionaryAt(std::int64_t index) const {
    const auto* array = get<Array>();
    // The negative check comes first so the unsigned comparison cannot wrap a negative index into
    // range.
    if (!array || index < 0 || static_cast<std::uint64_t>(index) >= array->size()) return nullptr;
    return (*array)[static_cast<std::size_t>(index)].get<PsdEngineDictionary>();
}

}  // namespace tessaly
