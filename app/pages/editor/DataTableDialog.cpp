/*
 * Builds the dialog that previews a data table before import: the file name, a summary, one line
 * per column saying what the column fills, the first problems of a refused table, and a hint on
 * how a table is laid out. A single flag, whether the table has no problems, picks the summary
 * wording, adds the problem section and enables 导入. Cancel is wired to reject and 导入 to accept.
 * The anonymous helpers turn column roles and style keys into the Chinese lines shown.
 */
#include "pages/editor/DataTableDialog.h"

#include <map>

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "pages/editor/EditFields.h"
#include "pages/editor/UserMessages.h"

namespace tessaly {

namespace {

// Enough to see which column is wrong; the rest repeat it.
constexpr int kProblemsShown = 5;

// The map is static, so it is built once on first use. A key not in it is shown as the key itself,
// so a new style key still appears, only untranslated.
QString styleLabel(const QString& key) {
    static const std::map<QString, QString> labels{{QStringLiteral("color"), QStringLiteral("颜色")},
                                                   {QStringLiteral("fontSize"), QStringLiteral("字号")},
                                                   {QStringLiteral("fontFamily"), QStringLiteral("字体")},
                                                   {QStringLiteral("textAlign"), QStringLiteral("对齐")},
                                                   {QStringLiteral("fontWeight"), QStringLiteral("字重")},
                                                   {QStringLiteral("fontStyle"), QStringLiteral("字形")},
                                                   {QStringLiteral("lineHeight"), QStringLiteral("行高")},
                                                   {QStringLiteral("letterSpacing"), QStringLiteral("字距")},
                                                   {QStringLiteral("fit"), QStringLiteral("缩小以适应")}};
    const auto found = labels.find(key);
    return found == labels.end() ? key : found->second;
}

// The number is 1-based. For example, the third column, headed "Title", with role layer and kind
// text gives "第 3 列「Title」→ 文字图层「…」" with the layer name filled in. The unused role, and any role
// the switch does not list, ends as 未使用.
QString columnLine(int number, const DataTableColumn& column) {
    const QString head = QStringLiteral("第 %1 列「%2」→ ").arg(number).arg(column.header);
    switch (column.role) {
        case DataTableColumn::Role::groupName:
            return head + QStringLiteral("方案名");
        case DataTableColumn::Role::layer:
            // The ternary picks the template first, and arg then fills the layer name into
            // whichever template was picked.
            return head + (column.kind == LayerKind::text ? QStringLiteral("文字图层「%1」")
                                                          : QStringLiteral("图片图层「%1」"))
                              .arg(column.layerName);
        case DataTableColumn::Role::visibility:
            return head + QStringLiteral("图层「%1」的显示与隐藏").arg(column.layerName);
        case DataTableColumn::Role::style:
            return head +
                   QStringLiteral("文字图层「%1」的%2").arg(column.layerName, styleLabel(column.styleKey));
        case DataTableColumn::Role::data:
            // Most often a layer name with a typo: say so, not only what the column is good for.
            return head + QStringLiteral("未找到图层「%1」，该列仅用于文件命名 {%1}").arg(column.header);
        case DataTableColumn::Role::unused:
            break;
    }
    return head + QStringLiteral("未使用");
}

// Returns the same label, so it can be used inline in member initialisers and in addWidget calls.
QLabel* wrapped(QLabel* label) {
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}  // namespace

DataTableDialog::DataTableDialog(const DataTableImport& table, QWidget* parent)
    : QDialog(parent),
      m_summary(wrapped(new QLabel)),
      m_columns(wrapped(new QLabel)),
      m_problems(wrapped(new QLabel)),
      m_import(new QPushButton(QStringLiteral("导入"))) {
    // Sets the title and a 420-pixel minimum width. Everything added to `column` goes inside the
    // scroll area.
    QVBoxLayout* column = scrollingDialogBody(this, QStringLiteral("导入数据表"), 420);
    column->addWidget(wrapped(new QLabel(QStringLiteral("数据表：") + QFileInfo(table.path).fileName())));

    // A table counts as usable only when its problem list is empty.
    const bool usable = table.problems.isEmpty();
    m_summary->setText(
        usable
            ? QStringLiteral("%1 行数据，将添加 %2 个替换方案。").arg(table.rowCount).arg(table.groups.size())
            : QStringLiteral("%1 行数据；发现 %2 个问题，数据表不会被导入。")
                  .arg(table.rowCount)
                  .arg(table.problems.size()));
    column->addWidget(m_summary);

    // A table with no columns leaves the whole 列 section out.
    if (!table.columns.empty()) {
        column->addWidget(sectionTitle(QStringLiteral("列")));
        QStringList lines;
        for (std::size_t i = 0; i < table.columns.size(); ++i)
            lines << columnLine(static_cast<int>(i) + 1, table.columns[i]);
        m_columns->setText(lines.join(u'\n'));
        column->addWidget(m_columns);
    }
    if (!usable) {
        column->addWidget(sectionTitle(QStringLiteral("问题")));
        // kProblemsShown is passed as the count, so a long problem list stays short.
        m_problems->setText(chineseProblemList(table.problems, kProblemsShown));
        column->addWidget(m_problems);
    }
    column->addWidget(hintLabel(
        QStringLiteral("第一行是列名：图层名（或 "
                       "#序号）与可选的「方案名」列；之后每行生成一个替换方案，空单元格保留原内容。")));
    column->addStretch();

    auto* buttons = new QDialogButtonBox;
    connect(buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole), &QPushButton::clicked,
            this, &QDialog::reject);
    buttons->addButton(m_import, QDialogButtonBox::AcceptRole);
    // A refused table keeps 导入 disabled, and the tooltip says why. Cancel is always available.
    m_import->setEnabled(usable);
    if (!usable) m_import->setToolTip(QStringLiteral("数据表有问题，无法导入：请先修正上面列出的问题"));
    connect(m_import, &QPushButton::clicked, this, &QDialog::accept);
    // layout() is the dialog's outer column that holds the scroll area, so the buttons sit below
    // it and stay visible while the body scrolls.
    layout()->addWidget(buttons);
}

}  // namespace tessaly
