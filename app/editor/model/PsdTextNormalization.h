#pragma once

#include <QString>

namespace tessaly {

// CR LF and then every lone CR become LF: documents break lines with CR, the editor with LF.
QString normalizePsdText(const QString& text);

}  // namespace tessaly
