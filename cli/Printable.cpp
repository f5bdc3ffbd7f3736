/*
 * Escapes terminal control bytes one byte at a time; all other bytes, including multi-byte UTF-8,
 * are copied unchanged.
 */
#include "Printable.h"

#include <cstdio>

namespace tessaly::cli {

std::string printable(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        char escaped[8];
        // For example, ESC (0x1B) becomes \x1B and DEL becomes \x7F.
        if (byte < 0x20 || byte == 0x7f) {
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            result += escaped;
        } else if (byte == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            // U+0080 to U+009F, the C1 controls, which terminals also obey.
            std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned char>(text[++i]));
            result += escaped;
        } else {
            result += static_cast<char>(byte);
        }
    }
    return result;
}

std::string printable(const QString& text) {
    // Converted to UTF-8 first so that the C1 check sees the two-byte form.
    return printable(text.toStdString());
}

}  // namespace tessaly::cli
