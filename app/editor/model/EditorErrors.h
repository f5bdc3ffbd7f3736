#pragma once

#include <cstdint>
#include <stdexcept>

#include <QString>

namespace tessaly {

// An editor operation refused with a finished message for the user.
class EditorException : public std::runtime_error {
public:
    explicit EditorException(const QString& message, const QString& detail = {});
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// The operation does not fit the current state (no active group, a layer that cannot be edited).
class EditorStateException : public EditorException {
public:
    explicit EditorStateException(const QString& message);
};

// An argument with no meaning in this session, such as an index that names no layer.
class EditorArgumentException : public EditorException {
public:
    EditorArgumentException(QString argument, std::int64_t value, const QString& message);
    const QString& argument() const { return m_argument; }
    std::int64_t value() const { return m_value; }

private:
    QString m_argument;
    std::int64_t m_value;
};

}  // namespace tessaly
