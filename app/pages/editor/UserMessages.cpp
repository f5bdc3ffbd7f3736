/*
 * Turns the English problem messages of job files and data tables into Chinese sentences by trying
 * an ordered table of patterns and filling the first matching pattern's Chinese template with its
 * captured groups. Order carries meaning: each specific shape comes before the general one that
 * would also match it, since "data table: row 2: bad" also fits the catch-all "data table: (.*)".
 * chineseProblemList applies the same translation to a list and cuts it to a limit.
 */
#include "pages/editor/UserMessages.h"

#include <vector>

#include <QRegularExpression>

namespace tessaly {

namespace {

// One message shape: the English pattern and the Chinese sentence built from its captures.
struct Framing {
    QRegularExpression pattern;
    // %1… are the pattern's groups; the last group is the reason.
    QString chinese;
};

// Built once on first use and shared by every later call.
const std::vector<Framing>& framings() {
    static const std::vector<Framing> table{
        {QRegularExpression(QStringLiteral(R"re(^data table: row (\d+), column (\d+) "(.*?)": (.*)$)re"),
                            QRegularExpression::DotMatchesEverythingOption),
         QStringLiteral("数据表第 %1 行第 %2 列「%3」无法使用（%4）")},
        {QRegularExpression(QStringLiteral(R"re(^data table: row (\d+), column (\d+): (.*)$)re"),
                            QRegularExpression::DotMatchesEverythingOption),
         QStringLiteral("数据表第 %1 行第 %2 列无法使用（%3）")},
        {QRegularExpression(QStringLiteral(R"re(^data table: column (\d+) "(.*?)": (.*)$)re"),
                            QRegularExpression::DotMatchesEverythingOption),
         QStringLiteral("数据表第 %1 列「%2」无法使用（%3）")},
        {QRegularExpression(QStringLiteral(R"re(^data table: row (\d+): (.*)$)re"),
                            QRegularExpression::DotMatchesEverythingOption),
         QStringLiteral("数据表第 %1 行无法使用（%2）")},
        {QRegularExpression(QStringLiteral(R"re(^data table: (.*)$)re"),
                            QRegularExpression::DotMatchesEverythingOption),
         QStringLiteral("数据表无法使用（%1）")},
        {QRegularExpression(QStringLiteral(R"re(^cannot read data table (.*): (.*)$)re")),
         QStringLiteral("无法读取数据表 %1（%2）")},
        {QRegularExpression(
             QStringLiteral(R"re(^job file: group (\d+) "(.*?)", edit (\d+), field "(.*?)": (.*)$)re"),
             QRegularExpression::DotMatchesEverythingOption),
         QStringLiteral("方案文件第 %1 个方案「%2」第 %3 项的「%4」无法使用（%5）")},
        {QRegularExpression(QStringLiteral(R"re(^job file: group (\d+), edit (\d+), field "(.*?)": (.*)$)re"),
                            QRegularExpression::DotMatchesEverythingOption),
         QStringLiteral("方案文件第 %1 个方案第 %2 项的「%3」无法使用（%4）")},
        {QRegularExpression(QStringLiteral(R"re(^job file: group (\d+) "(.*?)", field "(.*?)": (.*)$)re"),
                            QRegularExpression::DotMatchesEverythingOption),
         QStringLiteral("方案文件第 %1 个方案「%2」的「%3」无法使用（%4）")},
        {QRegularExpression(QStringLiteral(R"re(^job file: group (\d+), field "(.*?)": (.*)$)re"),
                            QRegularExpression::DotMatchesEverythingOption),
         QStringLiteral("方案文件第 %1 个方案的「%2」无法使用（%3）")},
        {QRegularExpression(QStringLiteral(R"re(^job file: (.*)$)re"),
                            QRegularExpression::DotMatchesEverythingOption),
         QStringLiteral("方案文件无法使用（%1）")},
        {QRegularExpression(QStringLiteral(R"re(^cannot read job file (.*): (.*)$)re")),
         QStringLiteral("无法读取方案文件 %1（%2）")},
    };
    return table;
}

}  // namespace

// The first matching pattern wins; "data table: row 2, column 3: bad" fails the first pattern,
// which needs a quoted name, and fits the second, giving "数据表第 2 行第 3 列无法使用（bad）".
QString chineseProblem(const QString& message) {
    for (const Framing& framing : framings()) {
        const QRegularExpressionMatch match = framing.pattern.match(message);
        if (!match.hasMatch()) continue;
        // One pass, so a "%2" inside a layer name or reason is left as it is.
        QString text;
        const QString& form = framing.chinese;
        for (qsizetype i = 0; i < form.size(); ++i) {
            // Only "%" plus one digit is a placeholder, enough for the five groups a template
            // uses; any other "%" is copied as written.
            if (form[i] == u'%' && i + 1 < form.size() && form[i + 1].isDigit()) {
                text += match.captured(form[++i].digitValue());
            } else {
                text += form[i];
            }
        }
        return text;
    }
    // No pattern matched; the "cannot read" patterns lack DotMatchesEverythingOption, so a message
    // with a line break in it ends up here unchanged.
    return message;
}

// With 7 problems and a limit of 5, five translated lines follow, then "……另有 2 个问题".
QString chineseProblemList(const QStringList& problems, int limit) {
    QStringList lines;
    for (const QString& problem : problems.mid(0, limit)) lines << chineseProblem(problem);
    if (problems.size() > limit) lines << QStringLiteral("……另有 %1 个问题").arg(problems.size() - limit);
    return lines.join(u'\n');
}

}  // namespace tessaly
