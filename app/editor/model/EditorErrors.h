#pragma once

#include <cstdint>
#include <exception>
#include <stdexcept>

#include <QString>

namespace tessaly {

// Every failure of the editor that reaches a person: `message` is the finished sentence to show,
// `cause` the error behind it (for logs), when there was one. Callers catch this one type; the
// subclasses only say where the failure arose.
class EditorException : public std::runtime_error {
public:
    explicit EditorException(const QString& message, std::exception_ptr cause = nullptr);
    const QString& message() const { return m_message; }
    std::exception_ptr cause() const { return m_cause; }

private:
    QString m_message;
    std::exception_ptr m_cause;
};

// The operation does not fit the current state (no active group, a layer that cannot be edited).
class EditorStateException : public EditorException {
public:
    using EditorException::EditorException;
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

// The lines a person or a log should see for `error`: an EditorException's message, then the
// message of each cause behind it; any other exception's own text.
QStringList describeFailure(std::exception_ptr error);

// The one sentence for `error`: an EditorException's message, "内存不足" for exhausted memory,
// any other exception's own text.
QString failureMessage(std::exception_ptr error);

}  // namespace tessaly
