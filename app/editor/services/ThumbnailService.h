#pragma once

#include <cstdint>

#include <QImage>
#include <QSize>
#include <QString>

namespace tessaly {

struct PsdThumbnailData;

// The preview pictures of the recent-files list, read from the thumbnail that a document carries,
// without decoding the document. Stateless and safe from any thread.
class ThumbnailService {
public:
    static constexpr int kMaxEdge = 96;

    // The file's embedded thumbnail at most kMaxEdge pixels on its longer edge, or a null image
    // when the file has none that decodes. Reads only the header and the image resources section
    // (at most 64 MiB); never throws.
    QImage load(const QString& path) const;
};

// The size a width × height thumbnail is shown at: scaled so that its longer edge is kMaxEdge
// when it is longer, else unchanged; an empty size when either side is below 1.
QSize thumbnailTargetSize(std::int64_t width, std::int64_t height);

// The thumbnail's picture at its target size. Throws PsFormatException for raw pixels whose size
// is inconsistent or incomplete, and for a JPEG that does not decode.
QImage decodeThumbnail(const PsdThumbnailData& thumbnail);

}  // namespace tessaly
