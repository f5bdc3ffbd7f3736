#include "editor/render/FontResolver.h"

#include <array>
#include <string_view>

#include <QRegularExpression>

namespace tessaly {

namespace {

struct FontAlias {
    std::string_view key;
    std::string_view family;
};

constexpr std::string_view kDefaultFamily = "Microsoft YaHei UI";

// Keys are normalised names (see normalizedKey); families are installed on Windows.
constexpr std::array<FontAlias, 41> kAliases{{
    {"arial", "Arial"},
    {"helvetica", "Arial"},
    {"helveticaneue", "Arial"},
    {"helveticaneueltstd", "Arial"},
    {"segoeui", "Segoe UI"},
    {"tahoma", "Tahoma"},
    {"verdana", "Verdana"},
    {"calibri", "Calibri"},
    {"cambria", "Cambria"},
    {"georgia", "Georgia"},
    {"consolas", "Consolas"},
    {"couriernew", "Courier New"},
    {"courier", "Courier New"},
    {"timesnewroman", "Times New Roman"},
    {"times", "Times New Roman"},
    {"trebuchetms", "Trebuchet MS"},
    {"roboto", "Segoe UI"},
    {"inter", "Segoe UI"},
    {"opensans", "Segoe UI"},
    {"notosans", "Segoe UI"},
    {"sourcehansans", kDefaultFamily},
    {"sourcehanserif", kDefaultFamily},
    {"pingfang", kDefaultFamily},
    {"pingfangsc", kDefaultFamily},
    {"stheiti", kDefaultFamily},
    {"stheitisc", kDefaultFamily},
    {"hiraginosansgb", kDefaultFamily},
    {"hiraginosans", kDefaultFamily},
    {"notosanssc", kDefaultFamily},
    {"notosanscjk", kDefaultFamily},
    {"microsoftyahei", kDefaultFamily},
    {"simsun", "SimSun"},
    {"nsimsun", "SimSun"},
    {"simhei", "SimHei"},
    {"kaiti", "KaiTi"},
    {"fangsong", "FangSong"},
    {"fzltzh", kDefaultFamily},
    {"fzlantingheis", kDefaultFamily},
    {"adobesongstd", "SimSun"},
    {"adobeheitistd", "SimHei"},
    {"adobekaitistd", "KaiTi"},
}};

// Style and vendor endings of PostScript names, longest-first where one ends another.
constexpr std::array<std::string_view, 25> kSuffixes{
    "bolditalicmt", "extrabold", "semibold", "demibold", "ultralight", "extralight", "italicmt",
    "regular",      "oblique",   "italic",   "medium",   "boldmt",     "black",      "heavy",
    "light",        "thin",      "book",     "psmt",     "std",        "pro",        "mt",
    "ps",           "sc",        "tc",       "cn"};

struct WeightWord {
    std::string_view word;
    int weight;
};

// The first word contained in the name decides, so compounds come before their parts.
constexpr std::array<WeightWord, 10> kWeightWords{{
    {"extrabold", 800},
    {"ultrabold", 800},
    {"semibold", 600},
    {"demibold", 600},
    {"bold", 700},
    {"black", 900},
    {"heavy", 900},
    {"medium", 500},
    {"light", 300},
    {"thin", 100},
}};

constexpr std::array<std::string_view, 2> kItalicWords{"italic", "oblique"};

QString toQString(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QLatin1String latin1(std::string_view text) {
    return QLatin1String(text.data(), static_cast<qsizetype>(text.size()));
}

QString normalizedKey(const QString& name) {
    static const QRegularExpression separators(QStringLiteral("[\\s\\-_]+"));
    return name.toLower().remove(separators);
}

std::optional<QString> aliasOf(const QString& key) {
    for (const FontAlias& alias : kAliases) {
        if (key == latin1(alias.key)) return toQString(alias.family);
    }
    return std::nullopt;
}

// Strips one known ending per pass (a name such as "...SC-Medium" needs two), at most four passes.
std::optional<QString> lookUpFamily(QString key) {
    if (auto family = aliasOf(key)) return family;
    for (int pass = 0; pass < 4; ++pass) {
        std::optional<QString> nextKey;
        for (std::string_view suffix : kSuffixes) {
            const qsizetype length = static_cast<qsizetype>(suffix.size());
            if (length >= key.size() || !key.endsWith(latin1(suffix))) continue;
            QString stripped = key.left(key.size() - length);
            if (auto family = aliasOf(stripped)) return family;
            if (!nextKey) nextKey = std::move(stripped);
        }
        if (!nextKey) return std::nullopt;
        key = *std::move(nextKey);
    }
    return std::nullopt;
}

std::optional<int> weightFromName(const QString& lowerName) {
    for (const WeightWord& entry : kWeightWords) {
        if (lowerName.contains(latin1(entry.word))) return entry.weight;
    }
    return std::nullopt;
}

std::optional<TextFontStyle> slantFromName(const QString& lowerName) {
    for (std::string_view word : kItalicWords) {
        if (lowerName.contains(latin1(word))) return TextFontStyle::italic;
    }
    return std::nullopt;
}

}  // namespace

ResolvedFont resolveFont(const std::optional<QString>& name) {
    const QString requested = name ? name->trimmed() : QString();
    if (requested.isEmpty()) return {toQString(kDefaultFamily), QString(), false, std::nullopt, std::nullopt};

    const QString lowerName = requested.toLower();
    ResolvedFont resolved{toQString(kDefaultFamily), requested, false, weightFromName(lowerName),
                          slantFromName(lowerName)};
    if (auto family = lookUpFamily(normalizedKey(requested))) {
        resolved.family = *std::move(family);
        resolved.matched = true;
    } else if (requested.contains(QLatin1Char(' ')) && !requested.contains(QLatin1Char('-'))) {
        // Looks like an installed family's own name, such as "Source Sans Pro".
        resolved.family = requested;
    }
    return resolved;
}

}  // namespace tessaly
