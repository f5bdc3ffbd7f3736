/*
 * Shows a finished ExportReport in a non-modal dialog: a summary label with counts, a one-column
 * tree of general failures, general notices and then one expandable node per group, and buttons
 * that open the export folder or copy the report text or the manifest. The dialog owns its copy of
 * the report, which the button handlers read after construction. Accessors expose the widgets so
 * they can be inspected or driven from outside.
 */
#include "pages/editor/ExportReportDialog.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "pages/editor/Icons.h"
#include "pages/editor/Theme.h"

namespace tessaly {

namespace {

// Every line is tinted to its icon colour and carries its full text as a tooltip, since the tree
// can cut long lines; the default colour is left unset so the palette applies.
QTreeWidgetItem* line(QTreeWidgetItem* parent, const QString& text, IconKind icon, const QColor& color) {
    auto* item = new QTreeWidgetItem(parent, {text});
    item->setIcon(0, makeIcon(icon, color));
    item->setToolTip(0, text);
    if (color != theme::onSurface) item->setForeground(0, color);
    return item;
}

QString groupHeading(const ExportReport::Group& group) {
    // For example "春季 — 3 个文件，1 条提醒"; zero warnings or failures add nothing.
    QString heading = QStringLiteral("%1 — %2 个文件").arg(group.name).arg(group.files.size());
    if (!group.warnings.isEmpty()) heading += QStringLiteral("，%1 条提醒").arg(group.warnings.size());
    if (!group.failures.isEmpty()) heading += QStringLiteral("，%1 项失败").arg(group.failures.size());
    return heading;
}

}  // namespace

// The widgets are created without a parent; the layout and button box added below reparent them to
// the dialog.
ExportReportDialog::ExportReportDialog(ExportReport report, QWidget* parent)
    : QDialog(parent),
      m_report(std::move(report)),
      m_summary(new QLabel),
      m_tree(new QTreeWidget),
      m_openFolder(new QPushButton(QStringLiteral("打开输出文件夹"))),
      m_copy(new QPushButton(QStringLiteral("复制报告"))),
      m_copyManifest(new QPushButton(QStringLiteral("复制清单"))) {
    setWindowTitle(QStringLiteral("导出报告"));
    setModal(false);
    auto* column = new QVBoxLayout(this);
    m_summary->setWordWrap(true);
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QString counts =
        QStringLiteral("%1 个方案，%2 个文件").arg(m_report.groups.size()).arg(m_report.writtenFiles);
    // Skips, warnings and failures appear in the counts line only when there are any.
    if (m_report.skippedFiles > 0)
        counts += QStringLiteral("，跳过 %1 个已存在的文件").arg(m_report.skippedFiles);
    if (m_report.warningCount() > 0) counts += QStringLiteral("，%1 条提醒").arg(m_report.warningCount());
    if (m_report.failureCount() > 0) counts += QStringLiteral("，%1 项失败").arg(m_report.failureCount());
    m_summary->setText(m_report.summary + QStringLiteral("\n") + counts);
    column->addWidget(m_summary);

    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    m_tree->header()->setStretchLastSection(true);
    m_tree->setWordWrap(true);
    QTreeWidgetItem* root = m_tree->invisibleRootItem();
    // Batch-wide failures come first, then batch-wide notices, then the groups in run order.
    for (const QString& failure : m_report.generalFailures)
        line(root, failure, IconKind::warning, theme::error);
    for (const QString& note : m_report.general) line(root, note, IconKind::info, theme::onSurface);
    for (const ExportReport::Group& group : m_report.groups) {
        const bool failed = !group.failures.isEmpty();
        // A group with any failure gets the warning icon and error colour; otherwise it gets a
        // check mark.
        auto* item = line(root, groupHeading(group), failed ? IconKind::warning : IconKind::checkCircle,
                          failed ? theme::error : theme::onSurface);
        for (const QString& failure : group.failures) line(item, failure, IconKind::warning, theme::error);
        for (const QString& warning : group.warnings) line(item, warning, IconKind::info, theme::tertiary);
        for (const ExportOutputRecord& output : group.outputs) {
            auto* file =
                line(item, reportedFileName(output) + QStringLiteral(" · ") + reportedFileFacts(output),
                     IconKind::document, output.skipped ? theme::tertiary : theme::onSurface);
            // The tooltip set by line is replaced with the file's digest and its own warnings.
            QString tip = QStringLiteral("SHA-256：") + output.sha256;
            for (const QString& warning : output.warnings) tip += QStringLiteral("\n提醒：") + warning;
            file->setToolTip(0, tip);
        }
        // Groups with something to say start open.
        item->setExpanded(failed || !group.warnings.isEmpty());
    }
    column->addWidget(m_tree, 1);

    auto* buttons = new QDialogButtonBox;
    buttons->addButton(m_openFolder, QDialogButtonBox::ActionRole);
    buttons->addButton(m_copy, QDialogButtonBox::ActionRole);
    buttons->addButton(m_copyManifest, QDialogButtonBox::ActionRole);
    m_copyManifest->setToolTip(
        QStringLiteral("每个文件和失败一行 JSON（JSON Lines），与命令行 --manifest 写出的相同"));
    QPushButton* close = buttons->addButton(QStringLiteral("关闭"), QDialogButtonBox::RejectRole);
    // A folder removed since the run disables the button, and the tooltip says why.
    m_openFolder->setEnabled(QFileInfo(m_report.folder).isDir());
    if (!m_openFolder->isEnabled()) m_openFolder->setToolTip(QStringLiteral("输出文件夹不存在"));
    connect(m_openFolder, &QPushButton::clicked, this,
            [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(m_report.folder)); });
    connect(m_copy, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(exportReportText(m_report)); });
    connect(m_copyManifest, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(QString::fromUtf8(m_report.manifest)); });
    // Closing rejects, since the dialog has no result to accept.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    column->addWidget(buttons);
    resize(560, 420);
}

}  // namespace tessaly
