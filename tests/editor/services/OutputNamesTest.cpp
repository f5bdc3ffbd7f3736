#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "editor/services/OutputNames.h"

namespace tessaly {
namespace {

std::vector<OutputNameSource> named(const std::vector<QString>& names) {
    std::vector<OutputNameSource> groups;
    for (const QString& name : names) groups.push_back({name, {}});
    return groups;
}

// The first path of each group, or every path of every group when `allScales`.
std::vector<QString> paths(const std::vector<ExportOutputName>& names, bool allScales = false) {
    std::vector<QString> result;
    for (const ExportOutputName& name : names) {
        if (allScales)
            result.insert(result.end(), name.paths.begin(), name.paths.end());
        else
            result.push_back(name.paths.front());
    }
    return result;
}

const std::vector<ExportScale> kOneX{ExportScale{}};

TEST(OutputNames, TheDefaultKeepsAFolderPerGroupWithRepeatedNamesNumbered) {
    const auto names =
        exportOutputNames(defaultNamePattern(), "poster",
                          named({"spring", "spring", "a/b", "spring", "  ", "spring (2)"}), kOneX);
    EXPECT_EQ(paths(names), (std::vector<QString>{"spring/spring", "spring (2)/spring (2)", "a_b/a_b",
                                                  "spring (3)/spring (3)", "untitled/untitled",
                                                  "spring (2) (2)/spring (2) (2)"}));
    for (const ExportOutputName& name : names) EXPECT_TRUE(name.renamedNotice.isEmpty());
}

TEST(OutputNames, EveryFieldExpandsAndIndexIsPaddedToTheBatchWidth) {
    std::vector<OutputNameSource> groups;
    for (int i = 0; i < 12; ++i)
        groups.push_back(
            {QStringLiteral("G%1").arg(i), {{"城市", QStringLiteral("北京/%1").arg(i)}, {"sku ", "x"}}});
    groups[3].columns.clear();
    const auto names = exportOutputNames(QStringLiteral("{document}/{index}_{group}_{scale}_{城市}-{sku}"),
                                         "poster", groups, {ExportScale{2, 0}});
    EXPECT_EQ(names[0].paths, std::vector<QString>{"poster/01_G0_2x_北京_0-x"});
    EXPECT_EQ(names[11].paths, std::vector<QString>{"poster/12_G11_2x_北京_11-x"});
    EXPECT_EQ(names[3].paths, std::vector<QString>{"poster/04_G3_2x_-"}) << "a group without the column";
}

TEST(OutputNames, SizesAfterTheFirstGetASuffixUnlessThePatternPlacesThem) {
    const std::vector<ExportScale> scales{{1, 0}, {2, 0}, {1, 800}};
    EXPECT_EQ(paths(exportOutputNames(defaultNamePattern(), "p", named({"A", "A"}), scales), true),
              (std::vector<QString>{"A/A", "A/A@2x", "A/A@w800", "A (2)/A (2)", "A (2)/A (2)@2x",
                                    "A (2)/A (2)@w800"}));
    EXPECT_EQ(paths(exportOutputNames("{scale}/{group}", "p", named({"A"}), scales), true),
              (std::vector<QString>{"1x/A", "2x/A", "w800/A"}));
    // A single size, whatever it is, keeps the plain name.
    EXPECT_EQ(paths(exportOutputNames(defaultNamePattern(), "p", named({"A"}), {{3, 0}})),
              std::vector<QString>{"A/A"});
}

// Numbers go on the parts that name the group; a pattern naming no group numbers the file.
TEST(OutputNames, CollisionsNumberThePartsThatHoldTheGroupsOwnFields) {
    struct Case {
        QString pattern;
        std::vector<QString> expected;
    };
    const std::vector<Case> cases{
        {"{document}/{group}", {"p/A", "p/A (2)", "p/B"}},
        {"{group}/{document}", {"A/p", "A (2)/p", "B/p"}},
        {"{document}", {"p", "p (2)", "p (3)"}},
        {"out/{index}", {"out/1", "out/2", "out/3"}},
        {"{group}\\{group}", {"A/A", "A (2)/A (2)", "B/B"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(paths(exportOutputNames(c.pattern, "p", named({"A", "A", "B"}), kOneX)), c.expected)
            << c.pattern.toStdString();
    }
}

// Windows and macOS take "Red" and "red" for one folder: the second would overwrite the first.
TEST(OutputNames, NamesThatDifferInLetterCaseOnlyAreNumberedAsOnWindows) {
    const std::vector<QString> twins{"Red", "red", "RED", QStringLiteral("é"), QStringLiteral("E\u0301"),
                                     "a.",  "A"};
    EXPECT_EQ(paths(exportOutputNames(defaultNamePattern(), "p", named(twins), kOneX)),
              (std::vector<QString>{"Red/Red", "red (2)/red (2)", "RED (3)/RED (3)", QStringLiteral("é/é"),
                                    QStringLiteral("E\u0301 (2)/E\u0301 (2)"), "a/a", "A (2)/A (2)"}));
    // Also where the group is only a part of a name, and across the sizes of a batch.
    EXPECT_EQ(paths(exportOutputNames("{document}/{group}-x", "p", named({"Red", "RED"}), kOneX)),
              (std::vector<QString>{"p/Red-x", "p/RED-x (2)"}));
    EXPECT_EQ(paths(exportOutputNames("{group}", "p", named({"A@2X", "a"}), {{1, 0}, {2, 0}}), true),
              (std::vector<QString>{"A@2X", "A@2X@2x", "a (2)", "a (2)@2x"}));
}

TEST(OutputNames, ReservedAndOverlongNamesAreRenamedAndSaidSo) {
    const auto names =
        exportOutputNames(defaultNamePattern(), "p", named({"CON", QString(300, u'长')}), kOneX);
    EXPECT_EQ(names[0].paths.front(), QStringLiteral("CON_/CON_"));
    EXPECT_EQ(names[0].renamedNotice,
              QStringLiteral("方案「CON」的名称是 Windows 保留的设备名，文件夹与文件改名为「CON_」。"));
    EXPECT_EQ(names[1].paths.front().section(u'/', -1).toUtf8().size(), 198) << "66 characters of 3 bytes";
    EXPECT_TRUE(names[1].renamedNotice.contains(QStringLiteral("超过了文件名的长度上限")));
}

TEST(OutputNames, PatternProblemsAreNamed) {
    const QStringList columns{"城市"};
    const std::vector<std::pair<QString, std::optional<QString>>> cases{
        {"{group}/{group}", std::nullopt},
        {"{城市}_{index}", std::nullopt},
        {"a\\b/{document}{scale}", std::nullopt},
        {"", QStringLiteral("名称模板为空")},
        {"{group", QStringLiteral("名称模板中的「{」没有对应的「}」")},
        {"group}", QStringLiteral("名称模板中的「}」没有对应的「{」")},
        {"{nope}", QStringLiteral("名称模板中的字段 {nope} 不存在")},
        {"/{group}", QStringLiteral("名称模板中有空的文件夹或文件名（多余的「/」）")},
        {"{group}//x", QStringLiteral("名称模板中有空的文件夹或文件名（多余的「/」）")},
        {"{group}/", QStringLiteral("名称模板中有空的文件夹或文件名（多余的「/」）")},
    };
    for (const auto& [pattern, expected] : cases)
        EXPECT_EQ(namePatternProblem(pattern, columns), expected) << pattern.toStdString();
}

// ".." parts become underscores and a field cannot add a folder: nothing leaves the export folder.
TEST(OutputNames, NoExpansionLeavesTheExportFolder) {
    const auto names =
        exportOutputNames("../{group}/{组}", "p", {{"../../etc", {{"组", "a/../../b"}}}}, kOneX);
    EXPECT_EQ(names[0].paths.front(), QStringLiteral("__/.._.._etc/a_.._.._b"));
}

TEST(ExportScale, ParsesFactorsAndWidthsAndNamesThem) {
    const std::vector<std::pair<QString, std::optional<ExportScale>>> cases{
        {"2", ExportScale{2, 0}},      {"2x", ExportScale{2, 0}},   {" 1.5 ", ExportScale{1.5, 0}},
        {"w800", ExportScale{1, 800}}, {"W64", ExportScale{1, 64}}, {"0", std::nullopt},
        {"-1", std::nullopt},          {"w0", std::nullopt},        {"w8.5", std::nullopt},
        {"x", std::nullopt},           {"", std::nullopt},          {"inf", std::nullopt},
        {"nan", std::nullopt}};
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parseExportScale(text), expected) << text.toStdString();
    EXPECT_EQ(ExportScale(2, 0).name(), QStringLiteral("2x"));
    EXPECT_EQ(ExportScale(1.5, 0).name(), QStringLiteral("1.5x"));
    EXPECT_EQ(ExportScale(1, 800).name(), QStringLiteral("w800"));
    EXPECT_EQ(ExportScale(1, 800).factorFor(400), 2.0);
    EXPECT_EQ(ExportScale(3, 0).factorFor(400), 3.0);

    EXPECT_EQ(parseExportScales(QStringLiteral("1,2,w800")),
              (std::vector<ExportScale>{{1, 0}, {2, 0}, {1, 800}}));
    EXPECT_EQ(parseExportScales(QStringLiteral("2, 2x,1")), (std::vector<ExportScale>{{2, 0}, {1, 0}}));
    EXPECT_EQ(parseExportScales(QStringLiteral("1,,2")), std::nullopt);
    EXPECT_EQ(parseExportScales(QStringLiteral("")), std::nullopt);
}

}  // namespace
}  // namespace tessaly
