#include "editor/services/OutputNames.h"

#include <algorithm>
#include <map>
#include <set>

#include "editor/services/FileService.h"

namespace tessaly {

namespace {

// A part of the pattern: literal text, or a field when `field` is set.
struct Piece {
    QString text;
    bool field = false;
};

bool isSeparator(QChar c) {
    return c == u'/' || c == u'\\';
}

// The pattern cut into folder and file parts, each into pieces; a problem's wording when it
// cannot be cut.
struct ParsedPattern {
    std::vector<std::vector<Piece>> parts;
    QString problem;
};

ParsedPattern parsePattern(const QString& pattern) {
    ParsedPattern parsed;
    parsed.parts.emplace_back();
    QString literal;
    const auto endLiteral = [&] {
        if (!literal.isEmpty()) parsed.parts.back().push_back({literal, false});
        literal.clear();
    };
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (isSeparator(c)) {
            endLiteral();
            parsed.parts.emplace_back();
        } else if (c == u'{') {
            const qsizetype close = pattern.indexOf(u'}', i + 1);
            if (close < 0) {
                parsed.problem = QStringLiteral("名称模板中的「{」没有对应的「}」");
                return parsed;
            }
            endLiteral();
            parsed.parts.back().push_back({pattern.mid(i + 1, close - i - 1), true});
            i = close;
        } else if (c == u'}') {
            parsed.problem = QStringLiteral("名称模板中的「}」没有对应的「{」");
            return parsed;
        } else {
            literal += c;
        }
    }
    endLiteral();
    return parsed;
}

bool isBuiltIn(const QString& field) {
    return field == u"document" || field == u"group" || field == u"index" || field == u"scale";
}

}  // namespace

QStringList namePatternColumns(const QString& pattern) {
    QStringList columns;
    for (const auto& part : parsePattern(pattern).parts)
        for (const Piece& piece : part)
            if (piece.field && !isBuiltIn(piece.text) && !columns.contains(piece.text)) columns << piece.text;
    return columns;
}

namespace {

// The field belongs to the group, so it tells groups apart.
bool isGroupField(const QString& field) {
    return field != u"document" && field != u"scale";
}

struct Expansion {
    QString document;
    const OutputNameSource& group;
    QString index;
    QString scale;

    QString value(const QString& field) const {
        if (field == u"document") return document;
        if (field == u"group") return group.group;
        if (field == u"index") return index;
        if (field == u"scale") return scale;
        for (const auto& [header, cell] : group.columns)
            if (header.trimmed() == field) return cell;
        return {};
    }
};

// Which parts get " (k)" when a group's paths are taken, and whether the pattern places the
// scale itself. Both depend on the pattern alone.
struct NumberedParts {
    std::vector<bool> parts;
    bool mentionsScale = false;
};

NumberedParts numberedParts(const ParsedPattern& parsed) {
    NumberedParts numbered;
    for (const std::vector<Piece>& part : parsed.parts) {
        bool own = false;
        for (const Piece& piece : part) {
            own |= piece.field && isGroupField(piece.text);
            numbered.mentionsScale |= piece.field && piece.text == u"scale";
        }
        numbered.parts.push_back(own);
    }
    if (std::none_of(numbered.parts.begin(), numbered.parts.end(), [](bool own) { return own; }))
        numbered.parts.back() = true;
    return numbered;
}

// A group's parts at each scale, each made a valid name.
struct ExpandedGroup {
    std::vector<QStringList> scales;
    bool reserved = false;
    bool shortened = false;
};

ExpandedGroup expandGroup(const ParsedPattern& parsed, Expansion expansion,
                          const std::vector<ExportScale>& scales) {
    ExpandedGroup expanded;
    for (const ExportScale& scale : scales) {
        expansion.scale = scale.name();
        QStringList parts;
        for (const std::vector<Piece>& part : parsed.parts) {
            QString text;
            for (const Piece& piece : part) text += piece.field ? expansion.value(piece.text) : piece.text;
            const FileNameCheck check = checkFileName(text);
            expanded.reserved |= check.reserved;
            expanded.shortened |= check.shortened;
            parts << check.name;
        }
        expanded.scales.push_back(parts);
    }
    return expanded;
}

// The group's path at each scale with " (k)" on the numbered parts (none for k = 1) and the
// suffix of the sizes after the first when the pattern does not place them.
std::vector<QString> numberedPaths(const ExpandedGroup& expanded, const NumberedParts& numbered, int k,
                                   const std::vector<ExportScale>& scales) {
    std::vector<QString> paths;
    for (std::size_t s = 0; s < scales.size(); ++s) {
        QStringList parts = expanded.scales[s];
        for (qsizetype p = 0; k > 1 && p < parts.size(); ++p)
            if (numbered.parts[static_cast<std::size_t>(p)]) parts[p] += QStringLiteral(" (%1)").arg(k);
        if (!numbered.mentionsScale && s > 0) parts.back() += u'@' + scales[s].name();
        paths.push_back(parts.join(u'/'));
    }
    return paths;
}

}  // namespace

