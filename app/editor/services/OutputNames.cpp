#include "editor/services/OutputNames.h"

#include <algorithm>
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

// The field belongs to the group, so it tells groups apart.
bool isGroupField(const QString& field) {
    return field != u"document" && field != u"scale";
}

struct Expansion {
    const QString& document;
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
    bool mentionsScale = false;
    for (const std::vector<Piece>& part : parsed.parts)
        for (const Piece& piece : part) mentionsScale |= piece.field && piece.text == u"scale";
    const int indexWidth = static_cast<int>(QString::number(groups.size()).size());

    std::vector<ExportOutputName> names;
    std::set<QString> used;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const QString index = QStringLiteral("%1").arg(g + 1, indexWidth, 10, QChar(u'0'));
        // Each scale's parts, made valid names, before any " (k)".
        std::vector<QStringList> expanded;
        std::vector<bool> numbered(parsed.parts.size(), false);
        bool reserved = false;
        bool shortened = false;
        for (std::size_t s = 0; s < scales.size(); ++s) {
            const Expansion expansion{document, groups[g], index, scales[s].name()};
            QStringList parts;
            for (std::size_t p = 0; p < parsed.parts.size(); ++p) {
                QString text;
                for (const Piece& piece : parsed.parts[p]) {
                    text += piece.field ? expansion.value(piece.text) : piece.text;
                    numbered[p] = numbered[p] || (piece.field && isGroupField(piece.text));
                }
                const FileNameCheck check = checkFileName(text);
                reserved |= check.reserved;
                shortened |= check.shortened;
                parts << check.name;
            }
            expanded.push_back(parts);
        }
        if (std::none_of(numbered.begin(), numbered.end(), [](bool b) { return b; })) numbered.back() = true;

        std::vector<QString> paths;
        for (int k = 1;; ++k) {
            paths.clear();
            for (std::size_t s = 0; s < scales.size(); ++s) {
                QStringList parts = expanded[s];
                for (std::size_t p = 0; p < numbered.size(); ++p)
                    if (k > 1 && numbered[p])
                        parts[static_cast<qsizetype>(p)] += QStringLiteral(" (%1)").arg(k);
                if (!mentionsScale && s > 0) parts.back() += u'@' + scales[s].name();
                paths.push_back(parts.join(u'/'));
            }
            if (std::none_of(paths.begin(), paths.end(),
                             [&](const QString& path) { return used.contains(path); }))
                break;
        }
        used.insert(paths.begin(), paths.end());
        ExportOutputName name{std::move(paths), {}};
        if (reserved || shortened) {
            const QString why = reserved ? QStringLiteral("是 Windows 保留的设备名")
                                         : QStringLiteral("超过了文件名的长度上限");
            name.renamedNotice = QStringLiteral("方案「%1」的名称%2，文件夹与文件改名为「%3」。")
                                     .arg(groups[g].group, why, name.paths.front().section(u'/', -1));
        }
        names.push_back(std::move(name));
    }
    return names;
}

}  // namespace tessaly
