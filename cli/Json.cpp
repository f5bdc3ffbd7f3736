/*
 * Serialises JsonValue trees to text. formatInto dispatches on the variant's held type and
 * recurses through formatArray and formatObject, carrying an indent level. An indent of -1 marks
 * one-line output and stays -1 at every depth, so newline writes nothing and the same code serves
 * both format and formatLine.
 */
#include "Json.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tessaly::cli {

namespace {

// An indent below zero formats on one line.
constexpr int kOneLine = -1;

void newline(std::string& out, int indent) {
    if (indent < 0) return;
    out += '\n';
    // Two spaces per level: an indent of 2 writes a newline followed by four spaces.
    out.append(static_cast<std::size_t>(indent) * 2, ' ');
}

int deeper(int indent) {
    return indent < 0 ? indent : indent + 1;
}

}  // namespace

std::string jsonQuote(std::string_view utf8) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (char c : utf8) {
        // The switch tests c, but the control-byte test below uses the unsigned byte, so bytes
        // 0x80 and above (UTF-8 lead and continuation bytes) pass through unchanged.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (byte < 0x20) {
                    out += "\\u00";
                    out += kHex[byte >> 4];
                    out += kHex[byte & 0xF];
                } else {
                    out += c;
                }
        }
    }
    return out + '"';
}

std::string JsonValue::format() const {
    std::string out;
    formatInto(out, 0);
    return out;
}

std::string JsonValue::formatLine() const {
    std::string out;
    formatInto(out, kOneLine);
    return out;
}

bool JsonValue::isContainer() const {
    return std::holds_alternative<Array>(m_value) || std::holds_alternative<Object>(m_value);
}

void JsonValue::formatInto(std::string& out, int indent) const {
    if (std::holds_alternative<std::nullptr_t>(m_value)) {
        out += "null";
    } else if (const bool* b = std::get_if<bool>(&m_value)) {
        out += *b ? "true" : "false";
    } else if (const std::int64_t* n = std::get_if<std::int64_t>(&m_value)) {
        out += std::to_string(*n);
    } else if (const double* x = std::get_if<double>(&m_value)) {
        // The shortest text that reads back as the same double; JSON has no infinities or NaN.
        if (!std::isfinite(*x)) {
            // A NaN or infinite double is written as null.
            out += "null";
        } else {
            char text[32];
            // to_chars with no format gives the shortest text that reads back as the same double:
            // 0.1 prints as 0.1, and 2.0 as 2.
            out.append(text, std::to_chars(text, text + sizeof text, *x).ptr);
        }
    } else if (const std::string* s = std::get_if<std::string>(&m_value)) {
        out += jsonQuote(*s);
    } else if (const Array* array = std::get_if<Array>(&m_value)) {
        formatArray(out, *array, indent);
    } else {
        formatObject(out, std::get<Object>(m_value), indent);
    }
}

void JsonValue::formatArray(std::string& out, const Array& array, int indent) {
    // An array holding no array or object, including an empty one, prints on one line, e.g. [1, 2]
    // or []. Otherwise each element gets its own line: [[1, 2]] at indent 0 prints as "[", then "
    // [1, 2]", then "]".
    const bool oneLine =
        std::none_of(array.begin(), array.end(), [](const JsonValue& v) { return v.isContainer(); });
    out += '[';
    for (std::size_t i = 0; i < array.size(); ++i) {
        if (i > 0) out += oneLine ? ", " : ",";
        if (!oneLine) newline(out, deeper(indent));
        array[i].formatInto(out, deeper(indent));
    }
    if (!oneLine && !array.empty()) newline(out, indent);
    out += ']';
}

void JsonValue::formatObject(std::string& out, const Object& object, int indent) {
    out += '{';
    for (std::size_t i = 0; i < object.size(); ++i) {
        if (i > 0) out += ',';
        newline(out, deeper(indent));
        // Each member goes on its own line except in one-line mode, where the key is followed by
        // ":" with no space.
        out += jsonQuote(object[i].first) + (indent < 0 ? ":" : ": ");
        object[i].second.formatInto(out, deeper(indent));
    }
    // An empty object prints as {} with no line break.
    if (!object.empty()) newline(out, indent);
    out += '}';
}

}  // namespace tessaly::cli
