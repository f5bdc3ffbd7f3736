#include "editor/model/EditorErrors.h"

#include <new>

#include <QStringList>

namespace tessaly {

EditorException::EditorException(const QString& message, std::exception_ptr cause)
    : std::runtime_error(message.toStdString()), m_message(message), m_cause(std::move(cause)) {}

EditorArgumentException::EditorArgumentException(QString argument, std::int64_t value, const QString& message)
    : EditorException(message), m_argument(std::move(argument)), m_value(value) {}

QStringList describeFailure(std::exception_ptr error) {
    QStringList lines;
    // Causes form a chain; the bound only guards against a chain that loops back.
    for (int depth = 0; error && depth < 8; ++depth) {
        try {
            std::rethrow_exception(error);
        } catch (const EditorException& e) {
            lines << e.message();
            error = e.cause();
        } catch (const std::exception& e) {
            lines << QString::fromUtf8(e.what());
            error = nullptr;
        } catch (...) {
            lines << QStringLiteral("unknown error");
            error = nullptr;
        }
    }
    return lines;
}

QString failureMessage(std::exception_ptr error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const EditorException& e) {
        return e.message();
    } catch (const std::bad_alloc&) {
        return QStringLiteral("内存不足");
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("未知错误");
    }
}

}  // namespace tessaly
