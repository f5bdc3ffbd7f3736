#include "editor/model/EditorErrors.h"

namespace tessaly {

EditorException::EditorException(const QString& message, const QString& detail)
    : std::runtime_error((detail.isEmpty() ? message : detail).toStdString()), m_message(message) {}

EditorStateException::EditorStateException(const QString& message) : EditorException(message) {}

EditorArgumentException::EditorArgumentException(QString argument, std::int64_t value, const QString& message)
    : EditorException(message,
                      QStringLiteral("Invalid argument (%1): %2: %3").arg(argument, message).arg(value)),
      m_argument(std::move(argument)),
      m_value(value) {}

}  // namespace tessaly
