#include <gtest/gtest.h>

#include "pages/editor/UserMessages.h"

namespace tessaly {
namespace {

TEST(UserMessages, TableAndJobProblemsAreSaidInChineseWithTheReasonInParentheses) {
    const std::pair<const char*, const char*> cases[] = {
        {R"(data table: row 2, column 3 "标题:color": must be "#RRGGBB")",
         R"(数据表第 2 行第 3 列「标题:color」无法使用（must be "#RRGGBB"）)"},
        {"data table: row 4, column 9: the header names only 3 columns",
         "数据表第 4 行第 9 列无法使用（the header names only 3 columns）"},
        {R"(data table: column 2 "价格": a second column of group names)",
         "数据表第 2 列「价格」无法使用（a second column of group names）"},
        {"data table: row 5: every layer cell is empty",
         "数据表第 5 行无法使用（every layer cell is empty）"},
        {"data table: there are no rows after the header",
         "数据表无法使用（there are no rows after the header）"},
        {R"(job file: group 2 "b", edit 1, field "text": must be a string)",
         "方案文件第 2 个方案「b」第 1 项的「text」无法使用（must be a string）"},
        {R"(job file: group 1, field "edits": must be a non-empty array)",
         "方案文件第 1 个方案的「edits」无法使用（must be a non-empty array）"},
        {R"(job file: field "groups" must be a non-empty array)",
         R"(方案文件无法使用（field "groups" must be a non-empty array）)"},
        // A "%2" of the file's own is not a place holder.
        {R"(job file: group 1 "100%2", edit 1, field "layer": no layer is named "%1")",
         R"(方案文件第 1 个方案「100%2」第 1 项的「layer」无法使用（no layer is named "%1"）)"},
        {"读取文件失败：没有那个文件", "读取文件失败：没有那个文件"},
    };
    for (const auto& [message, chinese] : cases)
        EXPECT_EQ(chineseProblem(QString::fromUtf8(message)), QString::fromUtf8(chinese)) << message;
}

TEST(UserMessages, AListSaysHowManyMoreThereAre) {
    const QStringList problems{QStringLiteral("data table: row 2: every layer cell is empty"),
                               QStringLiteral("data table: row 3: every layer cell is empty"),
                               QStringLiteral("data table: row 4: every layer cell is empty")};
    EXPECT_EQ(chineseProblemList(problems, 2),
              QStringLiteral("数据表第 2 行无法使用（every layer cell is empty）\n"
                             "数据表第 3 行无法使用（every layer cell is empty）\n……另有 1 个问题"));
}

}  // namespace
}  // namespace tessaly