QString defaultNamePattern() {
    return QStringLiteral("{group}/{group}");
}

std::optional<QString> namePatternProblem(const QString& pattern, const QStringList& columns) {
    if (pattern.trimmed().isEmpty()) return QStringLiteral("名称模板为空");
    const ParsedPattern parsed = parsePattern(pattern);
    if (!parsed.problem.isEmpty()) return parsed.problem;
    for (const std::vector<Piece>& part : parsed.parts) {
        if (part.empty()) return QStringLiteral("名称模板中有空的文件夹或文件名（多余的「/」）");
        for (const Piece& piece : part) {
            if (!piece.field || isBuiltIn(piece.text)) continue;
            const bool column = std::any_of(columns.begin(), columns.end(), [&](const QString& header) {
                return header.trimmed() == piece.text;
            });
            if (!column) return QStringLiteral("名称模板中的字段 {%1} 不存在").arg(piece.text);
        }
    }
    return std::nullopt;
}

std::vector<ExportOutputName> exportOutputNames(const QString& pattern, const QString& document,
                                                const std::vector<OutputNameSource>& groups,
                                                const std::vector<ExportScale>& scales) {
    const ParsedPattern parsed = parsePattern(pattern);
    const NumberedParts numbered = numberedParts(parsed);
    const int indexWidth = static_cast<int>(QString::number(groups.size()).size());
    std::vector<ExportOutputName> names;
    std::set<QString> used;
    std::map<QString, int> nextNumber;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const QString index = QStringLiteral("%1").arg(g + 1, indexWidth, 10, QChar(u'0'));
        const ExpandedGroup expanded = expandGroup(parsed, {document, groups[g], index, {}}, scales);
        // Numbers below the last one given to the same name are all taken, so a batch of one
        // name a thousand times is not searched from 1 each time. Names that differ in letter
        // case only are one file on Windows and macOS: they are compared by key.
        int& k = nextNumber[fileNameKey(numberedPaths(expanded, numbered, 1, scales).front())];
        std::vector<QString> paths;
        for (k = std::max(k, 1);; ++k) {
            paths = numberedPaths(expanded, numbered, k, scales);
            if (std::none_of(paths.begin(), paths.end(),
                             [&](const QString& path) { return used.contains(fileNameKey(path)); }))
                break;
        }
        for (const QString& path : paths) used.insert(fileNameKey(path));
        ExportOutputName name{std::move(paths), {}};
        if (expanded.reserved || expanded.shortened) {
            const QString why = expanded.reserved ? QStringLiteral("是 Windows 保留的设备名")
                                                  : QStringLiteral("超过了文件名的长度上限");
            // The first part that is the group's own: where a pattern puts a fixed name last, that
            // name says nothing of the group.
            const QStringList parts = name.paths.front().split(u'/');
            qsizetype own = 0;
            while (own + 1 < parts.size() && !numbered.parts[static_cast<std::size_t>(own)]) ++own;
            name.renamedNotice = QStringLiteral("方案「%1」的名称%2，文件夹与文件改名为「%3」。")
                                     .arg(groups[g].group, why, parts[own]);
        }
        names.push_back(std::move(name));
    }
    return names;
}

}  // namespace tessaly
