#include "editor/services/ThumbnailService.h"

namespace tessaly {

std::optional<QImage> ThumbnailService::load(const QString&) const { return std::nullopt; }

}  // namespace tessaly
