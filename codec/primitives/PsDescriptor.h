#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "primitives/PsBytes.h"

namespace tessaly {

// An action descriptor: the format's self-describing key/value tree. Identifiers, keys and
// units are one byte per character; class names and string values are UTF-16 code units.
// A compact flag records that an identifier was (or is to be) stored as a bare four-character
// code behind a zero length, so that unchanged trees re-encode byte for byte.

class PsDescriptorValue;
struct PsDescriptorItem;

struct PsDescriptor {
    std::u16string name;
    std::string classId = "null";
    std::vector<PsDescriptorItem> items;
    bool classIdCompact = true;

    // The value of the last item with this key, or null.
    const PsDescriptorValue* value(std::string_view key) const;
    // The value of the last item with this key when it is a T, else null.
    template <class T>
    const T* valueAs(std::string_view key) const;
    // A copy whose first item with this key holds `value` (later duplicates are dropped);
    // a missing key is appended in the compact form.
    PsDescriptor withValue(std::string_view key, PsDescriptorValue value) const;

    bool operator==(const PsDescriptor&) const = default;
};

struct PsBooleanValue {
    bool value = false;
    bool operator==(const PsBooleanValue&) const = default;
};

struct PsIntegerValue {
    std::int32_t value = 0;
    bool operator==(const PsIntegerValue&) const = default;
};

struct PsLargeIntegerValue {
    std::int64_t value = 0;
    bool operator==(const PsLargeIntegerValue&) const = default;
};

struct PsDoubleValue {
    double value = 0;
    bool operator==(const PsDoubleValue&) const = default;
};

struct PsUnitFloatValue {
    std::string unit;
    double value = 0;
    bool operator==(const PsUnitFloatValue&) const = default;
};

struct PsUnitFloatsValue {
    std::string unit;
    std::vector<double> values;
    bool operator==(const PsUnitFloatsValue&) const = default;
};

struct PsStringValue {
    std::u16string value;
    bool operator==(const PsStringValue&) const = default;
};

struct PsEnumeratedValue {
    std::string typeId;
    std::string valueId;
    bool typeIdCompact = true;
    bool valueIdCompact = true;
    bool operator==(const PsEnumeratedValue&) const = default;
};

// "Objc", or "GlbO" when global.
struct PsObjectValue {
    PsDescriptor descriptor;
    bool global = false;
    bool operator==(const PsObjectValue&) const = default;
};

struct PsObjectArrayValue {
    std::uint32_t count = 0;
    PsDescriptor descriptor;
    bool operator==(const PsObjectArrayValue&) const = default;
};

struct PsListValue {
    std::vector<PsDescriptorValue> values;
    bool operator==(const PsListValue&) const;
};

struct PsReferenceValue {
    std::vector<PsDescriptorValue> values;
    bool operator==(const PsReferenceValue&) const;
};

struct PsPropertyValue {
    std::u16string name;
    std::string classId;
    std::string keyId;
    bool classIdCompact = true;
    bool keyIdCompact = true;
    bool operator==(const PsPropertyValue&) const = default;
};

struct PsReferenceClassValue {
    std::u16string name;
    std::string classId;
    bool classIdCompact = true;
    bool operator==(const PsReferenceClassValue&) const = default;
};

struct PsEnumeratedReferenceValue {
    std::u16string name;
    std::string classId;
    std::string typeId;
    std::string valueId;
    bool classIdCompact = true;
    bool typeIdCompact = true;
    bool valueIdCompact = true;
    bool operator==(const PsEnumeratedReferenceValue&) const = default;
};

struct PsOffsetValue {
    std::u16string name;
    std::string classId;
    std::uint32_t offset = 0;
    bool classIdCompact = true;
    bool operator==(const PsOffsetValue&) const = default;
};

struct PsIdentifierValue {
    std::int32_t value = 0;
    bool operator==(const PsIdentifierValue&) const = default;
};

struct PsIndexValue {
    std::int32_t value = 0;
    bool operator==(const PsIndexValue&) const = default;
};

struct PsNameValue {
    std::u16string name;
    std::string classId;
    std::u16string value;
    bool classIdCompact = true;
    bool operator==(const PsNameValue&) const = default;
};

// "tdta": opaque bytes, e.g. the engine data of a text layer.
struct PsRawValue {
    PsBytes data;
    bool operator==(const PsRawValue&) const = default;
};

struct PsAliasValue {
    PsBytes data;
    bool operator==(const PsAliasValue&) const = default;
};

struct PsPathValue {
    PsBytes data;
    bool operator==(const PsPathValue&) const = default;
};

// "type", or "GlbC" when global.
struct PsClassValue {
    std::u16string name;
    std::string classId;
    bool global = false;
    bool classIdCompact = true;
    bool operator==(const PsClassValue&) const = default;
};

namespace detail {
template <class T, class Variant>
constexpr bool isAlternative = false;
template <class T, class... Ts>
constexpr bool isAlternative<T, std::variant<Ts...>> = (std::is_same_v<T, Ts> || ...);
}  // namespace detail

// One value of any kind. Converts implicitly from each kind: `PsDescriptorValue v = PsStringValue{u"a"};`
class PsDescriptorValue {
public:
    using Kind =
        std::variant<PsBooleanValue, PsIntegerValue, PsLargeIntegerValue, PsDoubleValue, PsUnitFloatValue,
                     PsUnitFloatsValue, PsStringValue, PsEnumeratedValue, PsObjectValue, PsObjectArrayValue,
                     PsListValue, PsReferenceValue, PsPropertyValue, PsReferenceClassValue,
                     PsEnumeratedReferenceValue, PsOffsetValue, PsIdentifierValue, PsIndexValue, PsNameValue,
                     PsRawValue, PsAliasValue, PsPathValue, PsClassValue>;

    template <class T, class = std::enable_if_t<detail::isAlternative<std::remove_cvref_t<T>, Kind>>>
    PsDescriptorValue(T&& kind) : m_kind(std::forward<T>(kind)) {}

    // The four-character type code written before the payload.
    std::string_view type() const;

    const Kind& kind() const { return m_kind; }
    template <class T>
    const T* as() const {
        return std::get_if<T>(&m_kind);
    }

    bool operator==(const PsDescriptorValue& other) const;

private:
    Kind m_kind;
};

struct PsDescriptorItem {
    std::string key;
    PsDescriptorValue value;
    bool keyCompact = true;

    bool operator==(const PsDescriptorItem&) const = default;
};

template <class T>
const T* PsDescriptor::valueAs(std::string_view key) const {
    const PsDescriptorValue* v = value(key);
    return v ? v->as<T>() : nullptr;
}

}  // namespace tessaly
