#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QString>
#include <QStringView>

namespace tessaly {

// One size of the exported pictures: a factor of the document's size, or a width in pixels
// with the height in proportion.
struct ExportScale {
    double factor = 1.0;
    // Pixels; 0 means the factor holds.
    int width = 0;

    // The factor that gives this size to a document `documentWidth` pixels wide.
    double factorFor(std::int64_t documentWidth) const;
    // "1x", "2x", "1.5x" or "w800": what `{scale}` expands to.
    QString name() const;

    bool operator==(const ExportScale&) const = default;
};

// "2", "2x", "1.5" or "w800"; nothing for anything else, a factor that is not a finite positive
// number and a width that is not a positive whole number.
std::optional<ExportScale> parseExportScale(QStringView text);
// A comma-separated list of sizes, repeated ones once, in the order given; nothing when one is
// wrong or none is given.
std::optional<std::vector<ExportScale>> parseExportScales(QStringView text);

}  // namespace tessaly
