#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tessaly::cli {

// A JSON value built in memory and printed once. Object members keep their insertion order.
class JsonValue {
public:
    using Array = std::vector<JsonValue>;
    using Object = std::vector<std::pair<std::string, JsonValue>>;

    JsonValue() = default;
    JsonValue(std::nullptr_t) {}
    JsonValue(bool value) : m_value(value) {}
    template <std::integral T>
    requires(!std::same_as<T, bool>) JsonValue(T value) : m_value(static_cast<std::int64_t>(value)) {}
    JsonValue(double value) : m_value(value) {}
    // Text must be UTF-8.
    JsonValue(std::string value) : m_value(std::move(value)) {}
    JsonValue(const char* value) : m_value(std::string(value)) {}
    JsonValue(Array value) : m_value(std::move(value)) {}
    JsonValue(Object value) : m_value(std::move(value)) {}

    // Two-space indentation; an array of scalars stays on one line.
    std::string format() const;
    // All on one line, for a stream of objects one a line.
    std::string formatLine() const;

private:
    void formatInto(std::string& out, int indent) const;
    static void formatArray(std::string& out, const Array& array, int indent);
    static void formatObject(std::string& out, const Object& object, int indent);
    bool isContainer() const;

    std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, Array, Object> m_value;
};

// A JSON string literal: quotes, backslashes and control characters escaped; other characters,
// non-ASCII ones included, left as their UTF-8 bytes.
std::string jsonQuote(std::string_view utf8);

}  // namespace tessaly::cli
