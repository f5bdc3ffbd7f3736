#include "editor/services/ExportScale.h"

#include <algorithm>
#include <cmath>

#include <QList>

namespace tessaly {

double ExportScale::factorFor(std::int64_t documentWidth) const {
    if (width <= 0) return factor;
    return static_cast<double>(width) / static_cast<double>(std::max<std::int64_t>(documentWidth, 1));
}

QString ExportScale::name() const {
    if (width > 0) return QStringLiteral("w%1").arg(width);
    return QString::number(factor, 'g', 6) + u'x';
}

std::optional<ExportScale> parseExportScale(QStringView text) {
    const QStringView trimmed = text.trimmed();
    bool ok = false;
    if (trimmed.startsWith(u'w') || trimmed.startsWith(u'W')) {
        const int width = trimmed.mid(1).toInt(&ok);
        if (!ok || width <= 0) return std::nullopt;
        return ExportScale{1.0, width};
    }
    const QStringView number =
        trimmed.endsWith(u'x') || trimmed.endsWith(u'X') ? trimmed.left(trimmed.size() - 1) : trimmed;
    const double factor = number.toDouble(&ok);
    if (!ok || !std::isfinite(factor) || factor <= 0) return std::nullopt;
    return ExportScale{factor, 0};
}

std::optional<std::vector<ExportScale>> parseExportScales(QStringView text) {
    std::vector<ExportScale> scales;
    for (const QStringView part : text.split(u',')) {
        const std::optional<ExportScale> scale = parseExportScale(part);
        if (!scale) return std::nullopt;
        if (std::find(scales.begin(), scales.end(), *scale) == scales.end()) scales.push_back(*scale);
    }
    if (scales.empty()) return std::nullopt;
    return scales;
}

}  // namespace tessaly
