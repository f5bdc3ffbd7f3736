#pragma once

#include <QString>
#include <QStringList>

namespace tessaly {

// The families to ask the text engine for: each wanted family where it is installed, else a local
// stand-in. The fonts that documents name are Windows fonts; elsewhere the Chinese ones become an
// installed Simplified Chinese family and the others whatever fontconfig substitutes (Liberation
// Sans for Arial, for instance), so that a missing family never takes the place of a later one.
QStringList installedFamilies(const QStringList& wanted);

}  // namespace tessaly
