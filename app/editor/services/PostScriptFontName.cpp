#include "editor/services/PostScriptFontName.h"

#include <array>
#include <optional>
#include <string_view>

#include <QFont>
#include <QRawFont>

#include "editor/render/FontResolver.h"
#include "primitives/PsBinaryReader.h"

namespace tessaly {

namespace {

struct CommonFace {
    // Normalised family (lower case, no spaces, hyphens or underscores).
    std::string_view family;
    bool bold;
    bool italic;
    std::string_view name;
};

// The PostScript names of the faces of families that documents commonly use, as their vendors
// name them; a family without a face listed here has no such face.
constexpr std::array<CommonFace, 58> kCommonFaces{{
    {"arial", false, false, "ArialMT"},
    {"arial", true, false, "Arial-BoldMT"},
    {"arial", false, true, "Arial-ItalicMT"},
    {"arial", true, true, "Arial-BoldItalicMT"},
    {"timesnewroman", false, false, "TimesNewRomanPSMT"},
    {"timesnewroman", true, false, "TimesNewRomanPS-BoldMT"},
    {"timesnewroman", false, true, "TimesNewRomanPS-ItalicMT"},
    {"timesnewroman", true, true, "TimesNewRomanPS-BoldItalicMT"},
    {"couriernew", false, false, "CourierNewPSMT"},
    {"couriernew", true, false, "CourierNewPS-BoldMT"},
    {"couriernew", false, true, "CourierNewPS-ItalicMT"},
    {"couriernew", true, true, "CourierNewPS-BoldItalicMT"},
    {"helvetica", false, false, "Helvetica"},
    {"helvetica", true, false, "Helvetica-Bold"},
    {"helvetica", false, true, "Helvetica-Oblique"},
    {"helvetica", true, true, "Helvetica-BoldOblique"},
    {"segoeui", false, false, "SegoeUI"},
    {"segoeui", true, false, "SegoeUI-Bold"},
    {"segoeui", false, true, "SegoeUI-Italic"},
    {"segoeui", true, true, "SegoeUI-BoldItalic"},
    {"verdana", false, false, "Verdana"},
    {"verdana", true, false, "Verdana-Bold"},
    {"verdana", false, true, "Verdana-Italic"},
    {"verdana", true, true, "Verdana-BoldItalic"},
    {"georgia", false, false, "Georgia"},
    {"georgia", true, false, "Georgia-Bold"},
    {"georgia", false, true, "Georgia-Italic"},
    {"georgia", true, true, "Georgia-BoldItalic"},
    {"calibri", false, false, "Calibri"},
    {"calibri", true, false, "Calibri-Bold"},
    {"calibri", false, true, "Calibri-Italic"},
    {"calibri", true, true, "Calibri-BoldItalic"},
    {"cambria", false, false, "Cambria"},
    {"cambria", true, false, "Cambria-Bold"},
    {"cambria", false, true, "Cambria-Italic"},
    {"cambria", true, true, "Cambria-BoldItalic"},
    {"tahoma", false, false, "Tahoma"},
    {"tahoma", true, false, "Tahoma-Bold"},
    {"trebuchetms", false, false, "TrebuchetMS"},
    {"trebuchetms", true, false, "TrebuchetMS-Bold"},
    {"trebuchetms", false, true, "TrebuchetMS-Italic"},
    {"trebuchetms", true, true, "Trebuchet-BoldItalic"},
    {"consolas", false, false, "Consolas"},
    {"consolas", true, false, "Consolas-Bold"},
    {"impact", false, false, "Impact"},
    {"microsoftyahei", false, false, "MicrosoftYaHei"},
    {"microsoftyahei", true, false, "MicrosoftYaHei-Bold"},
    {"microsoftyaheiui", false, false, "MicrosoftYaHeiUI"},
    {"microsoftyaheiui", true, false, "MicrosoftYaHeiUI-Bold"},
    {"simsun", false, false, "SimSun"},
    {"simhei", false, false, "SimHei"},
    {"kaiti", false, false, "KaiTi"},
    {"fangsong", false, false, "FangSong"},
    {"pingfangsc", false, false, "PingFangSC-Regular"},
    {"pingfangsc", true, false, "PingFangSC-Semibold"},
    {"sourcehansanssc", false, false, "SourceHanSansSC-Regular"},
    {"sourcehansanssc", true, false, "SourceHanSansSC-Bold"},
    {"notosanscjksc", false, false, "NotoSansCJKsc-Regular"},
}};

// Endings of PostScript names that name a face or a vendor, not a family; longer ones first.
constexpr std::array<std::string_view, 14> kFaceEndings{
    "bolditalicmt", "boldoblique", "bolditalic", "italicmt", "boldmt", "regular", "oblique",
    "italic",       "roman",       "bold",       "psmt",     "book",   "mt",      "ps"};

QLatin1String latin1(std::string_view text) {
    return QLatin1String(text.data(), static_cast<qsizetype>(text.size()));
}

QString normalizedFamily(const QString& name) {
    QString key;
    for (QChar character : name.toLower()) {
        if (!character.isSpace() && character != QLatin1Char('-') && character != QLatin1Char('_'))
            key += character;
    }
    return key;
}

// Nameid 6 of an OpenType name table: the Windows record (UTF-16BE) where there is one, else the
// Macintosh Roman one. None for a table that does not read.
std::optional<QString> nameTablePostScriptName(const QByteArray& table) {
    try {
        const PsBytes bytes(std::vector<std::uint8_t>(table.begin(), table.end()));
        PsBinaryReader reader(bytes);
        reader.skip(2);
        const int count = reader.readUint16();
        const std::int64_t storage = reader.readUint16();
        std::optional<QString> mac;
        for (int i = 0; i < count; ++i) {
            const int platform = reader.readUint16();
            const int encoding = reader.readUint16();
            reader.skip(2);
            const int nameId = reader.readUint16();
            const std::int64_t length = reader.readUint16();
            const std::int64_t offset = reader.readUint16();
            if (nameId != 6) continue;
            PsBinaryReader text(bytes);
            text.skip(storage + offset);
            if (platform == 3 && (encoding == 0 || encoding == 1) && length % 2 == 0) {
                QString name;
                for (std::int64_t c = 0; c < length / 2; ++c) name += QChar(text.readUint16());
                if (!name.isEmpty()) return name;
            } else if (platform == 1 && encoding == 0) {
                mac = QString::fromLatin1(text.readString(length));
            }
        }
        if (mac && !mac->isEmpty()) return mac;
    } catch (const PsFormatException&) {
    }
    return std::nullopt;
}

// The installed face of exactly this family, bold and slant: fontconfig would otherwise answer
// with a stand-in family (Liberation Sans for Arial), whose name Photoshop would not know.
std::optional<PostScriptFontName> installedFace(const QString& family, bool bold, bool italic) {
    QFont font(family);
    font.setStyleStrategy(QFont::NoFontMerging);
    font.setBold(bold);
    font.setItalic(italic);
    const QRawFont raw = QRawFont::fromFont(font);
    if (!raw.isValid() || raw.familyName().compare(family, Qt::CaseInsensitive) != 0) return std::nullopt;
    if ((raw.weight() >= QFont::DemiBold) != bold || (raw.style() != QFont::StyleNormal) != italic)
        return std::nullopt;
    const std::optional<QString> name = nameTablePostScriptName(raw.fontTable("name"));
    if (!name) return std::nullopt;
    return PostScriptFontName{*name, FontNameSource::installed, bold, italic};
}

// A name that is the family followed by face and vendor endings only ("Arial" in
// "Arial-BoldMT", but not in "ArialNarrow").
bool namesFamily(const QString& name, const QString& familyKey) {
    QString key = normalizedFamily(name);
    if (!key.startsWith(familyKey)) return false;
    QString rest = key.mid(familyKey.size());
    while (!rest.isEmpty()) {
        bool stripped = false;
        for (std::string_view ending : kFaceEndings) {
            if (rest.endsWith(latin1(ending))) {
                rest.chop(static_cast<qsizetype>(ending.size()));
                stripped = true;
                break;
            }
        }
        if (!stripped) return false;
    }
    return true;
}

std::optional<PostScriptFontName> documentFace(const QString& familyKey, bool bold, bool italic,
                                               std::span<const QString> documentNames) {
    for (const QString& name : documentNames) {
        if (!namesFamily(name, familyKey)) continue;
        const ResolvedFont face = resolveFont(name);
        if ((face.weight.value_or(400) >= 600) != bold || face.style.has_value() != italic) continue;
        return PostScriptFontName{name, FontNameSource::document, bold, italic};
    }
    return std::nullopt;
}

// The table's face, or its nearest (the regular face for a bold one the family lacks), which then
// leaves the rest to faux bold and italic.
std::optional<PostScriptFontName> tableFace(const QString& familyKey, bool bold, bool italic) {
    const CommonFace* nearest = nullptr;
    for (const CommonFace& face : kCommonFaces) {
        if (familyKey != latin1(face.family)) continue;
        if (face.bold == bold && face.italic == italic)
            return PostScriptFontName{latin1(face.name), FontNameSource::commonTable, bold, italic};
        if (!face.bold && !face.italic) nearest = &face;
    }
    if (!nearest) return std::nullopt;
    return PostScriptFontName{latin1(nearest->name), FontNameSource::commonTable, false, false};
}

PostScriptFontName derivedFace(const QString& family, bool bold, bool italic) {
    QString name;
    for (QChar character : family) {
        if (!character.isSpace()) name += character;
    }
    if (bold || italic) {
        name += QLatin1Char('-');
        if (bold) name += QLatin1String("Bold");
        if (italic) name += QLatin1String("Italic");
    }
    return {name, FontNameSource::derived, bold, italic};
}

}  // namespace

PostScriptFontName postScriptFontName(const QString& family, bool bold, bool italic,
                                      std::span<const QString> documentNames) {
    const QString trimmed = family.trimmed();
    const QString key = normalizedFamily(trimmed);
    if (auto face = installedFace(trimmed, bold, italic)) return *face;
    if (auto face = documentFace(key, bold, italic, documentNames)) return *face;
    if (auto face = tableFace(key, bold, italic)) return *face;
    return derivedFace(trimmed, bold, italic);
}

QString fontNameSourceLabel(FontNameSource source) {
    switch (source) {
        case FontNameSource::installed:
            return QStringLiteral("本机字体");
        case FontNameSource::document:
            return QStringLiteral("文档已用的字体");
        case FontNameSource::commonTable:
            return QStringLiteral("常用字体表");
        case FontNameSource::derived:
            break;
    }
    return QStringLiteral("由字体族名推得");
}

}  // namespace tessaly
