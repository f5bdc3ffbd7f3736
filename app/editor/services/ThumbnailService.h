#pragma once

#include <optional>

#include <QImage>
#include <QString>

namespace tessaly {

// Provisional: no thumbnails until the full service lands.
class ThumbnailService {
public:
    std::optional<QImage> load(const QString& path) const;
};

}  // namespace tessaly
