#include "editor/render/PlatformFonts.h"

#include <array>

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace tessaly {

namespace {

// The Chinese families that the font resolver names.
constexpr std::array<const char*, 6> kWindowsChineseFamilies{
    "Microsoft YaHei UI", "Microsoft YaHei", "SimSun", "SimHei", "KaiTi", "FangSong"};

// Tried in order; a Simplified Chinese face, so that Han characters take their mainland forms.
constexpr std::array<const char*, 3> kChineseStandIns{"Noto Sans CJK SC", "Source Han Sans SC",
                                                      "WenQuanYi Micro Hei"};

bool isWindowsChineseFamily(const QString& family) {
    for (const char* name : kWindowsChineseFamilies) {
        if (family.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

QString chineseStandIn() {
    for (const char* name : kChineseStandIns) {
        if (QFontDatabase::hasFamily(QLatin1String(name))) return QLatin1String(name);
    }
    return QString();
}

QString standInFor(const QString& family) {
    if (QFontDatabase::hasFamily(family)) return family;
    if (isWindowsChineseFamily(family)) {
        const QString standIn = chineseStandIn();
        if (!standIn.isEmpty()) return standIn;
    }
    // What the system substitutes when this family alone is asked for.
    return QFontInfo(QFont(family)).family();
}

// Installed fonts rarely change while the program runs; resolving is not free.
QString cachedStandInFor(const QString& family) {
    static QMutex mutex;
    static QHash<QString, QString> standIns;
    const QMutexLocker lock(&mutex);
    auto found = standIns.constFind(family);
    if (found == standIns.constEnd()) found = standIns.insert(family, standInFor(family));
    return *found;
}

}  // namespace

QStringList installedFamilies(const QStringList& wanted) {
    QStringList families;
    for (const QString& family : wanted) families.append(cachedStandInFor(family));
    families.removeDuplicates();
    return families;
}

}  // namespace tessaly
