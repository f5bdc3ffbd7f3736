#pragma once

#include <QColor>
#include <QString>

namespace tessaly::theme {

// A light scheme from the seed colour 0xFF3F51B5 (indigo).
inline const QColor primary{0x3F, 0x51, 0xB5};
inline const QColor secondary{0x5B, 0x5D, 0x72};
inline const QColor tertiary{0x77, 0x53, 0x6D};
inline const QColor error{0xBA, 0x1A, 0x1A};
inline const QColor errorContainer{0xFF, 0xDA, 0xD6};
inline const QColor onErrorContainer{0x41, 0x00, 0x02};
inline const QColor secondaryContainer{0xE0, 0xE1, 0xF9};
inline const QColor surface{0xFB, 0xF8, 0xFF};
inline const QColor surfaceVariant{0xEE, 0xEC, 0xF6};
inline const QColor onSurface{0x1B, 0x1B, 0x21};
inline const QColor hint{0x76, 0x76, 0x80};
inline const QColor disabled{0xAC, 0xAC, 0xB4};
inline const QColor divider{0xDD, 0xDB, 0xE5};

// The application's style sheet: compact buttons and the panels' surfaces.
QString styleSheet();

}  // namespace tessaly::theme
