#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "primitives/PsBytes.h"

namespace tessaly {

// Malformed input of any kind: the codec's own faults and the decompressor's.
class PsMalformedDataError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Input that is malformed or beyond a limit. what() is the text form:
// "PsFormatException at byte N: message", or without " at byte N" when no offset is known.
class PsFormatException : public PsMalformedDataError {
public:
    explicit PsFormatException(std::string message, std::optional<std::int64_t> offset = std::nullopt,
                               PsBytes source = {});

    const std::string& message() const { return m_message; }
    std::optional<std::int64_t> offset() const { return m_offset; }
    const PsBytes& source() const { return m_source; }

private:
    std::string m_message;
    std::optional<std::int64_t> m_offset;
    PsBytes m_source;
};

// A value that cannot be represented in the output. what() is "PsWriteException: message".
class PsWriteException : public std::runtime_error {
public:
    explicit PsWriteException(std::string message);

    const std::string& message() const { return m_message; }

private:
    std::string m_message;
};

} // namespace tessaly
