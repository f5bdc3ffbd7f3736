#include "editor/model/PsdTextNormalization.h"

namespace tessaly {

QString normalizePsdText(const QString& text) {
    QString result = text;
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return result;
}

}  // namespace tessaly
