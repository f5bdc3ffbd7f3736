#include "editor/services/PathNames.h"

namespace tessaly {

namespace {

bool isSeparator(QChar c) {
    return c == u'/' || c == u'\\';
}

bool hasDrive(QStringView path) {
    return path.size() >= 2 && path[1] == u':' && path[0].isLetter() && path[0].unicode() < 0x80;
}

// Characters that belong to the root: "C:\" 3, "C:" 2, "/" 1, "\\server\share\" up to its last
// separator (or the whole path when nothing follows the share), anything relative 0.
qsizetype rootLength(QStringView path) {
    if (hasDrive(path)) return path.size() > 2 && isSeparator(path[2]) ? 3 : 2;
    if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
        qsizetype at = 2;
        for (int part = 0; part < 2; ++part) {
            while (at < path.size() && !isSeparator(path[at])) ++at;
            if (at < path.size() && part == 1) return at + 1;
            if (at < path.size()) ++at;
        }
        return path.size();
    }
    return !path.isEmpty() && isSeparator(path[0]) ? 1 : 0;
}

// The index just after the last separator, or after the drive of a drive-relative path.
qsizetype nameStart(QStringView path) {
    for (qsizetype i = path.size(); i > 0; --i)
        if (isSeparator(path[i - 1])) return i;
    return hasDrive(path) ? 2 : 0;
}

// A part Windows reads as another: ".", "..", and any part it trims to one (".. ", "...").
bool isPlainPart(QStringView part) {
    return !part.isEmpty() && !part.endsWith(u'.') && !part.endsWith(u' ') && !part.contains(u':');
}

}  // namespace

bool liesInside(QStringView folder, QStringView path) {
    if (folder.isEmpty() || !path.startsWith(folder)) return false;
    QStringView rest = path.mid(folder.size());
    if (!isSeparator(folder.back())) {
        if (rest.isEmpty() || !isSeparator(rest.front())) return false;
        rest = rest.mid(1);
    }
    qsizetype start = 0;
    for (qsizetype i = 0; i <= rest.size(); ++i) {
        if (i < rest.size() && !isSeparator(rest[i])) continue;
        if (!isPlainPart(rest.sliced(start, i - start))) return false;
        start = i + 1;
    }
    return true;
}

QString pathFileName(QStringView path) {
    return path.mid(nameStart(path)).toString();
}

QString pathBaseName(QStringView path) {
    const QStringView name = path.mid(nameStart(path));
    const qsizetype dot = name.lastIndexOf(u'.');
    return (dot > 0 ? name.left(dot) : name).toString();
}

QString pathFolder(QStringView path) {
    const qsizetype root = rootLength(path);
    const qsizetype start = nameStart(path);
    // Within the root the separator is part of the folder's name ("C:\" is not "C:").
    if (start <= root) return path.left(root).toString();
    return path.left(start - 1).toString();
}

}  // namespace tessaly
