/*
 * Builds both exception types, keeping the bare message, the optional offset and the source bytes
 * separate from the composed what() text.
 */
#include "primitives/PsExceptions.h"

namespace tessaly {

namespace {

std::string formatText(const std::string& message, std::optional<std::int64_t> offset) {
    std::string text = "PsFormatException";
    // The offset part is omitted only when no offset is given, so an offset of 0 still prints " at
    // byte 0".
    if (offset) text += " at byte " + std::to_string(*offset);
    return text + ": " + message;
}

} // namespace

PsFormatException::PsFormatException(std::string message, std::optional<std::int64_t> offset,
                                     PsBytes source)
    : PsMalformedDataError(formatText(message, offset)), m_message(std::move(message)),
      m_offset(offset), m_source(std::move(source)) {}

PsWriteException::PsWriteException(std::string message)
    : std::runtime_error("PsWriteException: " + message), m_message(std::move(message)) {}

} // namespace tessaly
