#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tessaly {

class PsdEngineValue;

// "/Name": the text after the slash, one Latin-1 character per byte.
struct PsdEngineName {
    std::string text;
    bool operator==(const PsdEngineName&) const = default;
};

// "(...)": the bytes after escape processing, not yet decoded to text.
struct PsdEngineString {
    std::vector<std::uint8_t> bytes;
    bool operator==(const PsdEngineString&) const = default;
};

// A token that is neither a number, a boolean nor null.
struct PsdEngineWord {
    std::string text;
    bool operator==(const PsdEngineWord&) const = default;
};

// An ordered map in order of first insertion; a repeated key keeps its first position and
// takes the later value. Large dictionaries also keep an index sorted by key for lookups.
class PsdEngineDictionary {
public:
    // The value of `key`, or null.
    const PsdEngineValue* find(std::string_view key) const;
    // The value of `key` if it is a dictionary, or null.
    const PsdEngineDictionary* dictionary(std::string_view key) const;
    // The value of `key` if it is an array, or null.
    const std::vector<PsdEngineValue>* array(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }

    std::size_t size() const { return m_keys.size(); }
    const std::string& keyAt(std::size_t i) const { return m_keys[i]; }
    const PsdEngineValue& valueAt(std::size_t i) const;

    // Appends without checking for duplicates; finish() settles them once all pairs are in.
    void append(std::string key, PsdEngineValue value);
    void finish();

    bool operator==(const PsdEngineDictionary& other) const;

private:
    void removeDuplicates();
    void buildIndex();

    std::vector<std::string> m_keys;
    std::vector<PsdEngineValue> m_values;
    // Positions sorted by key; empty for small dictionaries, which are searched in order.
    std::vector<std::uint32_t> m_sorted;
};

// One value of the engine data tree. The default value is null.
class PsdEngineValue {
public:
    using Array = std::vector<PsdEngineValue>;
    using Storage = std::variant<std::monostate, bool, std::int64_t, double, PsdEngineName, PsdEngineString,
                                 PsdEngineWord, Array, PsdEngineDictionary>;

    PsdEngineValue() = default;
    explicit PsdEngineValue(Storage value) : m_value(std::move(value)) {}

    const Storage& storage() const { return m_value; }
    bool isNull() const { return std::holds_alternative<std::monostate>(m_value); }
    // The held value of kind T, or null.
    template <class T>
    const T* get() const {
        return std::get_if<T>(&m_value);
    }

    // An integer or real as a real.
    std::optional<double> number() const;
    // Any number as an integer: reals truncated toward zero and saturated; NaN is none.
    std::optional<std::int64_t> integer() const;
    // A boolean as it is, a number as true when it is not zero.
    std::optional<bool> flag() const;
    // An array of numbers only, as reals (an empty array gives an empty list).
    std::optional<std::vector<double>> numbers() const;
    // Element `index` of an array when it exists and is a dictionary.
    const PsdEngineDictionary* dictionaryAt(std::int64_t index) const;

    bool operator==(const PsdEngineValue&) const = default;

private:
    Storage m_value;
};

inline const PsdEngineValue& PsdEngineDictionary::valueAt(std::size_t i) const {
    return m_values[i];
}

}  // namespace tessaly
