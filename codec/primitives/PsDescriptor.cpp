/*
 * Gives descriptor values their four-character type codes, and implements equality and key lookup
 * on descriptors. A value's code comes from visiting its variant with TypeCode. Equality compares
 * variants, which recurses through lists and references. Items keep their order and may repeat a
 * key: value() takes the last match, and withValue builds a new item list to set one.
 */
#include "primitives/PsDescriptor.h"

#include <algorithm>

namespace tessaly {

namespace {

// There is one overload per alternative of the variant. Some codes end in a space to make four
// characters ("obj ", "Pth "). Object and class values choose between two codes by their global
// flag.
struct TypeCode {
    std::string_view operator()(const PsBooleanValue&) const { return "bool"; }
    std::string_view operator()(const PsIntegerValue&) const { return "long"; }
    std::string_view operator()(const PsLargeIntegerValue&) const { return "comp"; }
    std::string_view operator()(const PsDoubleValue&) const { return "doub"; }
    std::string_view operator()(const PsUnitFloatValue&) const { return "UntF"; }
    std::string_view operator()(const PsUnitFloatsValue&) const { return "UnFl"; }
    std::string_view operator()(const PsStringValue&) const { return "TEXT"; }
    std::string_view operator()(const PsEnumeratedValue&) const { return "enum"; }
    std::string_view operator()(const PsObjectValue& v) const { return v.global ? "GlbO" : "Objc"; }
    std::string_view operator()(const PsObjectArrayValue&) const { return "ObAr"; }
    std::string_view operator()(const PsListValue&) const { return "VlLs"; }
    std::string_view operator()(const PsReferenceValue&) const { return "obj "; }
    std::string_view operator()(const PsPropertyValue&) const { return "prop"; }
    std::string_view operator()(const PsReferenceClassValue&) const { return "Clss"; }
    std::string_view operator()(const PsEnumeratedReferenceValue&) const { return "Enmr"; }
    std::string_view operator()(const PsOffsetValue&) const { return "rele"; }
    std::string_view operator()(const PsIdentifierValue&) const { return "Idnt"; }
    std::string_view operator()(const PsIndexValue&) const { return "indx"; }
    std::string_view operator()(const PsNameValue&) const { return "name"; }
    std::string_view operator()(const PsRawValue&) const { return "tdta"; }
    std::string_view operator()(const PsAliasValue&) const { return "alis"; }
    std::string_view operator()(const PsPathValue&) const { return "Pth "; }
    std::string_view operator()(const PsClassValue& v) const { return v.global ? "GlbC" : "type"; }
};

}  // namespace

std::string_view PsDescriptorValue::type() const {
    return std::visit(TypeCode{}, m_kind);
}

// Out of line and by hand: the types are recursive, and some compilers fail to instantiate
// defaulted comparisons through std::variant for them.
bool PsDescriptorValue::operator==(const PsDescriptorValue& other) const {
    // The variants' == first compares which alternative is held, then the contents through that
    // alternative's ==. Values of different kinds are never equal.
    return m_kind == other.m_kind;
}
bool PsListValue::operator==(const PsListValue& other) const {
    return values == other.values;
}
bool PsReferenceValue::operator==(const PsReferenceValue& other) const {
    return values == other.values;
}

const PsDescriptorValue* PsDescriptor::value(std::string_view key) const {
    // Searching from the back makes the last item with a duplicated key win; nullptr means the key
    // is absent. The pointer refers into items, so any change to items invalidates it.
    auto last = std::find_if(items.rbegin(), items.rend(), [&](const auto& item) { return item.key == key; });
    return last == items.rend() ? nullptr : &last->value;
}

// Builds a new descriptor that copies name, classId and classIdCompact; this one is left
// unchanged.
PsDescriptor PsDescriptor::withValue(std::string_view key, PsDescriptorValue value) const {
    PsDescriptor result{name, classId, {}, classIdCompact};
    result.items.reserve(items.size() + 1);
    bool replaced = false;
    for (const PsDescriptorItem& item : items) {
        // The first item with the key keeps its position and keyCompact flag but takes the new
        // value; later ones with the key are dropped. Example: items a, k, b, k with key k give a,
        // k (new), b. The `replaced` flag keeps `value` from being moved twice.
        if (item.key != key) {
            result.items.push_back(item);
        } else if (!replaced) {
            result.items.push_back({item.key, std::move(value), item.keyCompact});
            replaced = true;
        }
    }
    // A missing key is appended at the end with keyCompact set to true.
    if (!replaced) result.items.push_back({std::string(key), std::move(value), true});
    return result;
}

}  // namespace tessaly
