#pragma once

#include <QString>
#include <QStringView>

// Splitting paths as Windows users and programs write them, on every system: "/" and "\" both
// separate, "C:" starts a drive and "\\server\share\" is the root of a network share.

namespace tessaly {

// "C:\docs\poster.psd" -> "poster.psd"; "C:poster.psd" -> "poster.psd".
QString pathFileName(QStringView path);
// The file name without its last extension; a leading dot starts no extension (".hidden").
QString pathBaseName(QStringView path);
// The folder holding the path's last part, keeping the separator of a root: "C:\a\b.psd" -> "C:\a",
// "C:\b.psd" -> "C:\", "/b.psd" -> "/", "\\server\share\b.psd" -> "\\server\share\", "b.psd" -> "".
QString pathFolder(QStringView path);

// Whether `path` is `folder` followed by a separator and one or more parts, none of them empty,
// ending in a dot or a space (Windows trims those, so ".. " is "..") or holding a colon (a drive, or
// a stream of the file on NTFS). Only the text is read: links are not followed.
bool liesInside(QStringView folder, QStringView path);

}  // namespace tessaly
